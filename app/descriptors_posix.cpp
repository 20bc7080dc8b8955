#include "descriptors.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool openNullOnClosedStandardDescriptors()
{
    bool outputWasClosed = false;
    // Lowest free descriptor first: open() fills each gap in turn.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == 1)
            outputWasClosed = true;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return outputWasClosed;
}

QString descriptorWriteProblem(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1)
        return QStringLiteral("descriptor %1 is not open").arg(fd);
    if ((flags & O_ACCMODE) == O_RDONLY)
        return QStringLiteral("descriptor %1 is open for reading only").arg(fd);
    return QString();
}

namespace {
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
} // namespace

OutputInPlace outputInPlace(const QString &path)
{
    OutputInPlace place;
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return place;
    place.descriptor = openDescriptorOf(st);
    // A FIFO's reader or a terminal takes the bytes as they come; a rename would put a plain
    // file in its place.
    place.stream = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
    return place;
}

int openStreamForOutput(const QString &path, QString *why)
{
    // A reader started just before the program (`cat f & vrt520 … -o f`) may not have opened
    // its end yet: it gets a moment, never an open that waits for ever.
    constexpr int kReaderMs = 1000;
    constexpr int kStepMs = 10;
    int fd = -1;
    for (int waited = 0;; waited += kStepMs) {
        fd = ::open(QFile::encodeName(path).constData(),
                    O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO || waited >= kReaderMs)
            break;
        ::usleep(kStepMs * 1000);
    }
    if (fd < 0) {
        *why = errno == ENXIO ? QStringLiteral("a FIFO that nobody reads (start its reader first)")
                              : QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    // The reader is there: from now on a write waits for it as a pipe's writer does.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

void closeStreamForOutput(int fd)
{
    ::close(fd);
}
