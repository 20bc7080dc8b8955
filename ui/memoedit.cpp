#include "memoedit.h"

#include "atomicfile.h"
#include "consoletext.h"
#include "handlererror.h"
#include "sessionlog.h"
#include "viewsettings.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTime>

namespace {
constexpr qsizetype kStampLength = 13; // "12:04:05.123 "

// Removes the blanks that end the text before the cursor on its line.
void trimBlanksBefore(QTextCursor &cursor)
{
    const QString text = cursor.block().text().left(cursor.positionInBlock());
    qsizetype n = 0;
    while (n < text.size() && text.at(text.size() - 1 - n).unicode() <= 32)
        ++n;
    if (n > 0) {
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(n));
        cursor.removeSelectedText();
    }
}

QString plainLines(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QChar brk :
         {QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        text.replace(brk, QLatin1Char('\n'));
    return text;
}
} // namespace

MemoEdit::MemoEdit(QWidget *parent)
    : QPlainTextEdit(parent), m_inputStart(document()), m_log(new SessionLog(this))
{
    connect(m_log, &SessionLog::failed, this, [this](const QString &path, const QString &why) {
        emit errorOccurred(QStringLiteral("Log to file stopped: %1: %2. The log area goes on; "
                                          "the file holds the session up to this moment.")
                               .arg(QDir::toNativeSeparators(path), why));
    });
    // Undo would take back received lines and log entries, not only what was typed.
    setUndoRedoEnabled(false);
    m_inputStart.setKeepPositionOnInsert(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_adding) {
            m_hasLines = !document()->isEmpty();
            m_blankStart = false;
            if (document()->isEmpty())
                m_tail = Tail::Empty;
        }
    });
}

QString MemoEdit::stamp() const
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")).left(kStampLength);
}

void MemoEdit::setShowTimeStamps(bool show)
{
    const bool changed = show != m_stamps;
    m_stamps = show;
    m_stampsShown |= show;
    if (changed)
        emit showTimeStampsChanged(show);
}

