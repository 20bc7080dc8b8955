#include "serialcomponent.h"

#include "conversions.h"
#include "portnames.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

SerialComponent::SerialComponent(QObject *parent) : QObject(parent), m_port(new QSerialPort(this))
{
    // Bounded, so that input nobody reads stays in the device instead of filling memory.
    m_port->setReadBufferSize(64 * 1024);
    connect(m_port, &QSerialPort::readyRead, this, &SerialComponent::rxData);
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialComponent::onErrorOccurred);
}

SerialComponent::~SerialComponent()
{
    if (m_active && !m_lost)
        releasePort(true);
}

void SerialComponent::setLineParams(qint32 baudRate, QSerialPort::DataBits dataBits,
                                    QSerialPort::Parity parity, QSerialPort::StopBits stopBits)
{
    m_baudRate = baudRate;
    m_dataBits = dataBits;
    m_parity = parity;
    m_stopBits = stopBits;
    if (m_active && !m_lost) {
        m_port->setBaudRate(baudRate);
        m_port->setDataBits(dataBits);
        m_port->setParity(parity);
        m_port->setStopBits(stopBits);
    }
}

namespace {
const QString kNoSuchDevice = QStringLiteral("no such device");
const QString kBusy = QStringLiteral("busy: another program holds it");
const QString kPermission = QStringLiteral("Permission denied: is the user in the dialout group?");
const QString kNotSerial = QStringLiteral("not a serial device");
} // namespace

void SerialComponent::open()
{
    if (m_active)
        return;
    m_lastReceived.clear();
    const QString path = resolvePortPath(Device);
    auto fail = [this, &path](const QString &reason) {
        m_openFailure = reason;
        m_lastFailure = reason;
        throw HandlerError(QStringLiteral("Exception"),
                           QStringLiteral("Could not open device ") + path);
    };
#ifdef Q_OS_UNIX
    // A missing device costs a stat, not a lock file: a scan meets mostly absent names.
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        fail(kNoSuchDevice);
    {
        const QFileInfo info(path);
        if (!info.exists())
            fail(kNoSuchDevice);
        if (info.isDir() || info.isFile())
            fail(kNotSerial);
    }
    // Qt reports a denied open and a device held by another program alike; the access check
    // tells them apart without opening the device (an open raises DTR on a real port).
    const bool permitted =
        ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK | W_OK, AT_EACCESS) == 0;
#endif
    m_port->setPortName(path);
    m_port->setBaudRate(m_baudRate);
    m_port->setDataBits(m_dataBits);
    m_port->setParity(m_parity);
    m_port->setStopBits(m_stopBits);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        switch (m_port->error()) {
        case QSerialPort::DeviceNotFoundError:
            fail(kNoSuchDevice);
            break;
#ifdef Q_OS_UNIX
        case QSerialPort::PermissionError:
            fail(permitted ? kBusy : kPermission);
            break;
#else
        case QSerialPort::PermissionError:
            fail(kBusy);
            break;
#endif
        case QSerialPort::UnsupportedOperationError:
            fail(kNotSerial);
            break;
        default:
            fail(m_port->errorString());
        }
    }
#ifdef Q_OS_UNIX
    const int fd = int(m_port->handle());
    // TIOCEXCL and Qt's lock file do not hold against root or a second name of the same
    // device; an advisory lock on the open file does.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_port->close();
        fail(kBusy);
    }
#endif
    // Many USB CDC devices send only while DTR is set; a pty refuses both and that is fine.
    {
        const QSignalBlocker blocker(m_port);
        m_port->setDataTerminalReady(true);
        m_port->setRequestToSend(true);
    }
    // Stale input only: output still queued in the driver may be another program's last
    // command (a script's previous call), and discarding it would cut that command short.
#ifdef Q_OS_UNIX
    ::tcflush(fd, TCIFLUSH);
#endif
    m_port->clear(QSerialPort::Input);
    m_port->clearError();
    m_path = path;
    m_openFailure.clear();
    m_lastFailure.clear();
    m_lost = false;
    emit status(HR_Connect, path);
    m_active = true;
}

void SerialComponent::close()
{
    if (!m_active || m_closing)
        return;
    m_closing = true;
    if (!m_lost) {
        // What the port signalled before the close is still delivered, as with a reader
        // thread that hands its event over while the close waits for it.
        QCoreApplication::processEvents();
        releasePort(true);
    }
    m_active = false;
    m_lost = false;
    m_closing = false;
    emit status(HR_SerialClose, m_path);
}

void SerialComponent::releasePort(bool drainOutput)
{
    if (!m_port->isOpen())
        return;
#ifdef Q_OS_UNIX
    const int fd = int(m_port->handle());
    if (drainOutput) {
        // Bounded: a reader that never reads must not hold the close forever.
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
            QDeadlineTimer deadline(writeDeadlineMs(queued));
            while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && !deadline.hasExpired())
                ::usleep(1000);
        }
    }
    ::tcflush(fd, TCIFLUSH);
