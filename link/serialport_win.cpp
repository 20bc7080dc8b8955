#include "serialport.h"

namespace serialport {

QString refusalBeforeOpen(const QString &path)
{
    return path.isEmpty() ? kNoSuchDevice : QString();
}

QString busyFailure(const QString &)
{
    // Windows refuses a second open of a COM port with ERROR_ACCESS_DENIED.
    return QStringLiteral("busy: Access is denied (another program has the port open)");
}

QString permissionFailure(const QString &path)
{
    // COM ports carry no per-user rights: a denied open means another program has it.
    return busyFailure(path);
}

QList<QStringList> openElsewhere(const QStringList &paths)
{
    // A COM port opens for one program at a time: no second one can read beside it.
    return QList<QStringList>(paths.size());
}

qint64 flockHolder(const QString &)
{
    return 0;
}

qint64 lockFileHolder(const QString &)
{
    return 0;
}

bool holdExclusively(QSerialPort &)
{
    // QSerialPort opens a COM port with no sharing: the system already keeps it to us.
    return true;
}

void dropStaleInput(QSerialPort &) {}

void settleBeforeClose(QSerialPort &, bool, const std::function<qint64(qint64 queued)> &)
{
    // writeAll() returns only once the driver has taken the bytes, and QSerialPort's close
    // purges what is left.
}

qint64 writeAll(QSerialPort &port, const QByteArray &bytes, qint64 deadlineMs,
                const std::function<void(qint64 sent)> &progress, bool &lost,
                const std::atomic<bool> *stop, bool &stopped)
{
    Q_UNUSED(lost);
    // One wait for the whole write: an interrupt is seen once it is over.
    if (stop && stop->load()) {
        stopped = true;
        return 0;
    }
    qint64 sent = port.write(bytes);
    if (sent > 0)
        port.waitForBytesWritten(int(deadlineMs));
    sent = qMax<qint64>(0, sent - port.bytesToWrite());
    if (progress)
        progress(sent);
    return sent;
}

void readWaiting(QSerialPort &port, QByteArray &data, bool &lost)
{
    Q_UNUSED(lost);
    // Qt fills its buffer only from the event loop or inside a wait; a zero wait fetches what
    // the driver holds without blocking.
    if (port.waitForReadyRead(0))
        data.append(port.readAll());
}

bool errorMeansLost(QSerialPort &)
{
    return true;
}

} // namespace serialport
