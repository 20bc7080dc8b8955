/*
 * Adapts one QSerialPort, made with the object and reused from open to open, to the PortDevice
 * interface, turning its signals into readyRead() and lost().
 */
#pragma once

#include "portdevice.h"

// A serial device of this computer, through QSerialPort and the system's own calls
// (serialport_linux.cpp, serialport_win.cpp).
class LocalPort : public PortDevice
{
    Q_OBJECT

public:
    explicit LocalPort(QObject *parent = nullptr);

    PortFailure open(const QString &path, const Line &line) override;
    bool isOpen() const override { return m_port->isOpen(); }
    void setLine(const Line &line) override;
    void close(bool drain, const std::function<qint64(qint64 queued)> &deadlineMs) override;
    qint64 write(const QByteArray &bytes, qint64 deadlineMs,
                 const std::function<void(qint64 sent)> &progress, bool &lost,
                 const std::atomic<bool> *stop, bool &stopped) override;
    void read(QByteArray &data, bool &lost) override;
    int inputPollMs() const override;
    bool inputWaiting(bool &lost) override;

private:
    // Passes over errors on a closed port and kinds other than read, write and resource errors;
    // one that does not mean a lost device is cleared and ends in readyRead().
    void onErrorOccurred(QSerialPort::SerialPortError error);

    QSerialPort *m_port;
};
