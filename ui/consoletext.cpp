#include "consoletext.h"

QByteArray console::lineBytes(const QString &line)
{
    return line.toUtf8() + '\n';
}

QString memoEntryText(const QString &text)
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}
