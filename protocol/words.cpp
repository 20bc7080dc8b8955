#include "words.h"

QStringList splitWords(const QString &commandLine)
{
    return commandLine.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

QString wordAt(const QStringList &words, int i)
{
    return (i >= 0 && i < words.size()) ? words.at(i) : QString();
}

QByteArray hexSample(qint32 value)
{
    return QByteArray::number(quint32(value), 16).toUpper().rightJustified(3, '0');
}
