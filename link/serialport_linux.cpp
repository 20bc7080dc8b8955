#include "serialport.h"

#include "waits.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace serialport {

PortFailure refusalBeforeOpen(const QString &path)
{
    // A missing device costs a stat, not a lock file: a scan meets mostly absent names.
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return {PortError::NoSuchDevice, kNoSuchDevice};
    const QFileInfo info(path);
    if (!info.exists())
        return {PortError::NoSuchDevice, kNoSuchDevice};
    if (info.isDir() || info.isFile())
        return {PortError::NotSerial, kNotSerial};
    return {};
}

namespace {
// "minicom, pid 1234" for the first other process with the device open, or an empty text.
// /proc shows another user's descriptors only to root; a lock file names its holder to all.
QString holderOf(const QString &path)
{
    const QByteArray device = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    if (device.isEmpty())
        return QString();
    auto named = [](qint64 pid) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QString name;
        if (comm.open(QIODevice::ReadOnly))
            name = QString::fromLocal8Bit(comm.readAll().trimmed());
        return (name.isEmpty() ? QString() : name + QStringLiteral(", ")) +
               QStringLiteral("pid %1").arg(pid);
    };
    // The lock tells who holds the port; any program with it open comes last (a reader that
    // did not lock it may not be the one in the way).
    for (const qint64 pid : {flockHolder(path), lockFileHolder(path)}) {
        if (pid > 0 && pid != ::getpid())
            return named(pid);
    }
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : pids) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == ::getpid())
            continue;
        const QString fdDir = QStringLiteral("/proc/") + entry + QStringLiteral("/fd");
        const QStringList fds = QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            char target[4096];
            const ssize_t n =
                ::readlink(QFile::encodeName(fdDir + QLatin1Char('/') + fd).constData(), target,
                           sizeof target);
            if (n > 0 && QByteArray(target, int(n)) == device)
                return named(pid);
        }
    }
    return QString();
}
} // namespace

namespace {
// Unix 98 pseudo-terminal slaves take majors 136..143, 2^20 minors each.
constexpr unsigned kPtySlaveMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;
constexpr unsigned kPtyMinorBits = 20;

qint64 ptyIndex(dev_t device)
{
    const unsigned maj = major(device);
    if (maj < kPtySlaveMajor || maj >= kPtySlaveMajor + kPtySlaveMajors)
        return -1;
    return (qint64(maj - kPtySlaveMajor) << kPtyMinorBits) | qint64(minor(device));
}

// The pseudo-terminal a descriptor on /dev/ptmx is the master of, from its fdinfo.
qint64 masterIndex(const QByteArray &fdinfoPath)
{
    QFile info(QFile::decodeName(fdinfoPath));
    if (!info.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = info.read(4096).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("tty-index:"))
            return line.mid(10).trimmed().toLongLong();
    }
    return -1;
}

QList<qint64> processIds()
{
    QList<qint64> pids;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return pids;
    while (const dirent *e = ::readdir(proc)) {
        bool number = false;
        const qint64 pid = QByteArray(e->d_name).toLongLong(&number);
        if (number && pid > 0)
            pids.append(pid);
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}
} // namespace

QList<QStringList> openElsewhere(const QStringList &paths)
{
    QList<QStringList> holders(paths.size());
    QList<dev_t> wanted(paths.size(), 0);
    bool any = false;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(paths.at(i)).constData(), &st) == 0 && S_ISCHR(st.st_mode)) {
            wanted[i] = st.st_rdev;
            any = true;
        }
    }
    if (!any)
        return holders;
    const dev_t ptmx = makedev(5, 2);
    const qint64 self = ::getpid();
    // /proc shows another user's descriptors only to root: those programs go unseen.
    for (const qint64 pid : processIds()) {
        if (pid == self)
            continue;
        const QByteArray fdDir = "/proc/" + QByteArray::number(pid) + "/fd";
        DIR *fds = ::opendir(fdDir.constData());
        if (!fds)
            continue;
        QList<bool> has(paths.size(), false);
        QList<qint64> masters;
        while (const dirent *e = ::readdir(fds)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            const QByteArray link = fdDir + '/' + e->d_name;
            // Devices live in /dev: a stat of any other open file costs time, and one on a
            // network file system may wait on the network.
            char target[8];
            const ssize_t n = ::readlink(link.constData(), target, sizeof target);
            if (n < 5 || std::memcmp(target, "/dev/", 5) != 0)
                continue;
            struct stat st
            {
            };
            if (::stat(link.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
                continue;
            if (st.st_rdev == ptmx) {
                masters.append(
                    masterIndex("/proc/" + QByteArray::number(pid) + "/fdinfo/" + e->d_name));
                continue;
            }
            for (qsizetype i = 0; i < wanted.size(); ++i) {
                if (wanted.at(i) != 0 && wanted.at(i) == st.st_rdev)
                    has[i] = true;
            }
        }
        ::closedir(fds);
        QString name;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            // The instrument's end of a pseudo-terminal keeps the slave open as well, so that
            // the master stays readable while no program has the port: it is the device.
            const qint64 pty = ptyIndex(wanted.at(i));
            if (!has.at(i) || (pty >= 0 && masters.contains(pty)))
                continue;
            if (name.isEmpty()) {
                QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
                if (comm.open(QIODevice::ReadOnly))
                    name = QString::fromLocal8Bit(comm.read(64).trimmed());
            }
            holders[i].append(QStringLiteral("pid %1").arg(pid) +
                              (name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name)));
        }
    }
    return holders;
}

