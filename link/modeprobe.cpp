#include "modeprobe.h"

#include "serialcomponent.h"
#include "textutil.h"
#include "waits.h"

namespace {
const QByteArray kProbe = QByteArrayLiteral("get_sn");

// Reads until `done` says so or `ms` have passed.
QByteArray readFor(SerialComponent &serial, const std::function<void(int)> &sleep, int ms,
                   const std::function<bool(const QByteArray &)> &done)
{
    QByteArray got;
    for (int waited = 0; waited < ms && serial.Active(); waited += waits::kQuery) {
        waits::sleepFor(sleep, waits::kQuery);
        got += serial.readData();
        if (done(got))
            break;
    }
    return got;
}
} // namespace

bool isPromptEcho(const QByteArray &reply, const QByteArray &query)
{
    QByteArray rest = reply;
    while (!rest.isEmpty() && (rest.front() == '\r' || rest.front() == '\n'))
        rest.remove(0, 1);
    if (rest.startsWith(">>> ") || rest.startsWith("... "))
        rest.remove(0, 4);
    return rest == query;
}

bool takeBackTypedQuery(SerialComponent &serial, const QByteArray &reply, const QByteArray &query,
                        const std::function<void(int ms)> &sleep)
{
    if (!isPromptEcho(reply, query))
        return false;
    serial.writeText(QByteArrayLiteral("\x03"));
    readFor(serial, sleep, 2 * waits::kReply,
            [&serial](const QByteArray &) { return serial.mode() == InstrumentMode::Prompt; });
    return true;
}

InstrumentMode probeMode(SerialComponent &serial, const std::function<void(int ms)> &sleep)
{
    if (!serial.Active())
        return InstrumentMode::Unknown;
    // What waited unread may already say it (a prompt, a banner).
    serial.readData();
    if (serial.mode() != InstrumentMode::Unknown && serial.mode() != InstrumentMode::Rebooting)
        return serial.mode();
    if (serial.writeText(kProbe + '\n') != kProbe.size() + 1)
        return serial.mode();
    // A line ended: the command loop's answer is whole; an echo never ends its line.
    const QByteArray reply = readFor(serial, sleep, waits::kModeProbe, [](const QByteArray &got) {
        return isPromptEcho(got, kProbe) || got.contains('\n');
    });
    if (takeBackTypedQuery(serial, reply, kProbe, sleep))
        return serial.mode();
    if (serial.mode() == InstrumentMode::Unknown && !Strip(QString::fromLatin1(reply)).isEmpty())
        serial.commandLoopAnswered();
    return serial.mode();
}

QString modeHold(InstrumentMode mode, const QString &port)
{
    switch (mode) {
    case InstrumentMode::CommandLoop:
        return QString();
    case InstrumentMode::Prompt:
        return QStringLiteral("the instrument is at MicroPython's prompt, not its command loop; "
                              "Ctrl-D in the console returns it there");
    case InstrumentMode::RawRepl:
        return QStringLiteral("the instrument is in MicroPython's raw REPL, not its command "
                              "loop; Ctrl-D in the console returns it there");
    case InstrumentMode::Running:
        return QStringLiteral("the instrument is running code in MicroPython; Ctrl-C in the "
                              "console stops it, then Ctrl-D returns it to its command loop");
    case InstrumentMode::Rebooting:
    case InstrumentMode::Unknown:
        break;
    }
    return QStringLiteral("the device on %1 did not answer as the instrument's command loop "
                          "(if it runs code in MicroPython, Ctrl-C in the console stops it and "
                          "Ctrl-D returns it to its command loop)")
        .arg(port);
}
