#pragma once

#include "instrumentmode.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <functional>

class SerialComponent;

// MicroPython's raw REPL on the instrument's open port, as host tools use it: Ctrl-A enters it
// ("raw REPL; CTRL-B to exit" and ">"); code, then Ctrl-D, runs it and gives "OK", the output,
// 0x04, the error text, 0x04 and ">" again. Where the firmware answers a raw-paste request
// ("\x05A\x01") with "R\x01", the code goes in windows the instrument grants one 0x01 at a time
// (no "OK" then: 0x04 acknowledges the end of the code); "R\x00", or no answer at all from older
// firmware, means plain raw mode.
class RawRepl
{
public:
    // How the instrument took the raw-paste request, once asked.
    enum class Paste
    {
        NotAsked,
        Offered, // "R\x01"
        Refused, // "R\x00"
        Ignored, // no answer within kPasteAnswerMs
    };

    struct Result
    {
        bool ran = false;         // the code went in and MicroPython ran it to its end (or stopped)
        QByteArray output;        // what it printed (also handed to onOutput as it came)
        QByteArray error;         // the traceback of an exception, empty when none
        bool interrupted = false; // stopped by the interrupt flag (KeyboardInterrupt)
        bool rebooted = false;    // the code ended MicroPython (sys.exit()): a soft reboot
        QString failure;          // why the code did not run or its end was not heard, for people
    };

    // Long enough for a busy host and instrument; firmware without raw-paste costs it once a run.
    static constexpr int kPasteAnswerMs = 1000;

    // `interrupt` (may be null) is watched while code runs: once true, the code is interrupted
    // with Ctrl-C on the instrument.
    RawRepl(SerialComponent &serial, std::function<void(int ms)> sleep,
            const std::atomic<bool> *interrupt = nullptr);

    // Brings the instrument on the open port to the raw REPL from wherever it is (its command
    // loop, MicroPython's prompt, running code, the raw REPL itself). False, with failure(),
    // when it does not get there.
    bool enter();
    // Runs `code`; what it prints goes to onOutput (when set) as it arrives.
    Result exec(const QByteArray &code,
                const std::function<void(const QByteArray &)> &onOutput = {});
    // Leaves the raw REPL for where enter() found the instrument: its command loop by a soft
    // reboot, or MicroPython's friendly prompt. False, with failure(), when the way back was
    // not heard. After code that rebooted the instrument it sends nothing: the reboot has
    // already brought it to its command loop.
    bool leave();

    // After exec() of code someone wrote: whether its output really ended where the raw REPL's
    // end mark (0x04) came. Output that holds 0x04 itself ends the framing early, and the rest
    // of it would be taken for the error text and the prompt. Asks the raw REPL to say its
    // banner again (Ctrl-A): a raw REPL that waits answers with no end mark of its own before
    // it. False, with failure() and what came first in `late`, when the rest of the code's
    // framing came first or no answer did.
    bool confirmEnd(QByteArray *late = nullptr);

    // Changes the flag exec() watches (null: none). A step that must run to its end once
    // started (a piece of a put, the removal of its partial copy) is not interrupted.
    void setInterrupt(const std::atomic<bool> *interrupt) { m_interrupt = interrupt; }

    // The serial number whose answer proves the instrument's command loop (see probeMode);
    // empty: its model is asked for.
    void setSerialNumber(const QByteArray &serialNumber) { m_serialNumber = serialNumber; }

    // Whether the port is still open: a step after a loss would only fail again.
    bool portOpen() const;

    InstrumentMode foundIn() const { return m_found; }
    // Whether the code that ran rebooted the instrument (see Result::rebooted).
    bool rebooted() const { return m_rebooted; }
    Paste paste() const { return m_paste; }
    QString failure() const { return m_failure; }

private:
    // Reads until `marker` has arrived (consumed with what came before it, which is returned
    // through `before`), or `timeoutMs` passed since the call, however much else came; -1 waits
    // on. With `piece`, what comes before the marker goes there as it arrives instead, and is
    // consumed.
    bool readUntil(const QByteArray &marker, int timeoutMs, QByteArray *before = nullptr,
                   const std::function<void(const QByteArray &)> &piece = {});
    // Whatever arrives within `ms`, appended to what waits unread.
    void gather(int ms);
    bool write(const QByteArray &bytes);
    bool pasteCode(const QByteArray &code, QString &why);
    bool plainCode(const QByteArray &code, QString &why);
    bool lost(QString &why) const;
    // Waits a little for input.
    void nap();
    void takeInput();

    SerialComponent &m_serial;
    std::function<void(int ms)> m_sleep;
    const std::atomic<bool> *m_interrupt;
    InstrumentMode m_found = InstrumentMode::Unknown;
    Paste m_paste = Paste::NotAsked;
    QByteArray m_in; // received, not yet taken
    QElapsedTimer m_napClock;
    QString m_failure;
    QByteArray m_serialNumber;
    bool m_rebooted = false;
    bool m_framingCut = false; // the last output held an end mark of its own
};

// Why `code` cannot go through the raw REPL as it is: a 0x03 byte (Ctrl-C, an interrupt) or a
// 0x04 byte (Ctrl-D, the end of the code) in it, named by its line; empty when it can.
QString rawReplCodeRefusal(const QByteArray &code);

// Whether `line` is the line that names a MicroPython exception ("OSError: 2", "KeyboardInterrupt:
// ", "ValueError").
bool isExceptionLine(const QString &line);
// What came before MicroPython's error text in the text between the raw REPL's two end marks:
// lines the instrument printed unasked; all of it when it holds no exception.
QByteArray unaskedBeforeError(const QByteArray &errorText);
