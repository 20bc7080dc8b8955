#include "rawrepl.h"

#include "modeprobe.h"
#include "serialcomponent.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

namespace {
constexpr char kCtrlA = 0x01;
constexpr char kCtrlB = 0x02;
constexpr char kCtrlC = 0x03;
constexpr char kCtrlD = 0x04;
const QByteArray kRawBanner = QByteArrayLiteral("raw REPL; CTRL-B to exit\r\n>");
// How long an answer that comes at once may take, and how long a prompt after a soft reboot or
// an interrupt may take (the instrument runs its start-up first).
constexpr int kAnswerMs = 2000;
constexpr int kRebootMs = 5000;
// Plain raw mode has no flow control: MicroPython's own tools send it in pieces with a pause,
// which a small board's input buffer can take.
constexpr qsizetype kPlainPiece = 256;
constexpr int kPlainPauseMs = 10;
} // namespace

RawRepl::RawRepl(SerialComponent &serial, std::function<void(int ms)> sleep,
                 const std::atomic<bool> *interrupt)
    : m_serial(serial), m_sleep(std::move(sleep)), m_interrupt(interrupt)
{
}

void RawRepl::nap()
{
    // A reply over a pty or USB comes within a fraction of a millisecond, and raw-paste waits
    // for one every window: a millisecond's sleep each time would cap a transfer at a window a
    // millisecond. The caller's own sleep (which lets a window paint) still runs now and then.
    if (!m_napClock.isValid() || m_napClock.elapsed() >= 10) {
        m_sleep(1);
        m_napClock.start();
        return;
    }
    QThread::usleep(100);
}

bool RawRepl::portOpen() const
{
    return m_serial.Active();
}

bool RawRepl::lost(QString &why) const
{
    if (m_serial.Active())
        return false;
    why = QStringLiteral("the port closed (the instrument went away)");
    return true;
}

void RawRepl::takeInput()
{
    if (m_serial.Active())
        m_in += m_serial.readData();
}

void RawRepl::gather(int ms)
{
    QElapsedTimer clock;
    clock.start();
    do {
        takeInput();
        if (clock.elapsed() >= ms)
            break;
        nap();
    } while (m_serial.Active());
}

bool RawRepl::write(const QByteArray &bytes)
{
    if (m_serial.writeBytes(bytes) == bytes.size())
        return true;
    m_failure = m_serial.lastFailure().isEmpty()
                    ? QStringLiteral("the instrument did not take what was sent")
                    : m_serial.lastFailure();
    return false;
}

bool RawRepl::readUntil(const QByteArray &marker, int timeoutMs, QByteArray *before,
                        const std::function<void(const QByteArray &)> &piece)
{
    // The time counts from the call: an instrument that prints unasked never falls quiet, and
    // a wait that each byte restarted would never end.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qsizetype at = m_in.indexOf(marker);
        // What is handed to `piece` is taken: a later call must not hand it again.
        const qsizetype upTo = at >= 0 ? at : qMax<qsizetype>(0, m_in.size() - marker.size() + 1);
        if (piece && upTo > 0) {
            piece(m_in.left(upTo));
            m_in.remove(0, upTo);
            continue;
        }
        if (at >= 0) {
            if (before)
                *before = m_in.left(at);
            m_in.remove(0, at + marker.size());
            return true;
        }
        const qsizetype had = m_in.size();
        takeInput();
        if (!m_serial.Active() || (timeoutMs >= 0 && clock.elapsed() >= timeoutMs))
            return false;
        if (m_in.size() > had)
            continue;
        nap();
    }
}

bool RawRepl::enter()
{
    m_failure.clear();
    if (!m_serial.Active()) {
        m_failure = QStringLiteral("the port is not open");
        return false;
    }
    takeInput();
    m_found = m_serial.mode();
    if (m_found == InstrumentMode::Unknown)
        m_found = probeMode(m_serial, m_serialNumber, m_sleep).mode;
    if (m_found == InstrumentMode::Rebooting) {
        readUntil(QByteArrayLiteral("soft reboot"), kRebootMs);
        gather(100);
        m_found = m_serial.mode();
    }
    if (m_found == InstrumentMode::CommandLoop) {
        // The command loop hands the line to MicroPython on "exit".
        if (!write(QByteArrayLiteral("exit\n")))
            return false;
        if (!readUntil(QByteArrayLiteral(">>> "), kAnswerMs)) {
            m_failure = QStringLiteral("no MicroPython prompt after \"exit\"");
            return false;
        }
    } else if (m_found == InstrumentMode::Running || m_found == InstrumentMode::Unknown) {
        // Whatever runs (or whatever state nobody knows) is stopped first, as at the keyboard.
        write(QByteArray(1, kCtrlC));
        gather(50);
        write(QByteArray(1, kCtrlC));
        gather(100);
    }
    m_in.clear();
    // Ctrl-C drops a half-typed line at the prompt (or what the raw REPL collected); Ctrl-A
    // then enters the raw REPL, and in it only prints the banner again.
    if (!write(QByteArray(1, kCtrlC) + kCtrlA))
        return false;
    if (!readUntil(kRawBanner, kAnswerMs)) {
        QString why;
        m_failure = lost(why) ? why : QStringLiteral("MicroPython did not enter its raw REPL");
        // The Ctrl-A must not wait in a command loop's line (it would spoil the next command),
        // nor the typed input at a prompt: Ctrl-C clears both.
        if (m_serial.Active())
            write(QByteArray(1, kCtrlC));
        return false;
    }
    gather(0);
    m_in.clear();
    return true;
}

