#include "localport.h"

#include "serialport.h"

#include <QSignalBlocker>

LocalPort::LocalPort(QObject *parent) : PortDevice(parent), m_port(new QSerialPort(this))
{
    // Bounded, so that input nobody reads stays in the device instead of filling memory.
    m_port->setReadBufferSize(64 * 1024);
    connect(m_port, &QSerialPort::readyRead, this, &PortDevice::readyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &LocalPort::onErrorOccurred);
}

void LocalPort::setLine(const Line &line)
{
    m_port->setBaudRate(line.baudRate);
    m_port->setDataBits(line.dataBits);
    m_port->setParity(line.parity);
    m_port->setStopBits(line.stopBits);
}

PortFailure LocalPort::open(const QString &path, const Line &line)
{
    const PortFailure refusal = serialport::refusalBeforeOpen(path);
    if (refusal.failed())
        return refusal;
    m_port->setPortName(path);
    setLine(line);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        switch (m_port->error()) {
        case QSerialPort::DeviceNotFoundError:
            return {PortError::NoSuchDevice, serialport::kNoSuchDevice};
        case QSerialPort::PermissionError:
            return serialport::permissionFailure(path);
        case QSerialPort::UnsupportedOperationError:
            return {PortError::NotSerial, serialport::kNotSerial};
        default:
            return {PortError::Other, m_port->errorString()};
        }
    }
    if (!serialport::holdExclusively(*m_port)) {
        m_port->close();
        return serialport::busyFailure(path);
    }
    // Many USB CDC devices send only while DTR is set; a pty refuses both and that is fine.
    {
        const QSignalBlocker blocker(m_port);
        m_port->setDataTerminalReady(true);
        m_port->setRequestToSend(true);
    }
    // Stale input only: output still queued in the driver may be another program's last
    // command (a script's previous call), and discarding it would cut that command short.
    serialport::dropStaleInput(*m_port);
    m_port->clear(QSerialPort::Input);
    serialport::takeOverReading(*m_port);
    m_port->clearError();
    return {};
}

void LocalPort::close(bool drain, const std::function<qint64(qint64 queued)> &deadlineMs)
{
    if (!m_port->isOpen())
        return;
    serialport::settleBeforeClose(*m_port, drain, deadlineMs);
    const QSignalBlocker blocker(m_port);
    m_port->setDataTerminalReady(false);
    m_port->setRequestToSend(false);
    m_port->close();
}

qint64 LocalPort::write(const QByteArray &bytes, qint64 deadlineMs,
                        const std::function<void(qint64 sent)> &progress, bool &lost,
                        const std::atomic<bool> *stop, bool &stopped)
{
    return serialport::writeAll(*m_port, bytes, deadlineMs, progress, lost, stop, stopped);
}

void LocalPort::read(QByteArray &data, bool &lost)
{
    // What the port's own reader holds comes first.
    data += serialport::takeBuffered(*m_port);
    serialport::readWaiting(*m_port, data, lost);
}

int LocalPort::inputPollMs() const
{
    return serialport::inputPollMs();
}

bool LocalPort::inputWaiting(bool &lost)
{
    return serialport::inputWaiting(*m_port, lost);
}

void LocalPort::onErrorOccurred(QSerialPort::SerialPortError error)
{
    if (!m_port->isOpen())
        return;
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError &&
        error != QSerialPort::WriteError)
        return;
    if (serialport::errorMeansLost(*m_port)) {
        emit lost();
        return;
    }
    m_port->clearError();
    // A read of Qt's that found nothing (this program's own read took the bytes first) stops
    // Qt's reader on Linux until its buffer is read again: the receive event has it read, or
    // a window receiving a stream would go deaf.
    emit readyRead();
}
