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

// Follows the instrument's mode from what the program sends and what comes back: the prompts,
// the raw REPL's banner and its end of output, the soft-reboot banner. Nothing else moves it;
// the command loop prints no prompt, so only a caller that heard it answer a query says so
// (commandLoopAnswered). Every open, close and loss of the port starts it again at Unknown.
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

    InstrumentMode m_mode = InstrumentMode::Unknown;
    QByteArray m_line;      // what was sent since the last line end
    qint64 m_blockLeft = 0; // sample bytes after "binary N": data, whatever their values
    bool m_rawEmpty = true; // nothing collected in the raw REPL since its last run
    QByteArray m_tail;      // the last bytes received, for banners cut between two reads
};
