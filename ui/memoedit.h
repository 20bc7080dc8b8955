#pragma once

#include <QPlainTextEdit>
#include <functional>

class QMenu;

// A text area of lines: one entry appended per call, text received from the instrument joined
// to its open last line, and each typed character reported before the area handles the key.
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

    // Appends one entry as a new last line; CR LF inside the text breaks it into lines.
    void addLine(const QString &text);
    // Shows received text as console::ReceivedText gives it: up to the first '\n' it continues
    // the open line, each '\n' ends a line, and what follows the last one stays open.
    void appendReceived(const QString &text);
    QStringList lines() const;
    // An area can hold no line at all or a single empty one; both look alike.
    void setHoldsEmptyLine(bool holds) { m_hasLines = holds; }

    // Lines that arrive from now on start with the local time, "12:04:05.123 ".
    void setShowTimeStamps(bool show);
    bool showTimeStamps() const { return m_stamps; }
    // The length of the time stamp this area put at the start of the line, or 0.
    qsizetype stampLength(const QString &line) const;
    // The received text at the start of `line` when it is the open received line (a prompt the
    // operator types after); empty otherwise.
    QString openReceivedText(const QString &line) const;
    // Whether the last line was written whole by the program (a log entry, a received line).
    bool lastLineComplete() const { return m_lastComplete; }
    // Starts a new empty last line for the operator when the last one was written whole.
    void openInputLine();

    // The area's context menu: the usual edit actions, "Save Log As…", "Show Time Stamps".
    QMenu *createLogMenu();
    // Writes the whole text, UTF-8, replacing the file only once it is written whole.
    // Throws HandlerError when it cannot.
    void saveLog(const QString &path) const;

signals:
    void errorOccurred(const QString &message);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QString stamp() const;
    void startReceivedLine(QTextCursor &cursor);

    bool m_hasLines = false;
    bool m_adding = false;
    bool m_rxOpen = false;       // the last line holds received text that has not ended yet
    QString m_rxOpenText;        // that line as received, before the operator typed on it
    bool m_lastIsEntry = true;   // the last line was added whole by addLine
    bool m_lastComplete = false; // the last line was written whole, by addLine or received
    bool m_stamps = false;
    bool m_stampsShown = false;
};
