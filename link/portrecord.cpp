#include "portrecord.h"

#include "conversions.h"
#include "textutil.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool portRecordExists()
{
    return QFileInfo::exists(kPortRecordName);
}

void SavePortRecord(const QString &serialNumber, const QString &portName)
{
    const QByteArray bytes =
        Strip(cut255(serialNumber)).toLatin1() + "\r\n" + cut255(portName).toLatin1() + "\r\n";
    writeFileAtomically(kPortRecordName, bytes);
}

void writeFileAtomically(const QString &path, const QByteArray &contents)
{
    QSaveFile file(path);
    auto fail = [&] {
        throw HandlerError(QStringLiteral("EInOutError"),
                           QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    if (file.write(contents) != contents.size())
        fail();
    if (!file.commit())
        fail();
}

QString portNameFromRecord(const QByteArray &contents)
{
    QList<QByteArray> lines;
    QByteArray current;
    bool pending = false;
    for (qsizetype i = 0; i < contents.size(); ++i) {
        const char c = contents.at(i);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < contents.size() && contents.at(i + 1) == '\n')
                ++i;
            lines.append(current);
            current.clear();
            pending = false;
        } else {
            current.append(c);
            pending = true;
        }
    }
    if (pending)
        lines.append(current);
    if (lines.size() != 2)
        return QString();
    return cut255(QString::fromLatin1(lines.at(1)));
}

QString LoadPortRecord()
{
    if (!portRecordExists())
        return QString();
    QFile file(kPortRecordName);
    if (!file.open(QIODevice::ReadOnly))
        throw HandlerError(
            QStringLiteral("EInOutError"),
            QStringLiteral("Cannot read %1: %2").arg(kPortRecordName, file.errorString()));
    return portNameFromRecord(file.readAll());
}
