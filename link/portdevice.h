#pragma once

#include "porterror.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <atomic>
#include <functional>

// What the serial component talks through: a local serial device or a port shared on the
// network. The component keeps the rules (deadlines, the mode tracker, status reports); a
// device only moves bytes and tells when it went away.
class PortDevice : public QObject
{
    Q_OBJECT

public:
    struct Line
    {
        qint32 baudRate = 115200;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };

    using QObject::QObject;

    // Opens `path` with the line set to `line`, no flow control, and input that waited before
    // the open dropped. Gives why it failed, or no failure.
    virtual PortFailure open(const QString &path, const Line &line) = 0;
    virtual bool isOpen() const = 0;
    virtual void setLine(const Line &line) = 0;
    // Lets queued output leave when `drain` says so, for at most `deadlineMs(bytes queued)`,
    // drops unread input and closes. No effect when closed.
    virtual void close(bool drain, const std::function<qint64(qint64 queued)> &deadlineMs) = 0;
    // Writes `bytes` within `deadlineMs` and returns how many left the program. `progress` is
    // called with the count so far after each piece and while waiting for room. Sets `lost`
    // when the device went away; stops early, setting `stopped`, once `stop` turns true.
    virtual qint64 write(const QByteArray &bytes, qint64 deadlineMs,
                         const std::function<void(qint64 sent)> &progress, bool &lost,
                         const std::atomic<bool> *stop, bool &stopped) = 0;
    // Waits at most `deadlineMs` until a server in front of the device has read what was
    // written; sets `lost` when the device went away meanwhile. Gives why the bytes did not
    // all get there, or an empty text. A local port's write has already waited for its driver.
    virtual QString waitTaken(qint64 deadlineMs, bool &lost)
    {
        Q_UNUSED(deadlineMs);
        Q_UNUSED(lost);
        return QString();
    }
    // Appends every byte received and not yet handed out to `data`, without waiting. Sets
    // `lost` when the device went away.
    virtual void read(QByteArray &data, bool &lost) = 0;
    // How often the component must ask inputWaiting(), in milliseconds; 0 when readyRead tells.
    virtual int inputPollMs() const = 0;
    virtual bool inputWaiting(bool &lost) = 0;
    // Why the device counts as gone, when it can say more than that it went away.
    virtual QString lossReason() const { return QString(); }

signals:
    // Input waits (or may wait: a read that finds nothing is harmless).
    void readyRead();
    // The device went away while nobody was reading or writing.
    void lost();
};
