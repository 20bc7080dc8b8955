#pragma once

#include "porterror.h"

#include <QByteArray>
#include <QList>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

// What the serial component needs from the operating system to open, hold, write, read and
// close a port: one source file per system (serialport_linux.cpp, serialport_win.cpp).
namespace serialport {

// Why an open failed, in words for the operator.
inline const QString kNoSuchDevice = QStringLiteral("no such device");
inline const QString kNotSerial = QStringLiteral("not a serial device");

// Why `path` cannot be opened, found without opening it; no failure when the open may go ahead.
PortFailure refusalBeforeOpen(const QString &path);
// Why the system refused to open `path` (Qt's PermissionError).
PortFailure permissionFailure(const QString &path);
// A port another program holds, its words naming that program where the system tells.
PortFailure busyFailure(const QString &path);
// For each of `paths`, the other processes that have that device open, as "pid 1234 (cat)",
// in one pass over the system's processes; empty where none does or the system cannot tell.
// A pseudo-terminal's other end (a simulated or bridged instrument) is not counted.
QList<QStringList> openElsewhere(const QStringList &paths);
// The process that holds `path` by flock() (as this program and flock(1) do; this process
// too), or 0.
qint64 flockHolder(const QString &path);
// The process that holds `path` by a lock file in /run/lock (Qt, minicom), or 0.
qint64 lockFileHolder(const QString &path);
// Takes the open port for this program alone; false when another program holds it.
bool holdExclusively(QSerialPort &port);
// Drops input that waited in the device before this program opened it.
void dropStaleInput(QSerialPort &port);
// Before a close: lets queued output leave when `drain` says so, for at most
// `deadlineMs(bytes still queued)`, and drops unread input.
void settleBeforeClose(QSerialPort &port, bool drain,
                       const std::function<qint64(qint64 queued)> &deadlineMs);
// Writes `bytes` within `deadlineMs` and returns how many went out. `progress` is called with
// the count sent so far after each piece and while waiting for room, when it is set.
// Sets `lost` when the device went away. Stops early, setting `stopped`, once `stop` (when
// given) turns true.
qint64 writeAll(QSerialPort &port, const QByteArray &bytes, qint64 deadlineMs,
                const std::function<void(qint64 sent)> &progress, bool &lost,
                const std::atomic<bool> *stop, bool &stopped);
// Right after an open: makes this program the port's only reader, so that every byte comes
// through readWaiting() in the order it arrived.
void takeOverReading(QSerialPort &port);
// What QSerialPort's own buffer holds, taken out of it.
QByteArray takeBuffered(QSerialPort &port);
// Appends every byte that waits in the device to `data`, without waiting. Sets `lost` when the
// device went away.
void readWaiting(QSerialPort &port, QByteArray &data, bool &lost);
// How often an open port is asked whether input waits (inputWaiting()), in milliseconds; 0 when
// QSerialPort's readyRead tells of every arrival and no one needs to ask.
int inputPollMs();
// Whether input waits in the device, without reading it. Sets `lost` when the device went away.
bool inputWaiting(QSerialPort &port, bool &lost);
// Whether an error Qt reported for an open port means the device went away.
bool errorMeansLost(QSerialPort &port);

} // namespace serialport
