#include "serialcomponent.h"

#include "conversions.h"
#include "portnames.h"
#include "serialport.h"
#include "waits.h"

#include <QCoreApplication>
#include <QTimer>

SerialComponent::SerialComponent(QObject *parent) : QObject(parent), m_port(new QSerialPort(this))
{
    // Bounded, so that input nobody reads stays in the device instead of filling memory.
    m_port->setReadBufferSize(64 * 1024);
    connect(m_port, &QSerialPort::readyRead, this, &SerialComponent::rxData);
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialComponent::onErrorOccurred);
    if (const int poll = serialport::inputPollMs(); poll > 0) {
        m_inputPoll = new QTimer(this);
        m_inputPoll->setInterval(poll);
        connect(m_inputPoll, &QTimer::timeout, this, &SerialComponent::pollInput);
    }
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

void SerialComponent::open()
{
    if (m_active)
        return;
    m_mode.reset();
    const QString path = resolvePortPath(Device);
    auto fail = [this, &path](const QString &reason) {
        m_openFailure = reason;
        m_lastFailure = reason;
        throw HandlerError(QStringLiteral("Exception"),
                           QStringLiteral("Could not open device ") + path);
    };
    const QString refusal = serialport::refusalBeforeOpen(path);
    if (!refusal.isEmpty())
        fail(refusal);
    m_port->setPortName(path);
    m_port->setBaudRate(m_baudRate);
    m_port->setDataBits(m_dataBits);
    m_port->setParity(m_parity);
    m_port->setStopBits(m_stopBits);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        switch (m_port->error()) {
        case QSerialPort::DeviceNotFoundError:
            fail(serialport::kNoSuchDevice);
            break;
        case QSerialPort::PermissionError:
            fail(serialport::permissionFailure(path));
            break;
        case QSerialPort::UnsupportedOperationError:
            fail(serialport::kNotSerial);
            break;
        default:
            fail(m_port->errorString());
        }
    }
    if (!serialport::holdExclusively(*m_port)) {
        m_port->close();
        fail(serialport::busyFailure(path));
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
    m_path = path;
    m_openFailure.clear();
    m_lastFailure.clear();
    m_lost = false;
    emit status(HR_Connect, path);
    m_active = true;
    if (m_inputPoll)
        m_inputPoll->start();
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
        emit closing();
        releasePort(true);
    }
    m_active = false;
    m_lost = false;
    m_closing = false;
    m_mode.reset();
    emit status(HR_SerialClose, m_path);
}

void SerialComponent::releasePort(bool drainOutput)
{
    if (m_inputPoll)
        m_inputPoll->stop();
    if (!m_port->isOpen())
        return;
    serialport::settleBeforeClose(*m_port, drainOutput,
                                  [this](qint64 queued) { return writeDeadlineMs(queued); });
    {
        const QSignalBlocker blocker(m_port);
        m_port->setDataTerminalReady(false);
        m_port->setRequestToSend(false);
        m_port->close();
    }
}

qint64 SerialComponent::writeDeadlineMs(qint64 bytes) const
{
    // The slack plus the time the line needs for the bytes: 10 bits per byte with 8N1.
    const qint32 baud = m_baudRate > 0 ? m_baudRate : 115200;
    return waits::kWriteSlack + (bytes * 10 * 1000 + baud - 1) / baud;
}

qint64 SerialComponent::writeText(const QByteArray &text)
{
    return writeBytes(text);
}

qint64 SerialComponent::writeBytes(const QByteArray &bytes, qint64 extraMs)
{
    if (!m_active || m_lost) {
        m_lastFailure = m_lost ? QStringLiteral("the device went away")
                               : QStringLiteral("the port is not open");
        m_writeStopReason = m_lastFailure;
        return 0;
    }
    bool lost = false;
    bool stopped = false;
    std::function<void(qint64)> progress;
    if (writeProgress)
        progress = [this, &bytes](qint64 sent) { writeProgress(bytes, sent); };
    const qint64 sent = serialport::writeAll(
        *m_port, bytes, writeDeadlineMs(bytes.size()) + extraMs, progress, lost, stopFlag, stopped);
    if (lost)
        markLost();
    m_mode.sent(sent == bytes.size() ? bytes : bytes.left(sent));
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
    // What the port's own reader holds comes first.
    QByteArray data = serialport::takeBuffered(*m_port);
    bool lost = false;
    serialport::readWaiting(*m_port, data, lost);
    if (lost)
        markLost();
    if (!data.isEmpty()) {
        m_mode.received(data);
        emit status(HR_ReadCount, QString::number(data.size()));
    }
    return data;
}

void SerialComponent::pollInput()
{
    if (!m_active || m_lost || m_receiveHeld)
        return;
    bool lost = false;
    const bool waiting = serialport::inputWaiting(*m_port, lost);
    if (lost)
        markLost();
    else if (waiting)
        emit rxData();
}

void SerialComponent::onErrorOccurred(QSerialPort::SerialPortError error)
{
    if (!m_active || m_lost)
        return;
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError &&
        error != QSerialPort::WriteError)
        return;
    if (serialport::errorMeansLost(*m_port)) {
        markLost();
        return;
    }
    m_port->clearError();
    // A read of Qt's that found nothing (this program's own read took the bytes first) stops
    // Qt's reader on Linux until its buffer is read again: the receive event has it read, or
    // a window receiving a stream would go deaf.
    emit rxData();
}

void SerialComponent::markLost()
{
    if (m_lost)
        return;
    m_lost = true;
    m_mode.reset();
    // Stop listening at once: Qt's notifier would otherwise spin on the dead descriptor. The
    // port then counts as closed, so that the next open (a click, a command, the reconnect)
    // opens it again.
    releasePort(false);
    m_active = false;
    emit deviceLost(m_path);
}
