#include "portrecord.h"

#include "atomicfile.h"
#include "conversions.h"
#include "textutil.h"

#include <QFile>
#include <QFileInfo>

namespace {
// A usable record is two lines of at most 255 characters each and their line ends; anything
// much longer is not a record, and reading it whole could take all memory (a link to a device).
constexpr qint64 kRecordReadLimit = 1024;
constexpr qsizetype kRecordValueLimit = 255;
} // namespace

bool portRecordExists()
{
    return QFileInfo::exists(kPortRecordName);
}

bool isPortRecordPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.fileName().compare(kPortRecordName, Qt::CaseInsensitive) == 0)
        return true;
    // A link to the record.
    const QString target = info.canonicalFilePath();
    return !target.isEmpty() && target == QFileInfo(kPortRecordName).canonicalFilePath();
}

QString recordSerialNumber(const QString &reply)
{
    // Only the first line counts: an instrument that echoes, prompts or floods sends more, and
    // a line break inside the record would make it unreadable for every later command.
    const QString stripped = Strip(reply);
    qsizetype end = 0;
    while (end < stripped.size() && stripped.at(end) != QLatin1Char('\r') &&
           stripped.at(end) != QLatin1Char('\n'))
        ++end;
    QString line;
    line.reserve(end);
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = stripped.at(i);
        if (c.unicode() >= 32 && c.unicode() != 127 && c.category() != QChar::Other_Control)
            line.append(c);
    }
    return cut255(Strip(line));
}

void SavePortRecord(const QString &serialNumber, const QString &portName)
{
    // A record holds 255 characters a line: a longer path, cut, would name no device, and
    // every later command would report the instrument as unplugged.
    if (portName.size() > kRecordValueLimit)
        throw HandlerError(QStringLiteral("EInOutError"),
                           QStringLiteral("Cannot write \"%1\": the port's path is %2 characters "
                                          "long and a record holds %3: %4. The record was left "
                                          "as it was.")
                               .arg(kPortRecordName)
                               .arg(portName.size())
                               .arg(kRecordValueLimit)
                               .arg(portName));
    const QByteArray bytes =
        recordSerialNumber(serialNumber).toLatin1() + "\r\n" + cut255(portName).toLatin1() + "\r\n";
    writeFileAtomically(kPortRecordName, bytes);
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

namespace {
// The record's bytes, or nothing when there is none or it is too long to be one.
QByteArray readRecord()
{
    if (!portRecordExists())
        return QByteArray();
    requireRegularFile(kPortRecordName, QStringLiteral("the port record"));
    QFile file(kPortRecordName);
    if (!file.open(QIODevice::ReadOnly))
        throw HandlerError(
            QStringLiteral("EInOutError"),
            QStringLiteral("Cannot read %1: %2").arg(kPortRecordName, file.errorString()));
    const QByteArray contents = file.read(kRecordReadLimit + 1);
    return contents.size() > kRecordReadLimit ? QByteArray() : contents;
}
} // namespace

QString recordedSerialNumber()
{
    const QByteArray contents = readRecord();
    if (portNameFromRecord(contents).isEmpty())
        return QString();
    const qsizetype end =
        contents.indexOf('\r') >= 0 ? contents.indexOf('\r') : contents.indexOf('\n');
    return QString::fromLatin1(contents.left(end));
}

QString LoadPortRecord()
{
    return portNameFromRecord(readRecord());
}