#endif
    {
        const QSignalBlocker blocker(m_port);
        m_port->setDataTerminalReady(false);
        m_port->setRequestToSend(false);
        m_port->close();
    }
}

qint64 SerialComponent::writeDeadlineMs(qint64 bytes) const
{
    // 100 ms plus the time the line needs for the bytes: 10 bits per byte with 8N1.
    const qint32 baud = m_baudRate > 0 ? m_baudRate : 115200;
    return 100 + (bytes * 10 * 1000 + baud - 1) / baud;
}

qint64 SerialComponent::writeText(const QByteArray &text)
{
    writeBytes(text);
    return text.size();
}

qint64 SerialComponent::writeBytes(const QByteArray &bytes, qint64 extraMs)
{
    if (!m_active || m_lost) {
        m_lastFailure = m_lost ? QStringLiteral("the device went away")
                               : QStringLiteral("the port is not open");
        m_writeStopReason = m_lastFailure;
        return 0;
    }
    qint64 sent = 0;
#ifdef Q_OS_UNIX
    const int fd = int(m_port->handle());
    QDeadlineTimer deadline(writeDeadlineMs(bytes.size()) + extraMs);
    bool stopped = false;
    while (sent < bytes.size()) {
        if (stopFlag && stopFlag->load()) {
            stopped = true;
            break;
        }
        const ssize_t n = ::write(fd, bytes.constData() + sent, size_t(bytes.size() - sent));
        if (n > 0) {
            sent += n;
            if (writeProgress)
                writeProgress(bytes, sent);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno == EIO)
                markLost();
            break;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        // With a progress callback the wait goes in short slices, so that the caller can keep
        // its window painted while a slow line drains; the deadline stays the same.
        const int wait = (writeProgress || stopFlag) ? int(qMin<qint64>(left, 25)) : int(left);
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, wait);
        if (p.revents & (POLLHUP | POLLERR)) {
            markLost();
            break;
        }
        if (writeProgress && !(p.revents & POLLOUT))
            writeProgress(bytes, sent);
    }
#else
    const bool stopped = false;
    sent = m_port->write(bytes);
    if (sent > 0)
        m_port->waitForBytesWritten(int(writeDeadlineMs(bytes.size()) + extraMs));
    sent = qMax<qint64>(0, sent - m_port->bytesToWrite());
    if (writeProgress)
        writeProgress(bytes, sent);
#endif
    emit status(HR_WriteCount, QString::number(sent));
    if (sent < bytes.size()) {
        m_writeStopReason = m_lost    ? QStringLiteral("the device went away")
                            : stopped ? QStringLiteral("interrupted")
                                      : QStringLiteral("the device stopped reading");
        m_lastFailure = QStringLiteral("%1 of %2 bytes went out, %3")
                            .arg(sent)
                            .arg(bytes.size())
                            .arg(m_writeStopReason);
        emit writeIncomplete(sent, bytes.size());
    } else {
        m_lastFailure.clear();
        m_writeStopReason.clear();
    }
    return sent;
}

QByteArray SerialComponent::readData()
{
    // The device went away since the last open: what it sent is gone, there is nothing to
    // read, and the caller's bytes may well have reached it before it went.
    if (!m_active && m_lost)
        return QByteArray();
    if (!m_active)
        throw HandlerError(QStringLiteral("Exception"),
                           QStringLiteral("ComPort error: can not read from a closed port."));
    if (m_lost)
        return QByteArray();
    QByteArray data = m_port->readAll();
#ifdef Q_OS_UNIX
    // Qt fills its buffer only from the event loop; after a blocking sleep the bytes are
    // still in the kernel, so read them from the descriptor as well.
    const int fd = int(m_port->handle());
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
                markLost();
        }
        break;
    }
#else
    if (m_port->waitForReadyRead(0))
        data.append(m_port->readAll());
#endif
    if (!data.isEmpty()) {
        m_lastReceived = (m_lastReceived + data).right(kLastReceivedKept);
        emit status(HR_ReadCount, QString::number(data.size()));
    }
    return data;
}

void SerialComponent::onErrorOccurred(QSerialPort::SerialPortError error)
{
    if (!m_active || m_lost)
        return;
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError &&
        error != QSerialPort::WriteError)
        return;
#ifdef Q_OS_UNIX
    // Qt also reports stale errors on a live port; only a hang-up on the descriptor counts.
    pollfd p{int(m_port->handle()), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)))
        markLost();
#else
    markLost();
#endif
}

void SerialComponent::markLost()
{
    if (m_lost)
        return;
    m_lost = true;
    // Stop listening at once: Qt's notifier would otherwise spin on the dead descriptor. The
    // port then counts as closed, so that the next open (a click, a command, the reconnect)
    // opens it again.
    releasePort(false);
    m_active = false;
    emit deviceLost(m_path);
}