bool RawRepl::pasteCode(const QByteArray &code, QString &why)
{
    // The window size, then one 0x01 per further window the instrument grants.
    QElapsedTimer clock;
    clock.start();
    while (m_in.size() < 2 && clock.elapsed() < kAnswerMs && m_serial.Active()) {
        nap();
        takeInput();
    }
    if (m_in.size() < 2) {
        why = QStringLiteral("the raw-paste window size did not come");
        return false;
    }
    const qint64 window = quint8(m_in.at(0)) | (qint64(quint8(m_in.at(1))) << 8);
    m_in.remove(0, 2);
    if (window <= 0) {
        why = QStringLiteral("the instrument offered a raw-paste window of 0 bytes");
        return false;
    }
    qint64 credit = window;
    qsizetype sent = 0;
    while (sent < code.size()) {
        for (qsizetype i = 0; i < m_in.size(); ++i) {
            if (m_in.at(i) == kCtrlA) {
                credit += window;
            } else if (m_in.at(i) == kCtrlD) {
                // The instrument ended the paste (a syntax error it saw early, no room): it
                // waits for a 0x04 back, then answers as for any code.
                m_in.remove(0, i + 1);
                write(QByteArray(1, kCtrlD));
                return true;
            }
        }
        m_in.clear();
        if (credit == 0) {
            QElapsedTimer waited;
            waited.start();
            while (m_in.isEmpty() && m_serial.Active() && waited.elapsed() < kAnswerMs) {
                nap();
                takeInput();
            }
            if (m_in.isEmpty()) {
                if (!lost(why))
                    why = QStringLiteral("the instrument granted no further raw-paste window");
                return false;
            }
            continue;
        }
        const qsizetype n = qMin<qsizetype>(credit, code.size() - sent);
        if (!write(code.mid(sent, n))) {
            why = m_failure;
            return false;
        }
        sent += n;
        credit -= n;
        takeInput();
    }
    if (!write(QByteArray(1, kCtrlD))) {
        why = m_failure;
        return false;
    }
    // Grants that crossed the end are of no use any more; the 0x04 acknowledges the end.
    QByteArray granted;
    if (!readUntil(QByteArray(1, kCtrlD), kAnswerMs, &granted)) {
        if (!lost(why))
            why = QStringLiteral("the end of the raw-paste code was not acknowledged");
        return false;
    }
    return true;
}

bool RawRepl::plainCode(const QByteArray &code, QString &why)
{
    for (qsizetype at = 0; at < code.size(); at += kPlainPiece) {
        if (!write(code.mid(at, kPlainPiece))) {
            why = m_failure;
            return false;
        }
        if (at + kPlainPiece < code.size())
            m_sleep(kPlainPauseMs);
    }
    if (!write(QByteArray(1, kCtrlD))) {
        why = m_failure;
        return false;
    }
    QByteArray before;
    if (!readUntil(QByteArrayLiteral("OK"), kAnswerMs, &before)) {
        if (!lost(why))
            why = QStringLiteral("MicroPython did not take the code (no \"OK\")");
        return false;
    }
    return true;
}

