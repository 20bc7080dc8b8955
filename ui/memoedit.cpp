#include "memoedit.h"

#include "consoletext.h"
#include "conversions.h"
#include "portrecord.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTime>

namespace {
constexpr qsizetype kStampLength = 13; // "12:04:05.123 "

void trimTrailingBlanks(QTextCursor &cursor)
{
    const QString text = cursor.block().text();
    qsizetype n = 0;
    while (n < text.size() && text.at(text.size() - 1 - n).unicode() <= 32)
        ++n;
    if (n > 0) {
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(n));
        cursor.removeSelectedText();
    }
}
} // namespace

MemoEdit::MemoEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_adding) {
            m_hasLines = !document()->isEmpty();
            m_lastIsEntry = false;
            m_lastComplete = false;
            if (document()->isEmpty())
                m_rxOpen = false;
        }
    });
}

QString MemoEdit::stamp() const
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")).left(kStampLength);
}

void MemoEdit::setShowTimeStamps(bool show)
{
    m_stamps = show;
    m_stampsShown |= show;
}

qsizetype MemoEdit::stampLength(const QString &line) const
{
    static const QRegularExpression pattern(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    return m_stampsShown && pattern.match(line).hasMatch() ? kStampLength : 0;
}

QString MemoEdit::openReceivedText(const QString &line) const
{
    if (!m_rxOpen || m_rxOpenText.isEmpty() || !line.startsWith(m_rxOpenText) ||
        document()->lastBlock().text() != line)
        return QString();
    return m_rxOpenText;
}

void MemoEdit::openInputLine()
{
    if (!m_lastComplete)
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    setTextCursor(cursor);
    m_lastComplete = false;
    m_rxOpen = false;
}

void MemoEdit::addLine(const QString &text)
{
    m_adding = true;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // One edit for the whole entry: the area lays itself out once, not once per line.
    cursor.beginEditBlock();
    if (m_hasLines)
        cursor.insertBlock();
    m_hasLines = true;
    QString shown = memoEntryText(text);
    if (m_stamps) {
        const QString now = stamp();
        shown.replace(QLatin1Char('\n'), QLatin1Char('\n') + now);
        shown.prepend(now);
    }
    cursor.insertText(shown);
    cursor.endEditBlock();
    m_rxOpen = false;
    m_lastIsEntry = true;
    m_lastComplete = true;
    m_adding = false;
}

void MemoEdit::startReceivedLine(QTextCursor &cursor)
{
    // An empty last line that the operator left (after Enter) takes the text; a log entry
    // does not.
    if (m_hasLines && !(cursor.block().text().isEmpty() && !m_lastIsEntry))
        cursor.insertBlock();
    m_hasLines = true;
    m_rxOpen = true;
    m_lastIsEntry = false;
}

void MemoEdit::appendReceived(const QString &text)
{
    if (text.isEmpty())
        return;
    m_adding = true;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
    const QString first = firstBreak < 0 ? text : text.left(firstBreak);
    if (!first.isEmpty()) {
        if (!m_rxOpen) {
            startReceivedLine(cursor);
            if (m_stamps)
                cursor.insertText(stamp());
        }
        cursor.insertText(first);
    }
    if (firstBreak >= 0) {
        if (m_rxOpen)
            trimTrailingBlanks(cursor);
        m_rxOpen = false;
        // Every further line is whole already, save perhaps the open one at the end.
        QString rest = text.mid(firstBreak + 1);
        if (!rest.isEmpty()) {
            const bool ends = rest.endsWith(QLatin1Char('\n'));
            if (ends)
                rest.chop(1);
            startReceivedLine(cursor);
            if (m_stamps) {
                const QString now = stamp();
                rest.replace(QLatin1Char('\n'), QLatin1Char('\n') + now);
                rest.prepend(now);
            }
            cursor.insertText(rest);
            m_rxOpen = !ends;
        }
    }
    if (m_stamps)
        m_stampsShown = true;
    m_rxOpenText = m_rxOpen ? cursor.block().text() : QString();
    m_lastComplete = !m_rxOpen && !cursor.block().text().isEmpty();
    cursor.endEditBlock();
    m_adding = false;
}

QStringList MemoEdit::lines() const
{
    if (!m_hasLines)
        return {};
    return toPlainText().split(QLatin1Char('\n'));
}

QMenu *MemoEdit::createLogMenu()
{
    QMenu *menu = createStandardContextMenu();
    menu->addSeparator();
    QAction *save = menu->addAction(QStringLiteral("Save Log As\u2026"));
    connect(save, &QAction::triggered, this, [this] {
        const QString path =
            saveChooser
                ? saveChooser(this)
                : QFileDialog::getSaveFileName(this, QStringLiteral("Save Log As"), QString(),
                                               QStringLiteral("Text files (*.txt *.log)"));
        if (path.isEmpty())
            return;
        try {
            saveLog(path);
        } catch (const HandlerError &e) {
            emit errorOccurred(e.message());
        }
    });
    QAction *stamps = menu->addAction(QStringLiteral("Show Time Stamps"));
    stamps->setCheckable(true);
    stamps->setChecked(m_stamps);
    connect(stamps, &QAction::toggled, this, &MemoEdit::setShowTimeStamps);
    return menu;
}

void MemoEdit::saveLog(const QString &path) const
{
    // A FIFO or a device under the chosen name would be replaced by a plain file.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw HandlerError(QStringLiteral("EInOutError"),
                           QStringLiteral("Cannot write \"%1\": it is not a regular file")
                               .arg(info.absoluteFilePath()));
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
    const QString typed = event->text();
    if (m_lastComplete && !enter && !typed.isEmpty() && typed.at(0).unicode() >= 32 &&
        typed.at(0).unicode() != 127 &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        // What is typed after a line that the program wrote whole goes on a line of its own.
        QTextCursor cursor = textCursor();
        if (!cursor.hasSelection() && cursor.atEnd()) {
            cursor.insertBlock();
            setTextCursor(cursor);
        }
    }
    if (onKeyPress) {
        QChar key;
        if (enter)
            key = QChar(13);
        else if (!event->text().isEmpty())
            key = event->text().at(0);
        if (!key.isNull())
            onKeyPress(key);
    }
    QPlainTextEdit::keyPressEvent(event);
    // The operator ended the line: what arrives next starts on the fresh line.
    if (enter)
        m_rxOpen = false;
}
