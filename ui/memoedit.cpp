#include "memoedit.h"

#include "consoletext.h"

#include <QKeyEvent>
#include <QTextBlock>

MemoEdit::MemoEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_adding)
            m_hasLines = !document()->isEmpty();
    });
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
    cursor.insertText(memoEntryText(text));
    cursor.endEditBlock();
    m_adding = false;
}

QStringList MemoEdit::lines() const
{
    if (!m_hasLines)
        return {};
    return toPlainText().split(QLatin1Char('\n'));
}

void MemoEdit::keyPressEvent(QKeyEvent *event)
{
    if (onKeyPress) {
        QChar key;
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            key = QChar(13);
        else if (!event->text().isEmpty())
            key = event->text().at(0);
        if (!key.isNull())
            onKeyPress(key);
    }
    QPlainTextEdit::keyPressEvent(event);
}