qsizetype MemoEdit::stampLength(const QString &line) const
{
    static const QRegularExpression pattern(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    return m_stampsShown && pattern.match(line).hasMatch() ? kStampLength : 0;
}

QString MemoEdit::input() const
{
    QTextCursor range(document());
    range.setPosition(inputPosition());
    range.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    return plainLines(range.selectedText());
}

QTextCursor MemoEdit::writeCursor() const
{
    QTextCursor cursor(document());
    cursor.setPosition(inputPosition());
    return cursor;
}

void MemoEdit::finishWrite(QTextCursor &cursor, bool hadInput)
{
    if (m_tail == Tail::Complete && hadInput) {
        cursor.insertBlock();
        m_tail = Tail::Empty;
    }
    m_inputStart.setPosition(cursor.position());
}

void MemoEdit::openInputLine()
{
    if (m_tail != Tail::Complete)
        return;
    m_adding = true;
    QTextCursor cursor = writeCursor();
    cursor.insertBlock();
    m_inputStart.setPosition(cursor.position());
    m_tail = Tail::Empty;
    setTextCursor(cursor);
    m_adding = false;
}

void MemoEdit::setInput(const QString &text)
{
    if (!text.isEmpty())
        openInputLine();
    QTextCursor range = writeCursor();
    range.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    range.insertText(text);
    setTextCursor(range);
}

void MemoEdit::endInput()
{
    m_adding = true;
    // The line breaks where the caret is, as Enter breaks any line; what follows the caret
    // stays to be typed on.
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    if (cursor.position() < inputPosition())
        cursor.movePosition(QTextCursor::End);
    const QString typed =
        plainLines(toPlainText().mid(inputPosition(), cursor.position() - inputPosition()));
    if (m_tail == Tail::Open)
        m_log->append(typed + QLatin1Char('\n'));
    else
        m_log->appendLine(typed);
    cursor.insertBlock();
    m_hasLines = true;
    m_tail = Tail::Empty;
    m_inputStart.setPosition(cursor.position());
    setTextCursor(cursor);
    m_adding = false;
    noteBound();
}

void MemoEdit::addSentLine(const QString &text)
{
    m_adding = true;
    QTextCursor cursor = writeCursor();
    // After a prompt the line goes on; elsewhere it is a line of its own.
    if (m_tail == Tail::Open)
        m_log->append(text + QLatin1Char('\n'));
    else
        m_log->appendLine(text);
    cursor.beginEditBlock();
    if (m_tail == Tail::Complete || (m_tail == Tail::Empty && cursor.positionInBlock() > 0))
        cursor.insertBlock();
    cursor.insertText(text);
    cursor.insertBlock();
    m_hasLines = true;
    m_tail = Tail::Empty;
    m_inputStart.setPosition(cursor.position());
    noteBound();
    cursor.endEditBlock();
    m_adding = false;
}

void MemoEdit::addLine(const QString &text)
{
    m_adding = true;
    QTextCursor cursor = writeCursor();
    const bool hadInput = hasInput();
    m_blankStart = false;
    // One edit for the whole entry: the area lays itself out once, not once per line.
    cursor.beginEditBlock();
    // A line of the operator's own already starts after a break.
    if (m_hasLines && !(hadInput && m_tail == Tail::Empty))
        cursor.insertBlock();
    m_hasLines = true;
    QString shown = memoEntryText(text);
    if (m_stamps) {
        const QString now = stamp();
        shown.replace(QLatin1Char('\n'), QLatin1Char('\n') + now);
        shown.prepend(now);
    }
    cursor.insertText(shown);
    m_log->appendLine(shown);
    m_tail = Tail::Complete;
    finishWrite(cursor, hadInput);
    noteBound();
    cursor.endEditBlock();
    m_adding = false;
}

void MemoEdit::startReceivedLine(QTextCursor &cursor)
{
    // An empty last line (left by Enter, or the operator's own line) takes the text; a line
    // written whole does not.
    if (m_hasLines && (m_tail == Tail::Complete || cursor.positionInBlock() > 0 || m_blankStart))
        cursor.insertBlock();
    m_hasLines = true;
    m_blankStart = false;
    if (m_stamps)
        cursor.insertText(stamp());
}

void MemoEdit::appendReceived(const QString &text)
{
    if (text.isEmpty()) {
        emit receivedShown();
        return;
    }
    m_adding = true;
    QTextCursor cursor = writeCursor();
    const bool hadInput = hasInput();
    cursor.beginEditBlock();
    const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
    const QString first = firstBreak < 0 ? text : text.left(firstBreak);
    if (!first.isEmpty()) {
        if (m_tail != Tail::Open)
            startReceivedLine(cursor);
        cursor.insertText(first);
        m_tail = Tail::Open;
    }
    if (firstBreak == 0 && m_keepBlanks && m_tail != Tail::Open) {
        // An empty line as printed.
        startReceivedLine(cursor);
        m_tail = Tail::Complete;
    }
    if (firstBreak >= 0) {
        if (m_tail == Tail::Open) {
            if (!m_keepBlanks)
                trimBlanksBefore(cursor);
            m_tail = Tail::Complete;
        }
        // Every further line is whole already, save perhaps the open one at the end.
        QString rest = text.mid(firstBreak + 1);
        if (!rest.isEmpty()) {
            const bool ends = rest.endsWith(QLatin1Char('\n'));
            if (ends)
                rest.chop(1);
            startReceivedLine(cursor);
            if (m_stamps)
                rest.replace(QLatin1Char('\n'), QLatin1Char('\n') + stamp());
            cursor.insertText(rest);
            m_tail = ends ? Tail::Complete : Tail::Open;
        }
    }
    if (m_stamps)
        m_stampsShown = true;
    finishWrite(cursor, hadInput);
    noteBound();
    cursor.endEditBlock();
    m_adding = false;
    m_log->append(text, m_stamps ? stamp() : QString());
    emit receivedShown();
}

int MemoEdit::visibleLineCount() const
{
    return qMax(1, viewport()->height() / qMax(1, fontMetrics().lineSpacing()));
}

QStringList MemoEdit::lines() const
{
    if (!m_hasLines)
        return {};
    return toPlainText().split(QLatin1Char('\n'));
}

QString MemoEdit::chooseFile(const std::function<QString(QWidget *)> &chooser,
                             const QString &caption)
{
    const QString path =
        chooser ? chooser(this)
                : QFileDialog::getSaveFileName(this, caption, viewsettings::lastFolder(),
                                               QStringLiteral("Text files (*.txt *.log)"));
    if (!path.isEmpty())
        viewsettings::rememberFolderOf(path);
    return path;
}

QMenu *MemoEdit::createLogMenu()
{
    QMenu *menu = createStandardContextMenu();
    menu->addSeparator();
    QAction *save = menu->addAction(QStringLiteral("Save Log As\u2026"));
    connect(save, &QAction::triggered, this, [this] {
        const QString path = chooseFile(saveChooser, QStringLiteral("Save Log As"));
        if (path.isEmpty())
            return;
        try {
            saveLog(path);
        } catch (const HandlerError &e) {
            emit errorOccurred(e.message());
            return;
        }
        if (!m_dropped)
            return;
        QString text = QStringLiteral("Saved the last %1 lines: the log area keeps no more, and "
                                      "the start of the session is no longer in it.")
                           .arg(blockCount());
        text += m_log->active()
                    ? QStringLiteral(" The whole session since logging began is in %1 "
                                     "(Log to file).")
                          .arg(QDir::toNativeSeparators(m_log->path()))
                    : QStringLiteral(" Log to file\u2026 in this menu writes every line to a "
                                     "file as it comes, from when it starts.");
        if (notice)
            notice(text);
        else
            QMessageBox::information(this, QStringLiteral("Save Log As"), text);
    });
    QAction *logFile = menu->addAction(QStringLiteral("Log to file\u2026"));
    logFile->setCheckable(true);
    logFile->setChecked(m_log->active());
    connect(logFile, &QAction::triggered, this, [this](bool on) {
        if (!on) {
            m_log->stop();
            return;
        }
        const QString path = chooseFile(logChooser, QStringLiteral("Log to file"));
        if (!path.isEmpty())
            startSessionLog(path);
    });
    QAction *stamps = menu->addAction(QStringLiteral("Show Time Stamps"));
    stamps->setCheckable(true);
    stamps->setChecked(m_stamps);
    connect(stamps, &QAction::toggled, this, &MemoEdit::setShowTimeStamps);
    return menu;
}

bool MemoEdit::startSessionLog(const QString &path)
{
    if (m_log->start(path))
        return true;
    emit errorOccurred(QStringLiteral("Log to file: %1: %2")
                           .arg(QDir::toNativeSeparators(path), m_log->failure()));
    return false;
}

void MemoEdit::setScrollback(int lines)
{
    m_scrollback = lines;
    noteBound();
}

void MemoEdit::noteBound()
{
    if (m_scrollback <= 0 || blockCount() < m_scrollback)
        return;
    m_dropped = true;
    const int excess = blockCount() - m_scrollback;
    if (excess <= 0)
        return;
    // The document's own bound (setMaximumBlockCount) walks the dropped lines with a cursor that
    // lays each one out first: under a printing instrument that shaped every received line once
    // more, visible or not. Cutting by position inside an edit block lays out nothing.
    QTextCursor cut(document());
    cut.beginEditBlock();
    cut.setPosition(document()->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.endEditBlock();
    // The document keeps the text of dropped lines in its buffer until it is compacted, which
    // its own bound asks for and a cut by position does not: without undo this call only does
    // that, once enough is unreachable.
    document()->setUndoRedoEnabled(false);
}

void MemoEdit::saveLog(const QString &path) const
{
    writeFileAtomically(path, toPlainText().toUtf8());
}

void MemoEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createLogMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void MemoEdit::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() != Qt::NoModifier) {
        // Shift+Enter would put a line separator (U+2028) inside the line instead of ending
        // it, and the interpreter would get both lines as one; every Enter is the plain one.
        QKeyEvent plain(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                        event->isAutoRepeat(), ushort(event->count()));
        keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    if (onKeyDown && onKeyDown(event)) {
        event->accept();
        return;
    }
    if (enter && onKeyPress) {
        // The console ends the line itself: what it sent stays as it shows.
        onKeyPress(QChar(13));
        event->accept();
        return;
    }
    const QString typed = event->text();
    if (!enter && !typed.isEmpty() && typed.at(0).unicode() >= 32 && typed.at(0).unicode() != 127 &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        moveCaretToInput();
    // Backspace at the start of the input would eat the prompt or the line break before it.
    if (event->key() == Qt::Key_Backspace && !textCursor().hasSelection() &&
        textCursor().position() == inputPosition() && inputPosition() > 0) {
        event->accept();
        return;
    }
    if (onKeyPress && !enter && !typed.isEmpty())
        onKeyPress(typed.at(0));
    QPlainTextEdit::keyPressEvent(event);
    // A line ended in an area that is no console: what the program writes next goes below it.
    if (enter) {
        m_tail = Tail::Empty;
        m_inputStart.movePosition(QTextCursor::End);
    }
}

void MemoEdit::moveCaretToInput()
{
    QTextCursor cursor = textCursor();
    if (cursor.selectionStart() < inputPosition()) {
        cursor.movePosition(QTextCursor::End);
        setTextCursor(cursor);
    }
    // What is typed after a line that the program wrote whole goes on a line of its own.
    openInputLine();
}

void MemoEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText())
        return;
    moveCaretToInput();
    // Whatever the clipboard's line ends, each becomes one break of the input.
    QTextCursor cursor = textCursor();
    cursor.insertText(plainLines(source->text()));
    setTextCursor(cursor);
}
