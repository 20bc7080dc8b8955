#pragma once

#include "waits.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace console {
// The instrument's command loop takes one line per command, ended by a line feed alone.
QByteArray lineBytes(const QString &line);
inline const QByteArray kMicroPython = QByteArrayLiteral("exit\n");
// Ctrl-D soft-reboots MicroPython; the line feed wakes the prompt.
inline const QByteArray kSoftBoot = QByteArrayLiteral("\x04\x0A");
inline const QByteArray kToggle = QByteArrayLiteral("Toggle\n");
inline const QByteArray kStopToggle = QByteArrayLiteral("Stop Toggling\n");
// Ctrl-C interrupts what the interpreter runs; Ctrl-D soft-reboots it.
inline const QByteArray kInterrupt = QByteArrayLiteral("\x03");
inline const QByteArray kReboot = QByteArrayLiteral("\x04");
// Ctrl-E on an empty line at MicroPython's prompt: paste mode, which keeps a block's indents.
constexpr char kPasteMode = 0x05;

// What Enter ends a line with. MicroPython's REPL runs a line on CR and ignores LF, while the
// instrument's command loop reads LF-ended lines; Auto picks by what the instrument sent last.
enum class LineEnd
{
    Auto,
    LF,
    CR,
    CRLF,
};
// The captions of the choice, in the order of LineEnd.
QStringList lineEndNames();

// True when the bytes received last end with the interpreter's prompt, ">>> " or "... "
// (followed by the spaces of an indent the interpreter offers).
bool endsWithPrompt(const QByteArray &received);
// The line without a leading ">>>" or "..." prompt and one space after it.
QString withoutPrompt(const QString &line);
// The length of the prompt that withoutPrompt() takes away.
qsizetype promptLength(const QString &line);
// The line's UTF-8 bytes and its line end; Auto ends with CR at the prompt and LF elsewhere.
QByteArray lineBytes(const QString &line, LineEnd end, bool atPrompt);

// Turns what the instrument sends, in pieces cut by when they arrived, into the lines of the
// log. The result of feed() continues the log's open line up to its first '\n'; every '\n'
// ends a line (a CR LF, LF or CR received, each one break); text after the last '\n' leaves a
// new line open. Blanks (codes 32 and below) around a line and lines of blanks only are
// dropped, except at the end of the open line, where the caller trims when the line ends.
class ReceivedText
{
public:
    QString feed(const QByteArray &bytes);
    // A line was sent: what follows starts on a new line of the log, and when it went to the
    // interpreter its echo (the line, then CR LF) is not shown.
    void lineSent(const QByteArray &line, bool expectEcho);
    // What MicroPython prints is shown as printed: blanks at either end of a line (a
    // traceback's indent) and empty lines stay. The command loop's replies are shown trimmed,
    // and lines of nothing but blanks not at all.
    void setKeepBlanks(bool keep) { m_keepBlanks = keep; }

private:
    QString lines(const QByteArray &bytes);

    QStringDecoder m_decoder{QStringDecoder::Utf8};
    bool m_pendingCr = false; // a CR ended the last piece: an LF next is the same break
    bool m_lineHasText = false;
    bool m_keepBlanks = false;
    QString m_blanks; // blanks inside the line, shown once more text follows
    static constexpr qsizetype kMaxEchoes = 64;
    QList<QByteArray> m_echoes; // lines sent whose echo has not come yet, oldest first
    QByteArray m_held;          // the start of an echo, held back until it is whole
};

// The first character of `line` that the console does not send (a control character that a
// paste brought; a tab stays), or a null character when there is none.
QChar forbiddenCharacter(const QString &line);

// Lines that go to the interpreter one at a time, each once the prompt after the one before has
// come: MicroPython writes its echo and, inside a block, its indent after that prompt, and each
// line ends as Auto chooses when it goes (CR at the prompt), whatever Enter is set to. A prompt
// that does not come within kPromptWaitMs ends the wait and the lines still waiting are dropped.
class LineQueue : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPromptWaitMs = waits::kPromptWait;
    explicit LineQueue(QObject *parent = nullptr);

    std::function<void(const QString &line, LineEnd end)> write; // sends one line to the port
    std::function<void(const QString &line)> show; // shows a line as it goes, before write
    std::function<void(const QStringList &lines)> dropped;

    // True from a line sent through the queue until the prompt after it.
    bool busy() const { return m_wait.isActive(); }
    // Lines that go out after the prompt that the line just written brings.
    void append(const QStringList &lines);
    // The received text ends with the prompt: the next line goes out, if one waits.
    void promptCame();
    // Ends the wait; returns the lines that were still waiting.
    QStringList clear();

private:
    QStringList m_lines;
    QTimer m_wait;
};

// What the log says when a paste ends before its last line: the lines that never went out, and
// the one that went and whose prompt never came, which may or may not have run.
QString pasteEndText(qsizetype notSent, const QString &why);

// The lines the console sent, for recalling them with Up and Down.
class History
{
public:
    static constexpr int kMaxEntries = 1000;
    void add(const QString &line);
    // The entry before the one shown (the newest when not browsing); `typed` is kept to come
    // back to. False when there is none.
    bool older(const QString &typed, QString *entry);
    // The entry after the one shown, or what was typed once past the newest. False when not
    // browsing.
    bool newer(QString *entry);
    QStringList entries() const { return m_entries; }

private:
    QStringList m_entries;
    qsizetype m_pos = -1; // -1: not browsing
    QString m_typed;
};
} // namespace console

// How one log entry shows in a text area: every CR LF, CR or LF becomes a line break.
QString memoEntryText(const QString &text);
