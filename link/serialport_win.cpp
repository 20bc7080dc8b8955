#include "serialport.h"

#include "waits.h"

#include <QSignalBlocker>

#include <windows.h>

namespace serialport {

PortFailure refusalBeforeOpen(const QString &path)
{
    return path.isEmpty() ? PortFailure{PortError::NoSuchDevice, kNoSuchDevice} : PortFailure{};
}

PortFailure busyFailure(const QString &)
{
    // Windows refuses a second open of a COM port with ERROR_ACCESS_DENIED.
    return {PortError::Busy,
            QStringLiteral("busy: Access is denied (another program has the port open)")};
}

PortFailure permissionFailure(const QString &path)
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

namespace {
// The device is there as long as the driver answers for its queues: after a USB adapter is
// pulled, every request on the handle fails (ERROR_BAD_COMMAND, ERROR_ACCESS_DENIED, ...).
bool queues(HANDLE handle, COMSTAT &stat)
{
    DWORD errors = 0;
    return ::ClearCommError(handle, &errors, &stat) != 0;
}

// The event of this thread's reads.
HANDLE readEvent()
{
    thread_local const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Reads up to `size` bytes that the driver holds; -1 when the device is gone. The event's low
// bit, set, keeps the completion away from the completion port that QSerialPort listens on.
qint64 readHeld(HANDLE handle, char *buf, DWORD size)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = HANDLE(quintptr(readEvent()) | 1);
    DWORD got = 0;
    if (!::ReadFile(handle, buf, size, nullptr, &overlapped)) {
        if (::GetLastError() != ERROR_IO_PENDING)
            return -1;
        // The bytes are in the driver, so the read ends at once; should a driver hold it
        // anyway, it must not hold the program.
        if (::WaitForSingleObject(readEvent(), waits::kHeldRead) == WAIT_TIMEOUT)
            ::CancelIoEx(handle, &overlapped);
    }
    if (!::GetOverlappedResult(handle, &overlapped, &got, TRUE))
        return ::GetLastError() == ERROR_OPERATION_ABORTED ? 0 : -1;
    return qint64(got);
}
} // namespace

void takeOverReading(QSerialPort &port)
{
    // QSerialPort reads when its WaitCommEvent(EV_RXCHAR) completes, a wait that drivers keep
    // in different ways: some cancel it at once (no modem lines to report), some complete it,
    // and a read it then starts on an empty queue may stay pending until the next byte (though
    // the timeouts ask for an immediate return), holding the reply away from anyone who asks
    // the driver. So the program reads alone, through readWaiting(): with an empty event mask
    // and Qt's operations cancelled, Qt's reader ends for good (a cancelled operation stops
    // it). Each round lets what Qt started finish into its buffer, which readData() takes before
    // anything newer; the next round cancels what that finish started in turn.
    const HANDLE handle = HANDLE(port.handle());
    const QSignalBlocker blocker(&port);
    ::SetCommMask(handle, 0);
    for (int round = 0; round < 3; ++round) {
        ::CancelIoEx(handle, nullptr);
        while (port.waitForReadyRead(waits::kReaderSettle)) {
        }
    }
    port.clearError();
}

void readWaiting(QSerialPort &port, QByteArray &data, bool &lost)
{
    // Only what the driver says it holds is asked for: a read of an empty queue returns at once
    // with the timeouts QSerialPort sets (ReadIntervalTimeout MAXDWORD) on Windows, but not on
    // every driver (wine's keeps it pending until a byte comes).
    const HANDLE handle = HANDLE(port.handle());
    char buf[4096];
    for (;;) {
        COMSTAT stat{};
        if (!queues(handle, stat)) {
            lost = true;
            return;
        }
        if (stat.cbInQue == 0)
            return;
        const qint64 got = readHeld(handle, buf, qMin<DWORD>(stat.cbInQue, sizeof buf));
        if (got < 0) {
            lost = !queues(handle, stat);
            return;
        }
        if (got == 0)
            return;
        data.append(buf, qsizetype(got));
    }
}

QByteArray takeBuffered(QSerialPort &port)
{
    // By count: readAll() also asks QSerialPort for more, which on Windows starts its reader
    // again (see takeOverReading()).
    const qint64 held = port.bytesAvailable();
    return held > 0 ? port.read(held) : QByteArray();
}

int inputPollMs()
{
    // QSerialPort's readyRead rests on the comm event that takeOverReading() cancels.
    return waits::kInputPoll;
}

bool inputWaiting(QSerialPort &port, bool &lost)
{
    COMSTAT stat{};
    if (!queues(HANDLE(port.handle()), stat)) {
        lost = true;
        return false;
    }
    return stat.cbInQue > 0;
}

bool errorMeansLost(QSerialPort &port)
{
    COMSTAT stat{};
    return !queues(HANDLE(port.handle()), stat);
}

} // namespace serialport
