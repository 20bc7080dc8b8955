/*
 * Puts a command's output either into a descriptor as a stream or into a file written whole.
 * OutputFile::open() settles which by setting m_fd, and write() looks only at m_fd, so open() has
 * to come first: without it even /dev/stdout would go to writeFileAtomically. Failures travel
 * inside as exceptions and leave both methods as false.
 */
#include "outputfile.h"

#include "atomicfile.h"
#include "commandline.h"
#include "descriptors.h"
#include "handlererror.h"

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
    throw HandlerError(
        QStringLiteral("EInOutError"),
        QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), why));
}

void writeAll(QFile &file, const QString &path, const QByteArray &contents)
{
    qint64 done = 0;
    // One write may take only part: of 10 bytes, if 4 go, the next call starts at offset 4 with 6
    // left. A result of 0 counts as failure, or the loop could spin forever.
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
    // Unbuffered makes a failed write show in writeAll rather than at a later flush;
    // DontCloseHandle leaves the descriptor open when this QFile goes, as it belongs to the
    // caller.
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
    // Another process's descriptor is not ours: with process id 500, /proc/500/fd/3 gives 3 and
    // /proc/501/fd/3 gives -1.
    if (m.hasCaptured(1) && m.captured(1) != QString::number(QCoreApplication::applicationPid()))
        return -1;
    bool ok = false;
    // Digits too large for an int leave ok false, so the path counts as no descriptor.
    const int fd = m.captured(2).toInt(&ok);
    return ok ? fd : -1;
}

OutputFile::OutputFile(QString path) : m_path(std::move(path)) {}

OutputFile::~OutputFile()
{
    // Closes only a stream that open() opened itself; borrowed descriptors stay open.
    if (m_ownFd && m_fd >= 0)
        closeStreamForOutput(m_fd);
}

bool OutputFile::open()
{
    try {
        if (const int fd = descriptorNamed(m_path); fd >= 0) {
            if (fd != 1)
                if (const QString problem = descriptorWriteProblem(fd); !problem.isEmpty())
                    cannotWrite(m_path, problem);
            m_fd = fd;
            return true;
        }
        const OutputInPlace place = outputInPlace(m_path);
        if (place.descriptor >= 0) {
            m_fd = place.descriptor;
            return true;
        }
        if (place.stream) {
            QString why;
            m_fd = openStreamForOutput(m_path, &why);
            if (m_fd < 0)
                cannotWrite(m_path, why);
            m_ownFd = true;
        }
    } catch (const HandlerError &e) {
        printError(e.message());
        return false;
    }
    // With neither a descriptor nor a stream, m_fd is still -1 here, which sends write() to the
    // whole-file path.
    return true;
}

bool OutputFile::write(const QByteArray &contents)
{
    try {
        if (m_fd >= 0)
            writeDescriptor(m_fd, m_path, contents);
        else
            writeFileAtomically(m_path, contents);
    } catch (const HandlerError &e) {
        printError(e.message());
        return false;
    } catch (const Reported &) {
        return false;
    }
    return true;
}

bool writeOutputFile(const QString &path, const QByteArray &contents)
{
    OutputFile out(path);
    return out.open() && out.write(contents);
}
