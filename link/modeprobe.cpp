#include "modeprobe.h"

#include "serialcomponent.h"
#include "textutil.h"
#include "waits.h"

#include <QElapsedTimer>

namespace {
const QByteArray kSerialQuery = QByteArrayLiteral("get_sn");
const QByteArray kModelQuery = QByteArrayLiteral("get_model");
const QByteArray kModel = QByteArrayLiteral("VRT52000");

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

// The complete lines of `reply`, without their line ends.
QList<QByteArray> completeLines(const QByteArray &reply)
{
    QList<QByteArray> lines = reply.split('\n');
    lines.removeLast(); // not ended yet, or empty after the last LF
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

QString shown(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        const auto u = quint8(c);
        if (u >= 32 && u < 127)
            text.append(QLatin1Char(c));
        else
            text.append(QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0')));
    }
    return text.size() > 60 ? text.left(57) + QStringLiteral("...") : text;
}
} // namespace

bool isPromptEcho(const QByteArray &reply, const QByteArray &query)
{
    // Paste mode echoes each byte as it comes, the LF too; the command loop never echoes.
    QByteArray rest = reply;
    while (!rest.isEmpty() && (rest.front() == '\r' || rest.front() == '\n'))
        rest.remove(0, 1);
    if (rest == query + '\n')
        return true;
    // The editor echoes the typed question after its prompt, at the start of the last line
    // (after the output of code that ended meanwhile, too).
    const QByteArray seen = withErasuresApplied(reply);
    rest = seen.mid(seen.lastIndexOf('\n') + 1);
    if (rest.startsWith(">>> ") || rest.startsWith("... ") || rest.startsWith("=== "))
        rest.remove(0, 4);
    return rest == query;
}

qsizetype commandLoopAnswerAt(const QByteArray &reply, const QByteArray &serialNumber)
{
    qsizetype start = 0;
    for (qsizetype end = reply.indexOf('\n'); end >= 0;
         start = end + 1, end = reply.indexOf('\n', start)) {
        const QByteArray text = Strip(reply.mid(start, end - start));
        if (serialNumber.isEmpty() ? text.contains(kModel) : text == serialNumber)
            return start;
    }
    return -1;
}

bool isCommandLoopAnswer(const QByteArray &reply, const QByteArray &serialNumber)
{
    return commandLoopAnswerAt(reply, serialNumber) >= 0;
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

ProbeResult probeMode(SerialComponent &serial, const QByteArray &serialNumber,
                      const std::function<void(int ms)> &sleep)
{
    ProbeResult result;
    result.serialNumber = serialNumber;
    if (!serial.Active())
        return result;
    // What waited unread may already say it (a prompt, a banner).
    serial.passUnasked(serial.readData());
    result.mode = serial.mode();
    if (result.mode != InstrumentMode::Unknown && result.mode != InstrumentMode::Rebooting)
        return result;
    const QByteArray query = serialNumber.isEmpty() ? kModelQuery : kSerialQuery;
    if (serial.writeText(query + '\n') != query.size() + 1) {
        result.mode = serial.mode();
        return result;
    }
    // The instrument answers within a millisecond on a quiet line: the reply is looked for
    // every millisecond, so that a command pays next to nothing for the question.
    // Everything read goes on to the console but the answer itself (or the editor's echo of
    // the question): what a program printed meanwhile is the operator's to see and log.
    QByteArray reply;
    QByteArray unasked;
    QElapsedTimer clock;
    clock.start();
    bool echoed = false;
    while (serial.Active() && clock.elapsed() < waits::kModeProbe) {
        waits::sleepFor(sleep, 1);
        const QByteArray piece = serial.readData();
        if (piece.isEmpty())
            continue;
        reply += piece;
        unasked += piece;
        if (const qsizetype at = commandLoopAnswerAt(reply, serialNumber); at >= 0) {
            const qsizetype start = unasked.size() - reply.size() + at;
            const qsizetype end = unasked.indexOf('\n', start) + 1;
            serial.passUnasked(unasked.remove(start, end - start));
            serial.commandLoopAnswered();
            result.mode = InstrumentMode::CommandLoop;
            return result;
        }
        if (isPromptEcho(reply, query)) {
            echoed = true;
            break;
        }
        // Keeps what shows the operator what printed, not a megabyte of it.
        if (reply.size() > 4096)
            reply.remove(0, reply.size() - 4096);
        // The last line may still become the answer; the ones before it cannot.
        const qsizetype lineEnd = unasked.lastIndexOf('\n') + 1;
        serial.passUnasked(unasked.left(lineEnd));
        unasked.remove(0, lineEnd);
    }
    if (echoed && takeBackTypedQuery(serial, reply, query, sleep)) {
        // Paste mode echoes the question whole, line end and all; the editor leaves it open.
        if (unasked.endsWith(query + '\n'))
            unasked.chop(query.size() + 1);
        else
            unasked.truncate(unasked.lastIndexOf('\n') + 1);
        serial.passUnasked(unasked);
        result.mode = serial.mode();
        return result;
    }
    serial.passUnasked(unasked);
    // Nothing proved the command loop. Where something printed, the question waits in the
    // input of the code that runs: backspaces take it back out of MicroPython's editor once
    // the code ends. Silence may as well be a busy command loop, and one line alone another
    // instrument's answer; there the question is a harmless query and backspaces would spoil
    // the command loop's next line: it is left as it is.
    const QList<QByteArray> lines = completeLines(reply);
    const bool oneAnswer = lines.size() == 1 && Strip(reply) == Strip(lines.first());
    if (serial.Active() && !Strip(reply).isEmpty() && !oneAnswer)
        serial.writeText(QByteArray(query.size(), '\b'));
    result.seen = reply;
    result.mode = serial.mode();
    return result;
}

QString modeHold(InstrumentMode mode, const QString &port, const ProbeResult *probe,
                 HoldFor audience)
{
    const bool window = audience == HoldFor::Window;
    const QString back =
        window ? QString()
               : QStringLiteral("vrt520 exec \"import sys; sys.exit()\" stops what runs there and "
                                "soft-reboots it to its command loop");
    switch (mode) {
    case InstrumentMode::CommandLoop:
        return QString();
    case InstrumentMode::Prompt:
        return QStringLiteral("the instrument is at MicroPython's prompt, not its command loop; ") +
               (window ? QStringLiteral("Ctrl-D in the console returns it there") : back);
    case InstrumentMode::RawRepl:
        return QStringLiteral("the instrument is in MicroPython's raw REPL, not its command "
                              "loop; ") +
               (window ? QStringLiteral("Ctrl-D in the console returns it there") : back);
    case InstrumentMode::Running:
        return QStringLiteral("the instrument is running code in MicroPython; ") +
               (window ? QStringLiteral("Ctrl-C in the console stops it, then Ctrl-D returns it "
                                        "to its command loop")
                       : back);
    case InstrumentMode::Rebooting:
    case InstrumentMode::Unknown:
        break;
    }
    const QString stop =
        window ? QStringLiteral("Ctrl-C in the console stops it and Ctrl-D returns it to its "
                                "command loop")
               : back;
    const QList<QByteArray> lines = probe ? completeLines(probe->seen) : QList<QByteArray>();
    if (probe && lines.size() == 1 && Strip(probe->seen) == Strip(lines.first()) &&
        !Strip(lines.first()).isEmpty() && !probe->serialNumber.isEmpty()) {
        // One line and nothing else: most likely another instrument's answer.
        return QStringLiteral("the device on %1 answered get_sn with \"%2\", not VRT52000 [%3]'s "
                              "serial number (another instrument there? %4; code running in "
                              "MicroPython? %5)")
            .arg(port, shown(Strip(lines.first())), QString::fromLatin1(probe->serialNumber),
                 window ? QStringLiteral("SCAN finds the one recorded")
                        : QStringLiteral("vrt520 init records the one there"),
                 stop);
    }
    if (probe && !Strip(probe->seen).isEmpty()) {
        QByteArray last = lines.isEmpty() ? Strip(probe->seen) : QByteArray();
        for (qsizetype i = lines.size() - 1; i >= 0 && last.isEmpty(); --i)
            last = Strip(lines.at(i));
        return QStringLiteral("a program seems to be printing on %1 (\"%2\"), not the "
                              "instrument's command loop; nothing sent: %3")
            .arg(port, shown(last), stop);
    }
    return QStringLiteral("the device on %1 did not answer as the instrument's command loop "
                          "(if it runs code in MicroPython, %2; a sample block cut short may "
                          "also leave it waiting for the rest of its bytes)")
        .arg(port, stop);
}
