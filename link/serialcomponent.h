#pragma once

#include "instrumentmode.h"
#include "portdevice.h"
#include "portkinds.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <array>
#include <atomic>
#include <functional>

// Reasons of the status event, with the values the handler receives.
enum THookSerialReason
{
    HR_SerialClose = 0,
    HR_Connect = 1,
    HR_ReadCount = 4,
    HR_WriteCount = 5,
    HR_Wait = 6,
};

// The serial port of the instrument: blocking writes and non-blocking reads on the GUI thread,
// a receive event when input waits, and status reports for every open, close, read and write.
// The port is a local device or one shared on the network (rfc2217://HOST:PORT,
// socket://HOST:PORT), of a kind in portKinds(); its callers do not know which.
class SerialComponent : public QObject
{
    Q_OBJECT

public:
    explicit SerialComponent(QObject *parent = nullptr);
    ~SerialComponent() override;

    // The port name used by the next open ("COM1" at start).
    QString Device = QStringLiteral("COM1");
    // Called inside writeBytes() after each piece the port takes and every 25 ms while it waits
    // for room, with the buffer being written and how much of it the port has taken so far.
    // It must not touch the port.
    std::function<void(const QByteArray &bytes, qint64 sent)> writeProgress;
    // While set and true, writeBytes() stops at the next piece and returns what went so far
    // (set from a signal handler: a write must not outlive an interrupt by its deadline).
    const std::atomic<bool> *stopFlag = nullptr;

    void setLineParams(qint32 baudRate, QSerialPort::DataBits dataBits, QSerialPort::Parity parity,
                       QSerialPort::StopBits stopBits);

    // No effect when open. Throws HandlerError("Exception", "Could not open device <path>");
    // openFailure() then says why.
    void open();
    // Why the last open failed, in words for the operator ("no such device", "busy: another
    // program holds it", ...); empty after a successful open.
    QString openFailure() const { return m_openFailure.words; }
    // The same, for the program to tell one cause from another.
    PortError openError() const { return m_openFailure.error; }
    // Why the last open or write did not get its bytes out; empty when they all went.
    QString lastFailure() const { return m_lastFailure; }
    // Why the last write stopped short ("the device stopped reading", ...); empty when whole.
    QString writeStopReason() const { return m_writeStopReason; }
    // No effect when closed. Lets queued output go out, drops unread input.
    void close();
    bool Active() const { return m_active; }
    QString devicePath() const { return m_path; }
    // Whether the port at `path` (a device path or a network port's name) may be back after a
    // loss: the device node is there again, or a connection to the server stands. Never waits.
    bool portMayBeBack(const QString &path);

    // Write the bytes unchanged. Nothing happens on a closed port. Returns the bytes sent.
    qint64 writeText(const QByteArray &text);
    // The same, returning the number of bytes actually sent (0 on a closed port). The write
    // gives up once the line's time for the bytes and 100 ms have passed, or extraMs more.
    qint64 writeBytes(const QByteArray &bytes, qint64 extraMs = 0);
    // After a write of `bytes`: waits, for at most the time the line needs for them, until the
    // server in front of a network port has read them (it reads as its device takes bytes, a
    // few kB ahead); a local port's write has already waited for its driver. False, with
    // lastFailure() saying why, when the port went away meanwhile or the server did not read
    // them all in that time.
    bool waitTaken(qint64 bytes);
    // Every byte received and not yet handed out; never waits. Throws on a closed port.
    QByteArray readData();
    // Bytes that a question of the program's read but did not take as its answer (what a
    // printing program wrote meanwhile, stale output drained before a command) go on to whoever
    // shows the instrument's output, in the order they came; where nobody does (the command
    // line), they are dropped.
    void setUnaskedReceiver(std::function<void(const QByteArray &bytes)> receiver)
    {
        m_unasked = std::move(receiver);
    }
    void passUnasked(const QByteArray &bytes)
    {
        if (m_unasked && !bytes.isEmpty())
            m_unasked(bytes);
    }
    // Where the instrument is, as far as what went out and came back since the port opened
    // tells: every byte written and read passes the tracker, whoever wrote or read it.
    InstrumentMode mode() const { return m_mode.mode(); }
    // While held, the receive event waits: the work that runs reads its replies itself, and the
    // window's paint passes in between (where the system runs timers too) must not take them.
    void holdReceiveEvents(bool held) { m_receiveHeld = held; }
    // A query was answered as only the command loop answers.
    void commandLoopAnswered();
    // The instrument is somewhere else than the tracker had it (a reboot a tool saw that the
    // tracker did not): the next command asks.
    void forgetMode() { m_mode.reset(); }

signals:
    void rxData();
    // An open port is about to close: the last chance to read what it holds.
    void closing();
    void status(int reason, const QString &value);
    void deviceLost(const QString &path);
    void writeIncomplete(qint64 sent, qint64 asked);
    // What went out or came back moved the instrument to another place (its command loop,
    // MicroPython's prompt, code running, ...).
    void modeChanged(InstrumentMode mode);

private:
    void onDeviceReadyRead();
    // Where the system tells of no arrival (PortDevice::inputPollMs()): asks, and emits rxData.
    void pollInput();
    void markLost();
    void noteModeFrom(InstrumentMode before);
    // Why the port went away, as its device tells.
    QString lossReason() const;
    void releasePort(bool drainOutput);
    qint64 writeDeadlineMs(qint64 bytes) const;
    // The device of `kind`, made at its first use. Each kind keeps its own, so that what one
    // holds between opens (a network connection begun ahead) waits for the next open by name.
    PortDevice *deviceFor(const PortKind &kind);

    std::array<PortDevice *, PortKind::Count> m_devices{};
    // The one the port in use goes through.
    PortDevice *m_port = nullptr;
    QTimer *m_inputPoll;
    QString m_path;
    PortFailure m_openFailure;
    QString m_lastFailure;
    QString m_writeStopReason;
    ModeTracker m_mode;
    std::function<void(const QByteArray &)> m_unasked;
    bool m_active = false;
    bool m_lost = false;
    bool m_closing = false;
    bool m_receiveHeld = false;
    PortDevice::Line m_line;
};