RawRepl::Result RawRepl::exec(const QByteArray &code,
                              const std::function<void(const QByteArray &)> &onOutput)
{
    Result result;
    m_failure.clear();
    m_framingCut = false;
    takeInput();
    m_in.clear();
    bool sent = false;
    if (m_paste == Paste::NotAsked || m_paste == Paste::Offered) {
        if (!write(QByteArrayLiteral("\x05"
                                     "A\x01"))) {
            result.failure = m_failure;
            return result;
        }
        QElapsedTimer clock;
        clock.start();
        while (m_in.size() < 2 && clock.elapsed() < kPasteAnswerMs && m_serial.Active()) {
            nap();
            takeInput();
        }
        // An answer that comes just after the wait still counts: taking it for no answer would
        // send plain raw code into a raw-paste the instrument has begun.
        if (m_in.size() < 2)
            gather(50);
        // Output that was on its way before the request (an instrument that printed unasked)
        // comes first: the answer is looked for after it.
        if (!m_in.isEmpty() && !m_in.startsWith('R')) {
            QElapsedTimer more;
            more.start();
            while (m_in.indexOf("R\x01") < 0 && m_in.indexOf(QByteArrayLiteral("R\x00")) < 0 &&
                   more.elapsed() < kPasteAnswerMs && m_serial.Active()) {
                nap();
                takeInput();
            }
        }
        const qsizetype offered = m_in.indexOf("R\x01");
        const qsizetype refused = m_in.indexOf(QByteArrayLiteral("R\x00"));
        if (offered >= 0)
            m_in.remove(0, offered);
        else if (refused >= 0)
            m_in.remove(0, refused);
        if (m_in.startsWith("R\x01")) {
            m_paste = Paste::Offered;
            m_in.remove(0, 2);
            if (!pasteCode(code, result.failure))
                return result;
            sent = true;
        } else if (m_in.startsWith(QByteArrayLiteral("R\x00"))) {
            m_paste = Paste::Refused;
            m_in.remove(0, 2);
        } else {
            // Firmware that does not know the request may take its Ctrl-A as "enter the raw
            // REPL" and print the banner again; either way the raw prompt is there.
            m_paste = Paste::Ignored;
            m_in.clear();
        }
    }
    if (!sent && !plainCode(code, result.failure))
        return result;

    bool interruptSent = false;
    QElapsedTimer sinceInterrupt;
    const auto interruptIfAsked = [&] {
        if (m_interrupt && m_interrupt->load() &&
            (!interruptSent || sinceInterrupt.elapsed() > 1000)) {
            // A loop that checks no interrupt needs another one, as at the keyboard.
            write(QByteArray(1, kCtrlC));
            interruptSent = true;
            result.interrupted = true;
            sinceInterrupt.start();
        }
    };
    // Code that prints without a pause is interrupted as it prints, not only once it is quiet.
    const auto watch = [&](const QByteArray &piece) {
        result.output += piece;
        if (onOutput)
            onOutput(piece);
        interruptIfAsked();
    };
    // The output, up to its 0x04; meanwhile the interrupt flag is looked at.
    for (;;) {
        if (readUntil(QByteArray(1, kCtrlD), 20, nullptr, watch))
            break;
        if (lost(result.failure))
            return result;
        interruptIfAsked();
    }
    if (!readUntil(QByteArray(1, kCtrlD), kRebootMs, &result.error)) {
        if (!lost(result.failure))
            result.failure = QStringLiteral("the end of MicroPython's error text did not come");
        return result;
    }
    // Lines the instrument printed unasked may fall between the two end marks: they are output,
    // not an exception. MicroPython's error text is a traceback, or at least the exception's
    // line.
    if (const QByteArray unasked = unaskedBeforeError(result.error); !unasked.isEmpty()) {
        result.error.remove(0, unasked.size());
        result.output += unasked;
        if (onOutput)
            onOutput(unasked);
    }
    // The raw prompt, or the soft reboot that code ending MicroPython (sys.exit(),
    // machine.soft_reset()) asked for: the instrument then runs its command loop.
    QElapsedTimer clock;
    clock.start();
    while (m_in.isEmpty() && m_serial.Active() && clock.elapsed() < kAnswerMs) {
        nap();
        takeInput();
    }
    if (!m_in.startsWith('>')) {
        // Whichever comes first: the reboot's banner, or the prompt after more output.
        qsizetype prompt = -1;
        qsizetype reboot = -1;
        while (m_serial.Active() && clock.elapsed() < kRebootMs) {
            prompt = m_in.indexOf('>');
            reboot = m_in.indexOf("soft reboot");
            if (prompt >= 0 || reboot >= 0)
                break;
            nap();
            takeInput();
        }
        if (reboot >= 0 && (prompt < 0 || reboot < prompt)) {
            m_in.remove(0, reboot);
            readUntil(QByteArrayLiteral("soft reboot"), kAnswerMs);
            // Its start-up lines; the command loop prints no prompt.
            readUntil(QByteArrayLiteral("\n"), kAnswerMs);
            m_in.clear();
            m_rebooted = true;
            result.rebooted = true;
            result.ran = true;
            // Whatever made it reboot, the instrument is no longer where the tracker had it.
            m_serial.forgetMode();
            return result;
        }
        if (prompt < 0) {
            if (!lost(result.failure))
                result.failure = QStringLiteral("MicroPython's raw prompt did not come back");
            return result;
        }
        // Lines printed unasked may come before the prompt; the raw REPL's own end mark
        // before it means the code's output held one first.
        m_framingCut = m_in.left(prompt).contains(kCtrlD);
        m_in.remove(0, prompt);
    }
    m_in.remove(0, 1);
    result.ran = true;
    return result;
}

