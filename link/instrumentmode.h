#pragma once

#include <QByteArray>
#include <QString>

// Where the instrument is: its command loop, or the MicroPython interpreter it runs ("exit"
// leaves the loop for MicroPython's prompt; a soft reboot runs the loop again).
enum class InstrumentMode
{
    Unknown,     // after every open: nobody has said yet
    CommandLoop, // takes LF-ended command lines ("run", "setup ...", "binary N" and its block)
    Prompt,      // MicroPython's friendly prompt, ">>> " or "... ": a line runs on CR
    RawRepl,     // MicroPython's raw REPL: code collects until Ctrl-D runs it
    Running,     // MicroPython runs what it was given, or is on its way to a prompt
    Rebooting,   // a soft reboot was asked for and its banner has not come yet
};

// Words for the operator: "at its command loop", "at MicroPython's prompt", ...
QString modeText(InstrumentMode mode);

// `bytes` as MicroPython's line editor leaves them on a terminal: each erasure it echoes for a
// backspace ("\b\x1b[K") removes itself and the character before it on the same line.
QByteArray withErasuresApplied(const QByteArray &bytes);

// Follows the instrument's mode from what the program sends and what comes back: the prompts,
// the raw REPL's banner and its end of output, the soft-reboot banner. Any running code can
// print those texts too, so a banner counts only where the program asked for what it announces:
// the reboot banner after its own Ctrl-D (or code it sent that calls sys.exit() or
// machine.soft_reset()), the raw REPL's banner after its own Ctrl-A, the raw REPL's end of
// output after code it ran there. A prompt always counts: it only ever holds commands back.
// The command loop prints no prompt, so only a caller that heard the instrument's own answer to
// a query says so (commandLoopAnswered). Every open, close and loss of the port starts it again
// at Unknown.
class ModeTracker
{
public:
    InstrumentMode mode() const { return m_mode; }
    void reset();
    void sent(const QByteArray &bytes);
    void received(const QByteArray &bytes);
    void commandLoopAnswered();

private:
    void sentByte(char c);
    void sentLine(const QByteArray &line);
    void sentCode(char c);
    void take(InstrumentMode mode);

    InstrumentMode m_mode = InstrumentMode::Unknown;
    QByteArray m_line;          // what was sent since the last line end
    qint64 m_blockLeft = 0;     // sample bytes after "binary N": data, whatever their values
    bool m_rawEmpty = true;     // nothing collected in the raw REPL since its last run
    QByteArray m_tail;          // the last bytes received, for banners cut between two reads
    bool m_rawAsked = false;    // a Ctrl-A went out since the last banner or prompt
    bool m_rebootAsked = false; // a Ctrl-D went out, or code that ends in a soft reboot
    bool m_rawRun = false;      // the code that runs was sent in the raw REPL
    bool m_ctrlDQueued = false; // a Ctrl-D went to running code: a reboot at its prompt
    bool m_pasting = false;     // paste mode collects code, which its Ctrl-D runs
    QByteArray m_code;          // the last bytes of code sent, to see a reboot asked for in it
};
