/*
 * Splits command lines into words by position, formats samples as hexadecimal, and guards single
 * words before they join a command, quoting a refused one with its control characters made
 * visible.
 */
#include "words.h"

#include "handlererror.h"

QStringList splitWords(const QString &commandLine)
{
    // Two spaces in a row give an empty word between them, so the later words keep their
    // positions.
    return commandLine.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

QString wordAt(const QStringList &words, int i)
{
    return (i >= 0 && i < words.size()) ? words.at(i) : QString();
}

QByteArray hexSample(qint32 value)
{
    // The unsigned cast gives -1 as FFFFFFFF; 10 becomes 00A.
    return QByteArray::number(quint32(value), 16).toUpper().rightJustified(3, '0');
}

QString visibleText(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 32 || c.unicode() == 127 || c.category() == QChar::Other_Control ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

void requireSingleWord(const QString &what, const QString &word)
{
    // An empty word passes, since there is no character to refuse.
    for (const QChar c : word) {
        if (c.isSpace() || c.unicode() < 32 || c.unicode() == 127 ||
            c.category() == QChar::Other_Control)
            throw HandlerError(QStringLiteral("Exception"),
                               QStringLiteral("%1 \"%2\" holds a space or a control character: "
                                              "nothing sent.")
                                   .arg(what, visibleText(word)));
    }
}
