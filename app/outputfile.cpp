#include "outputfile.h"

#include "atomicfile.h"
#include "commandline.h"
#include "conversions.h"
#include "descriptors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {
// An error already printed.
struct Reported
{
};

[[noreturn]] void cannotWrite(const QString &path, const QString &why)
{
    throw HandlerError(QStringLiteral("EInOutError"),
                       QStringLiteral("Cannot write \"%1\": %2").arg(path, why));
}

void writeAll(QFile &file, const QString &path, const QByteArray &contents)
{
    qint64 done = 0;
    while (done < contents.size()) {
        const qint64 n = file.write(contents.constData() + done, contents.size() - done);
        if (n <= 0)
            cannotWrite(path, file.errorString());
        done += n;
    }
}

void writeDescriptor(int fd, const QString &path, const QByteArray &contents)
{
    // Standard output goes through the stream the program's other results use, which knows
    // whether the descriptor was closed when the program started.
    if (fd == 1) {
        if (!writeResult(contents))
            throw Reported();
        return;
    }
    if (const QString problem = descriptorWriteProblem(fd); !problem.isEmpty())
        cannotWrite(path, problem);
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        cannotWrite(path, file.errorString());
    writeAll(file, path, contents);
}

} // namespace

int descriptorNamed(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String("/dev/stdin"))
        return 0;
    if (clean == QLatin1String("/dev/stdout"))
        return 1;
    if (clean == QLatin1String("/dev/stderr"))
        return 2;
    static const QRegularExpression numbered(
        QStringLiteral("^/(?:dev/fd|proc/self/fd|proc/thread-self/fd|proc/(\\d+)/fd)/(\\d+)$"));
    const QRegularExpressionMatch m = numbered.match(clean);
    if (!m.hasMatch())
        return -1;
    if (m.hasCaptured(1) && m.captured(1) != QString::number(QCoreApplication::applicationPid()))
        return -1;
    bool ok = false;
    const int fd = m.captured(2).toInt(&ok);
    return ok ? fd : -1;
}

namespace {
void writeOutput(const QString &path, const QByteArray &contents)
{
    if (const int fd = descriptorNamed(path); fd >= 0) {
        writeDescriptor(fd, path, contents);
        return;
    }
    const OutputInPlace place = outputInPlace(path);
    if (place.descriptor >= 0) {
        writeDescriptor(place.descriptor, path, contents);
        return;
    }
    if (place.stream) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            cannotWrite(path, file.errorString());
        writeAll(file, path, contents);
        return;
    }
    writeFileAtomically(path, contents);
}
} // namespace

bool writeOutputFile(const QString &path, const QByteArray &contents)
{
    try {
        writeOutput(path, contents);
    } catch (const HandlerError &e) {
        printError(e.message());
        return false;
    } catch (const Reported &) {
        return false;
    }
    return true;
}
