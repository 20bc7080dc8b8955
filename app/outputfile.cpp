#include "outputfile.h"

#include "atomicfile.h"
#include "commandline.h"
#include "conversions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#endif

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
#ifdef Q_OS_UNIX
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1)
        cannotWrite(path, QStringLiteral("descriptor %1 is not open").arg(fd));
    if ((flags & O_ACCMODE) == O_RDONLY)
        cannotWrite(path, QStringLiteral("descriptor %1 is open for reading only").arg(fd));
#endif
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        cannotWrite(path, file.errorString());
    writeAll(file, path, contents);
}

#ifdef Q_OS_UNIX
// The program's open descriptor that is this very file, standard output and error first, or -1.
// A shell's "> run.log" and "-o run.log" name one file: written through the descriptor, the
// waveform lands where the shell's redirection stands, and the file stays the one the shell
// holds rather than being renamed over.
int openDescriptorOf(const struct stat &target)
{
    QList<int> fds{1, 2};
    const QStringList open = QDir(QStringLiteral("/dev/fd"))
                                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : open) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (ok && !fds.contains(fd))
            fds.append(fd);
    }
    for (int fd : fds) {
        struct stat st = {};
        if (::fstat(fd, &st) != 0 || st.st_dev != target.st_dev || st.st_ino != target.st_ino)
            continue;
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1 && (flags & O_ACCMODE) != O_RDONLY)
            return fd;
    }
    return -1;
}
#endif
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
#ifdef Q_OS_UNIX
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        if (const int fd = openDescriptorOf(st); fd >= 0) {
            writeDescriptor(fd, path, contents);
            return;
        }
        // A FIFO's reader or a terminal takes the bytes as they come; a rename would put a
        // plain file in its place.
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
                cannotWrite(path, file.errorString());
            writeAll(file, path, contents);
            return;
        }
    }
#endif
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
