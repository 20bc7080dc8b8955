#pragma once

#include <QPlainTextEdit>
#include <functional>

class QMenu;
class QMimeData;
class SessionLog;

// A text area of lines: one entry appended per call, text received from the instrument joined
// to its open last line, and each typed character reported before the area handles the key.
// What the operator types stays together at the end, below or after what the program writes.
class MemoEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit MemoEdit(QWidget *parent = nullptr);
    // Sees every key first; returning true takes the key away from the area.
    std::function<bool(QKeyEvent *)> onKeyDown;
    std::function<void(QChar)> onKeyPress;
    // Asks where to save the log; an empty text cancels. Tests replace the dialog.
    std::function<QString(QWidget *parent)> saveChooser;
    // Asks where "Log to file…" writes; an empty text cancels. Tests replace the dialog.
    std::function<QString(QWidget *parent)> logChooser;
    // Tells the operator something that is no error (a box); tests replace it.
    std::function<void(const QString &text)> notice;

    // Everything this area shows from the moment it starts, as it comes ("Log to file…").
    SessionLog &sessionLog() { return *m_log; }
    // Starts "Log to file…" into `path`; false, with errorOccurred, when it cannot.
    bool startSessionLog(const QString &path);
    // Whether lines were dropped from the top since the area was cleared: it no longer holds
    // the start of the session.
    bool droppedLines() const { return m_dropped; }

    // Keeps the last `lines` lines, dropping the oldest as new ones come; 0 keeps every line.
    void setScrollback(int lines);
    int scrollback() const { return m_scrollback; }

    // Appends one entry as a new last line; CR LF inside the text breaks it into lines.
    void addLine(const QString &text);
    // Shows received text as console::ReceivedText gives it: up to the first '\n' it continues
    // the open line, each '\n' ends a line, and what follows the last one stays open.
    void appendReceived(const QString &text);
    // Received lines keep the blanks at their ends, and an empty line is a line (see
    // console::ReceivedText::setKeepBlanks).
    void setKeepBlanks(bool keep) { m_keepBlanks = keep; }
    QStringList lines() const;
    // How many lines the area shows at once (at least one).
    int visibleLineCount() const;
    // An area can hold no line at all or a single empty one; both look alike.
    void setHoldsEmptyLine(bool holds) { m_hasLines = m_blankStart = holds; }

    // Lines that arrive from now on start with the local time, "12:04:05.123 ".
    void setShowTimeStamps(bool show);
    bool showTimeStamps() const { return m_stamps; }
    // The length of the time stamp this area put at the start of the line, or 0.
    qsizetype stampLength(const QString &line) const;

    // What the operator is typing: the end of the area from inputPosition() on, after a prompt
    // or on a line of its own; several lines when a paste brought them ('\n' between them).
    // Received lines and log entries go in before it, never into it.
    int inputPosition() const { return m_inputStart.position(); }
    QString input() const;
    // Whether the last line before the input was written whole by the program (a log entry, a
    // received line): what the operator types then starts on a line of its own.
    bool lastLineComplete() const { return m_tail == Tail::Complete; }
    // Starts a new empty last line for the operator when the last one was written whole.
    void openInputLine();
    // Replaces the input.
    void setInput(const QString &text);
    // Ends the line at the caret, as Enter does: what went out stays as it shows, and what
    // follows the caret (usually nothing) is the input on the new line.
    void endInput();
    // Shows a line that went out from the console's queue, after the prompt it went to and
    // before what the operator is typing meanwhile.
    void addSentLine(const QString &text);

    // The area's context menu: the usual edit actions, "Save Log As…", "Log to file…",
    // "Show Time Stamps".
    QMenu *createLogMenu();
    // Writes the whole text, UTF-8, replacing the file only once it is written whole.
    // Throws HandlerError when it cannot.
    void saveLog(const QString &path) const;

signals:
    void errorOccurred(const QString &message);
    // Text from the instrument was taken in (perhaps nothing to show: an echo).
    void receivedShown();
    void showTimeStampsChanged(bool show);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // How the text before the input ends.
    enum class Tail
    {
        Empty,    // with a line break, or nothing at all: the input starts a line
        Open,     // with received text whose line has not ended: the input follows it
        Complete, // with a line written whole and no break yet; the input is empty
    };

    QString stamp() const;
    // A cursor where the program writes: just before the input.
    QTextCursor writeCursor() const;
    bool hasInput() const { return inputPosition() < document()->characterCount() - 1; }
    void startReceivedLine(QTextCursor &cursor);
    // After a whole line written before a waiting input, the input goes on a line of its own.
    void finishWrite(QTextCursor &cursor, bool hadInput);
    // Typing and pasting go to the input, wherever the caret was.
    void moveCaretToInput();
    // Drops the lines beyond the scrollback, remembering that the start is gone.
    void noteBound();
    // Asks for a file to write (through `chooser` when set) and remembers its folder; empty
    // when cancelled.
    QString chooseFile(const std::function<QString(QWidget *)> &chooser, const QString &caption);

    bool m_hasLines = false;
    bool m_blankStart = false; // only the empty line the area starts with: received text goes below
    bool m_adding = false;
    bool m_keepBlanks = false;
    Tail m_tail = Tail::Empty;
    QTextCursor m_inputStart; // stays put when the operator types at it
    bool m_stamps = false;
    bool m_stampsShown = false;
    bool m_dropped = false;
    int m_scrollback = 0;
    SessionLog *m_log;
};
