/*
 * Trims text and bytes at both ends, searches text, and cuts it to a set length.
 */
#include "textutil.h"

QString Strip(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    // Stops at first, so a text of blanks alone gives an empty one.
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

QByteArray Strip(const QByteArray &bytes)
{
    qsizetype first = 0;
    qsizetype last = bytes.size();
    // Compared unsigned, since bytes from 128 up could otherwise count as negative and be
    // stripped.
    while (first < last && quint8(bytes.at(first)) <= 32)
        ++first;
    while (last > first && quint8(bytes.at(last - 1)) <= 32)
        --last;
    return bytes.mid(first, last - first);
}

bool ContainsText(const QString &needle, const QString &haystack)
{
    if (needle.isEmpty() || needle.size() > haystack.size())
        return false;
    return haystack.contains(needle, Qt::CaseSensitive);
}

QString cut255(const QString &text)
{
    return text.size() > 255 ? text.left(255) : text;
}