bool RawRepl::confirmEnd(QByteArray *late)
{
    m_failure.clear();
    if (m_framingCut) {
        m_failure = QStringLiteral("the output held 0x04, the raw REPL's end mark: what it "
                                   "printed after that byte was taken for its error text and "
                                   "may be lost");
        return false;
    }
    takeInput();
    if (!write(QByteArray(1, kCtrlA)))
        return false;
    QByteArray before;
    const bool banner = readUntil(kRawBanner, kAnswerMs, &before);
    // The banner starts on a line of its own.
    while (before.endsWith('\n') || before.endsWith('\r'))
        before.chop(1);
    if (late)
        *late = before;
    // Lines the instrument prints unasked may come first; the raw REPL's own end marks (0x04)
    // before the banner, or no banner at all, mean the output ended early.
    if (banner && !before.contains(kCtrlD))
        return true;
    QString why;
    if (!lost(why))
        why = QStringLiteral("the output held 0x04, the raw REPL's end mark: what it printed "
                             "after that byte was taken for the end of its output and may be "
                             "lost%1")
                  .arg(banner ? QStringLiteral(" (%1 bytes came after the end)").arg(before.size())
                              : QStringLiteral(", and the code may still run"));
    m_failure = why;
    return false;
}

bool isExceptionLine(const QString &line)
{
    static const QRegularExpression exception(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*(Error|Exception|Interrupt|Exit|Iteration)(:|$)"));
    return exception.match(line).hasMatch();
}

QByteArray unaskedBeforeError(const QByteArray &errorText)
{
    const qsizetype traceback = errorText.indexOf("Traceback (most recent call last):");
    if (traceback >= 0)
        return errorText.left(traceback);
    qsizetype start = 0;
    while (start < errorText.size()) {
        qsizetype end = errorText.indexOf('\n', start);
        end = end < 0 ? errorText.size() : end + 1;
        if (isExceptionLine(QString::fromUtf8(errorText.mid(start, end - start).trimmed())))
            return errorText.left(start);
        start = end;
    }
    return errorText;
}

QString rawReplCodeRefusal(const QByteArray &code)
{
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char c = code.at(i);
        if (c != kCtrlC && c != kCtrlD)
            continue;
        return QStringLiteral("line %1 holds the byte 0x%2 (%3), which %4; write it as \"\\x%2\" "
                              "in a string")
            .arg(code.left(i).count('\n') + 1)
            .arg(int(c), 2, 16, QLatin1Char('0'))
            .arg(c == kCtrlC ? QStringLiteral("Ctrl-C") : QStringLiteral("Ctrl-D"))
            .arg(c == kCtrlC ? QStringLiteral("interrupts MicroPython as it takes the code")
                             : QStringLiteral("ends the code MicroPython's raw REPL takes"));
    }
    return QString();
}

bool RawRepl::leave()
{
    m_failure.clear();
    if (!m_serial.Active()) {
        m_failure = QStringLiteral("the port is not open");
        return false;
    }
    if (m_found == InstrumentMode::RawRepl || m_rebooted)
        return true;
    if (m_found == InstrumentMode::CommandLoop) {
        // Ctrl-D on an empty raw REPL is a soft reboot: the instrument runs its command loop.
        write(QByteArray(1, kCtrlC) + kCtrlD);
        if (!readUntil(QByteArrayLiteral("soft reboot"), kRebootMs)) {
            m_failure = QStringLiteral("the soft reboot back to the command loop was not heard");
            return false;
        }
        // Its start-up lines; the command loop prints no prompt. An instrument that prints
        // unasked never falls quiet: its output is not waited out for longer than a moment.
        readUntil(QByteArrayLiteral("\n"), kAnswerMs);
        QElapsedTimer drained;
        drained.start();
        gather(50);
        while (!m_in.isEmpty() && drained.elapsed() < 500) {
            m_in.clear();
            gather(50);
        }
        m_in.clear();
        return true;
    }
    write(QByteArray(1, kCtrlB));
    if (!readUntil(QByteArrayLiteral(">>> "), kAnswerMs)) {
        m_failure = QStringLiteral("MicroPython's prompt did not come back");
        return false;
    }
    return true;
}
