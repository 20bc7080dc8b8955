/*
 * Runs one port at a time through a PortDevice chosen by the kind of path, and turns what it
 * reports into signals, failure texts and the tracked instrument mode. open() selects m_port, and
 * reading, writing and polling then go through it. Whichever of them notices that the device is
 * gone calls markLost(), which releases the port without draining; close() drains it first.
 * m_active and m_lost decide which calls still act.
 */
#include "serialcomponent.h"

#include "conversions.h"
#include "portnames.h"
#include "waits.h"

#include <QCoreApplication>
#include <QTimer>

SerialComponent::SerialComponent(QObject *parent) : QObject(parent), m_inputPoll(new QTimer(this))
{
    connect(m_inputPoll, &QTimer::timeout, this, &SerialComponent::pollInput);
}

PortDevice *SerialComponent::deviceFor(const PortKind &kind)
{
    // A reference to the map's slot, so the assignment below stores the new device. Each kind's
    // device is made once and reused, which also keeps its signals from being connected twice.
    PortDevice *&device = m_devices[kind.id];
    if (device)
        return device;
    device = kind.makeDevice(this);
    // Devices of other kinds stay connected after a switch; only the current one may speak for the
    // port.
    connect(device, &PortDevice::readyRead, this, [this, device] {
        if (device == m_port)
            onDeviceReadyRead();
    });
    connect(device, &PortDevice::lost, this, [this, device] {
        if (device == m_port && m_active && !m_lost)
            markLost();
    });
    return device;
}

SerialComponent::~SerialComponent()
{
    // Does not go through close(), so no queued events are dispatched and no signals are emitted
    // from an object being destroyed.
    if (m_active && !m_lost)
        releasePort(true);
}

void SerialComponent::setLineParams(qint32 baudRate, QSerialPort::DataBits dataBits,
                                    QSerialPort::Parity parity, QSerialPort::StopBits stopBits)
{
    // Kept while the port is closed too, since open() hands m_line to the device.
    m_line = {baudRate, dataBits, parity, stopBits};
    if (m_active && !m_lost)
        m_port->setLine(m_line);
}

void SerialComponent::open()
{
    // An open port stays as it is even if Device has changed since; to switch ports, close()
    // first.
    if (m_active)
        return;
    m_mode.reset();
    const QString path = resolvePortPath(Device);
    m_port = deviceFor(portKindOf(path));
    const PortFailure failure = m_port->open(path, m_line);
    if (failure.failed()) {
        // Stored before the throw, because the exception names only the path and not the reason.
        m_openFailure = failure;
        m_lastFailure = failure.words;
        throw HandlerError(QStringLiteral("Exception"),
                           QStringLiteral("Could not open device ") + path);
    }
    // Device may be changed while the port is open; later signals name the path that was really
    // opened.
    m_path = path;
    m_openFailure = {};
    m_lastFailure.clear();
    m_lost = false;
    emit status(HR_Connect, path);
    m_active = true;
    // Devices that give no positive interval are not polled and announce input through readyRead
    // alone.
    if (const int poll = m_port->inputPollMs(); poll > 0) {
        m_inputPoll->setInterval(poll);
        m_inputPoll->start();
    }
}

bool SerialComponent::portMayBeBack(const QString &path)
{
    const PortKind &kind = portKindOf(path);
    return kind.mayBeBack(path, *deviceFor(kind));
}

void SerialComponent::close()
{
    // The event dispatch below can run a slot that calls close() again; m_closing turns that call
    // away.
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
    // Stopped first, so that no tick asks a port that is being closed. The deadline goes along as
    // a function because only the device knows how much is still queued.
    m_inputPoll->stop();
    m_port->close(drainOutput, [this](qint64 queued) { return writeDeadlineMs(queued); });
}

qint64 SerialComponent::writeDeadlineMs(qint64 bytes) const
{
    // The slack plus the time the line needs for the bytes: 10 bits per byte with 8N1.
    const qint32 baud = m_line.baudRate > 0 ? m_line.baudRate : 115200;
    // Rounded up to whole milliseconds: 1000 bytes at 115200 baud take 86.8 ms and count as 87. A
    // rate of 0 or less was replaced above, so the division is defined.
    return waits::kWriteSlack + (bytes * 10 * 1000 + baud - 1) / baud;
}