qint64 flockHolder(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // /proc/locks names an inode as "MAJ:MIN:INODE", the device numbers in two hex digits,
    // after the holder's pid.
    const QByteArray id = QStringLiteral("%1:%2:%3")
                              .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                              .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                              .arg(qulonglong(st.st_ino))
                              .toLatin1();
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        const qsizetype at = f.indexOf(id);
        if (at < 1)
            continue;
        const qint64 pid = f.at(at - 1).toLongLong();
        if (pid > 0)
            return pid;
    }
    return 0;
}

qint64 lockFileHolder(const QString &path)
{
    const QString device = QFileInfo(path).canonicalFilePath();
    const QString lockName =
        QStringLiteral("LCK..") + device.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const QString &dir : {QStringLiteral("/run/lock"), QStringLiteral("/var/lock")}) {
        QFile lock(dir + QLatin1Char('/') + lockName);
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        const qint64 pid = lock.readLine().trimmed().toLongLong();
        if (pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) == 0)
            return pid;
    }
    return 0;
}

PortFailure busyFailure(const QString &path)
{
    const QString holder = holderOf(path);
    return {PortError::Busy,
            QStringLiteral("busy: another program holds it") +
                (holder.isEmpty() ? QString() : QStringLiteral(" (") + holder + QLatin1Char(')'))};
}

PortFailure permissionFailure(const QString &path)
{
    // Qt reports a denied open and a device held by another program alike; the access check
    // tells them apart without opening the device (an open raises DTR on a real port).
    const bool permitted =
        ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK | W_OK, AT_EACCESS) == 0;
    return permitted ? busyFailure(path)
                     : PortFailure{
                           PortError::PermissionDenied,
                           QStringLiteral("Permission denied: is the user in the dialout group?")};
}

bool holdExclusively(QSerialPort &port)
{
    // TIOCEXCL and Qt's lock file do not hold against root or a second name of the same
    // device; an advisory lock on the open file does.
    return ::flock(int(port.handle()), LOCK_EX | LOCK_NB) == 0;
}

void dropStaleInput(QSerialPort &port)
{
    ::tcflush(int(port.handle()), TCIFLUSH);
}

void settleBeforeClose(QSerialPort &port, bool drain,
                       const std::function<qint64(qint64 queued)> &deadlineMs)
{
    const int fd = int(port.handle());
    if (drain) {
        // Bounded: a reader that never reads must not hold the close forever.
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
            QDeadlineTimer deadline(deadlineMs(queued));
            while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && !deadline.hasExpired())
                ::usleep(waits::kDrainPoll * 1000);
        }
    }
    ::tcflush(fd, TCIFLUSH);
}

qint64 writeAll(QSerialPort &port, const QByteArray &bytes, qint64 deadlineMs,
                const std::function<void(qint64 sent)> &progress, bool &lost,
                const std::atomic<bool> *stop, bool &stopped)
{
    qint64 sent = 0;
    const int fd = int(port.handle());
    QDeadlineTimer deadline(deadlineMs);
    while (sent < bytes.size()) {
        // A signal wakes the poll below (no SA_RESTART); a request it made ends the write.
        if (stop && stop->load()) {
            stopped = true;
            break;
        }
        const ssize_t n = ::write(fd, bytes.constData() + sent, size_t(bytes.size() - sent));
        if (n > 0) {
            sent += n;
            if (progress)
                progress(sent);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno == EIO)
                lost = true;
            break;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        // With a progress callback the wait goes in short slices, so that the caller can keep
        // its window painted while a slow line drains; the deadline stays the same.
        const int wait =
            (progress || stop) ? int(qMin<qint64>(left, waits::kWriteSlice)) : int(left);
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, wait);
        if (p.revents & (POLLHUP | POLLERR)) {
            lost = true;
            break;
        }
        if (progress && !(p.revents & POLLOUT))
            progress(sent);
    }
    return sent;
}

void readWaiting(QSerialPort &port, QByteArray &data, bool &lost)
{
    // Qt fills its buffer only from the event loop; after a blocking sleep the bytes are
    // still in the kernel, so read them from the descriptor as well.
    const int fd = int(port.handle());
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            data.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (n < 0 && errno == EIO)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)))
                lost = true;
        }
        break;
    }
}

void takeOverReading(QSerialPort &)
{
    // Qt reads only from the event loop, synchronously, and readData() takes its buffer before
    // reading the descriptor: the two readers cannot reorder bytes.
}

QByteArray takeBuffered(QSerialPort &port)
{
    // readAll() also turns Qt's read notifier back on, which Qt turns off once its buffer is
    // full: without it no further readyRead comes.
    return port.readAll();
}

int inputPollMs()
{
    return 0;
}

bool inputWaiting(QSerialPort &port, bool &lost)
{
    int waiting = 0;
    if (::ioctl(int(port.handle()), FIONREAD, &waiting) != 0) {
        lost = errorMeansLost(port);
        return false;
    }
    return waiting > 0;
}

bool errorMeansLost(QSerialPort &port)
{
    // Qt also reports stale errors on a live port; only a hang-up on the descriptor counts.
    pollfd p{int(port.handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR));
}

} // namespace serialport