qint64 SerialComponent::writeText(const QByteArray &text)
{
    return writeBytes(text);
}

qint64 SerialComponent::writeBytes(const QByteArray &bytes, qint64 extraMs)
{
    // A port that is not open yields 0 and a reason here, where readData() may throw.
    if (!m_active || m_lost) {
        m_lastFailure = m_lost ? lossReason() : QStringLiteral("the port is not open");
        m_writeStopReason = m_lastFailure;
        return 0;
    }
    bool lost = false;
    bool stopped = false;
    std::function<void(qint64)> progress;
    if (writeProgress)
        progress = [this, &bytes](qint64 sent) { writeProgress(bytes, sent); };
    const qint64 sent = m_port->write(bytes, writeDeadlineMs(bytes.size()) + extraMs, progress,
                                      lost, stopFlag, stopped);
    // Comes before the failure text below, which tests m_lost first: a loss outranks an
    // interruption, and with neither the device is said to have stopped reading.
    if (lost)
        markLost();
    const InstrumentMode before = m_mode.mode();
    // The mode follows only what went out; after a partial write the unsent tail must not count as
    // received by the instrument.
    m_mode.sent(sent == bytes.size() ? bytes : bytes.left(sent));
    noteModeFrom(before);
    emit status(HR_WriteCount, QString::number(sent));
    if (sent < bytes.size()) {
        m_writeStopReason = m_lost    ? lossReason()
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

bool SerialComponent::waitTaken(qint64 bytes)
{
    if (!m_active || m_lost)
        return false;
    bool lost = false;
    const QString failure = m_port->waitTaken(writeDeadlineMs(bytes), lost);
    if (lost)
        markLost();
    // Success leaves the texts of an earlier failure untouched.
    if (!failure.isEmpty()) {
        m_lastFailure = failure;
        m_writeStopReason = failure;
    }
    return failure.isEmpty();
}

QByteArray SerialComponent::readData()
{
    // The device went away since the last open: what it sent is gone, there is nothing to
    // read, and the caller's bytes may well have reached it before it went.
    if (!m_active && m_lost)
        return QByteArray();
    // Reached when the port was never opened or was closed by close(); a loss leaves m_lost set
    // and has returned above.
    if (!m_active)
        throw HandlerError(QStringLiteral("Exception"),
                           QStringLiteral("ComPort error: can not read from a closed port."));
    if (m_lost)
        return QByteArray();
    QByteArray data;
    bool lost = false;
    // Bytes that came in before a loss was noticed are still tracked and returned.
    m_port->read(data, lost);
    if (lost)
        markLost();
    if (!data.isEmpty()) {
        const InstrumentMode before = m_mode.mode();
        m_mode.received(data);
        noteModeFrom(before);
        emit status(HR_ReadCount, QString::number(data.size()));
    }
    return data;
}

void SerialComponent::pollInput()
{
    if (!m_active || m_lost || m_receiveHeld)
        return;
    bool lost = false;
    // Only announces input; fetching it is left to readData().
    const bool waiting = m_port->inputWaiting(lost);
    if (lost)
        markLost();
    else if (waiting)
        emit rxData();
}

void SerialComponent::onDeviceReadyRead()
{
    if (m_active && !m_lost)
        emit rxData();
}

QString SerialComponent::lossReason() const
{
    const QString why = m_port->lossReason();
    return why.isEmpty() ? QStringLiteral("the device went away") : why;
}

void SerialComponent::commandLoopAnswered()
{
    const InstrumentMode before = m_mode.mode();
    m_mode.commandLoopAnswered();
    noteModeFrom(before);
}

void SerialComponent::noteModeFrom(InstrumentMode before)
{
    if (m_mode.mode() != before)
        emit modeChanged(m_mode.mode());
}

void SerialComponent::markLost()
{
    if (m_lost)
        return;
    // Set before the release, so that a lost signal sent by the device while it closes is ignored.
    m_lost = true;
    m_mode.reset();
    // Stop listening at once: Qt's notifier would otherwise spin on the dead descriptor. The
    // port then counts as closed, so that the next open (a click, a command, the reconnect)
    // opens it again.
    releasePort(false);
    m_active = false;
    // Emitted last: with m_active already false, a slot may call open() at once, which would
    // otherwise return without doing anything.
    emit deviceLost(m_path);
}
