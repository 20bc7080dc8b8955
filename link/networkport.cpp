#include "networkport.h"

#include "socketclose.h"
#include "waits.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QSignalBlocker>
#include <QTcpSocket>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {
// Pieces of a long write: the progress shows between them, an interrupt is seen, and a
// deadline leaves at most one piece in Qt's buffer.
constexpr qsizetype kWritePiece = 4096;
constexpr qint64 kReadBuffer = 64 * 1024;
constexpr qint64 kLeastReplyAllowance = 20;
constexpr qint64 kMostReplyAllowance = 250;
// Longer than the window's wait between two looks for a lost port.
constexpr int kAheadKept = 4 * waits::kReconnectPoll;

QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'g', 3) + QStringLiteral(" s");
}

struct Lookup
{
    QList<QHostAddress> addresses;
    QString problem;
};

// The addresses of `host` within `ms`: a name service that does not answer must not hold the
// program, so the lookup runs beside it and is left to finish alone when it takes too long.
Lookup lookUp(const QString &host, qint64 ms)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return {{literal}, QString()};
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        QList<QHostAddress> addresses;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, host] {
        const QHostInfo info = QHostInfo::fromName(host);
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (info.error() == QHostInfo::NoError)
            shared->addresses = info.addresses();
        shared->finished = true;
        shared->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done.wait_for(lock, std::chrono::milliseconds(qMax<qint64>(ms, 0)),
                               [&] { return shared->finished; }))
        return {{},
                QStringLiteral("the name service did not answer for %1 within %2")
                    .arg(host, seconds(ms))};
    if (shared->addresses.isEmpty())
        return {{}, QStringLiteral("unknown host %1").arg(host)};
    return {shared->addresses, QString()};
}

// How long a read after a write waits for the first byte of an answer, beyond the caller's own
// wait: a few round trips, as the open's negotiation measured one, and never long.
int replyAllowance(qint64 roundTripMs)
{
    return int(qBound<qint64>(kLeastReplyAllowance, 4 * roundTripMs + kLeastReplyAllowance,
                              kMostReplyAllowance));
}

QString connectFailure(const QTcpSocket &socket, qint64 timeoutMs)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("no connection within %1").arg(seconds(timeoutMs));
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("unknown host");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("network unreachable: ") + socket.errorString();
    default:
        return socket.errorString();
    }
}

quint8 parityCode(QSerialPort::Parity parity)
{
    switch (parity) {
    case QSerialPort::OddParity:
        return rfc2217::kParityOdd;
    case QSerialPort::EvenParity:
        return rfc2217::kParityEven;
    case QSerialPort::MarkParity:
        return rfc2217::kParityMark;
    case QSerialPort::SpaceParity:
        return rfc2217::kParitySpace;
    default:
        return rfc2217::kParityNone;
    }
}

rfc2217::LineSettings lineSettings(const PortDevice::Line &line)
{
    rfc2217::LineSettings s;
    s.baudRate = line.baudRate;
    s.dataBits = quint8(line.dataBits);
    s.parity = parityCode(line.parity);
    s.stopBits = line.stopBits == QSerialPort::TwoStop          ? rfc2217::kStopTwo
                 : line.stopBits == QSerialPort::OneAndHalfStop ? rfc2217::kStopOneAndHalf
                                                                : rfc2217::kStopOne;
    return s;
}
} // namespace

NetworkPort::NetworkPort(QObject *parent)
    : PortDevice(parent), m_socket(new QTcpSocket(this)), m_aheadExpiry(new QTimer(this))
{
    // Bounded, so that input nobody reads stays with the server (TCP holds it back) instead
    // of filling memory.
    m_socket->setReadBufferSize(kReadBuffer);
    // A connection begun ahead holds the server's port against every other client: when no
    // open takes it (the watch ended), it goes.
    m_aheadExpiry->setSingleShot(true);
    m_aheadExpiry->setInterval(kAheadKept);
    connect(m_socket, &QTcpSocket::connected, m_aheadExpiry, qOverload<>(&QTimer::start));
    connect(m_aheadExpiry, &QTimer::timeout, this, [this] {
        if (m_open || m_ahead.isEmpty())
            return;
        m_ahead.clear();
        const QSignalBlocker blocker(m_socket);
        m_socket->abort();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        if (m_open)
            emit readyRead();
    });
    connect(m_socket, &QTcpSocket::stateChanged, this, &NetworkPort::onStateChanged);
}

void NetworkPort::onStateChanged()
{
    // Told by the event loop: the server closed the connection or the network dropped it.
    if (!m_open || m_socket->state() == QAbstractSocket::ConnectedState)
        return;
    m_lossReason = QStringLiteral("the connection closed: ") + m_socket->errorString();
    emit lost();
}

PortFailure NetworkPort::serverClosed() const
{
    // ser2net says why before it closes: "Port already in use" for a second client, "Device
    // open failure: ..." when its device is missing.
    const QString said = QString::fromLatin1(m_said + m_client.stale()).simplified();
    if (said.contains(QLatin1String("in use"), Qt::CaseInsensitive))
        return {
            PortError::Busy,
            QStringLiteral("busy: the server serves another client (it said \"%1\")").arg(said)};
    if (!said.isEmpty())
        return {PortError::Other,
                QStringLiteral("the server closed the connection: \"%1\"").arg(said.left(200))};
    return {PortError::Other, QStringLiteral("the server closed the connection")};
}

bool NetworkPort::pump(int waitMs)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0)
        return false;
    {
        // Reads and their signals happen here, not in a slot that runs inside them.
        const QSignalBlocker blocker(m_socket);
        if (m_socket->state() == QAbstractSocket::ConnectedState) {
            m_socket->waitForReadyRead(waitMs);
            while (m_socket->state() == QAbstractSocket::ConnectedState &&
                   m_socket->waitForReadyRead(0)) {
            }
        }
    }
    const QByteArray wire = m_socket->readAll();
    if (!wire.isEmpty()) {
        QByteArray replies;
        if (m_name.kind == NetworkPortName::Rfc2217) {
            QByteArray data;
            m_client.feed(wire, data, replies);
            m_input += data;
            if (m_opening)
                m_said += data;
        } else {
            m_input += wire;
            if (m_opening)
                m_said += wire;
        }
        if (!replies.isEmpty() && m_socket->state() == QAbstractSocket::ConnectedState) {
            const QSignalBlocker blocker(m_socket);
            m_socket->write(replies);
            m_socket->flush();
        }
    }
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool NetworkPort::flush(const QDeadlineTimer &deadline)
{
    const QSignalBlocker blocker(m_socket);
    while (m_socket->bytesToWrite() > 0 && m_socket->state() == QAbstractSocket::ConnectedState) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            break;
        m_socket->waitForBytesWritten(
            int(qMin<qint64>(left < 0 ? waits::kWriteSlice : left, waits::kWriteSlice)));
    }
    return m_socket->bytesToWrite() == 0;
}

PortFailure NetworkPort::negotiate(const QDeadlineTimer &deadline, const Line &line)
{
    // The server opens the negotiation (ser2net does at once). Bytes of the client's own sent
    // to a raw port would reach the instrument as the start of its next command line, so
    // nothing is sent before the server has shown that it speaks Telnet.
    while (!m_client.negotiating()) {
        if (!m_said.isEmpty())
            return {PortError::Other,
                    QStringLiteral("the server sent data before any Telnet negotiation: a raw "
                                   "TCP port? (socket://%1:%2)")
                        .arg(m_name.host)
                        .arg(m_name.port)};
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return {PortError::Other,
                    QStringLiteral("no Telnet negotiation from the server within %1: a raw TCP "
                                   "port? (socket://%2:%3)")
                        .arg(seconds(m_name.timeoutMs), m_name.host)
                        .arg(m_name.port)};
        if (!pump(int(qMin<qint64>(left, waits::kWriteSlice))))
            return serverClosed();
    }
    {
        const QSignalBlocker blocker(m_socket);
        m_socket->write(m_client.start());
    }
    bool configuring = false;
    QElapsedTimer roundTrip;
    while (!m_client.configured()) {
        if (!configuring && m_client.comPortAgreed()) {
            configuring = true;
            roundTrip.start();
            const QSignalBlocker blocker(m_socket);
            m_socket->write(m_client.configure(lineSettings(line)));
        }
        if (m_client.comPortRefused())
            return {PortError::Other,
                    QStringLiteral("the server does not share a serial port with RFC 2217 there "
                                   "(socket://%1:%2 reaches a raw TCP port)")
                        .arg(m_name.host)
                        .arg(m_name.port)};
        flush(deadline);
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return {PortError::Other,
                    QStringLiteral("no RFC 2217 answer within %1 (is the server's port a "
                                   "telnet(rfc2217) one?)")
                        .arg(seconds(m_name.timeoutMs))};
        if (!pump(int(qMin<qint64>(left, waits::kWriteSlice))))
            return serverClosed();
    }
    m_replyAllowanceMs = replyAllowance(roundTrip.elapsed());
    const qint32 rate = m_client.confirmedBaudRate();
    if (rate != 0 && rate != line.baudRate)
        return {PortError::Other,
                QStringLiteral("the server set %1 baud, not %2").arg(rate).arg(line.baudRate)};
    return {};
}

PortFailure NetworkPort::open(const QString &path, const Line &line)
{
    if (m_open)
        return {};
    m_name = parseNetworkPortName(path);
    m_client = rfc2217::Client();
    m_input.clear();
    m_said.clear();
    m_lossReason.clear();
    m_unconfirmed = 0;
    m_writtenSinceOpen = 0;
    m_firstWrite.invalidate();
    const QDeadlineTimer deadline(m_name.timeoutMs);
    // A connection begun ahead for this name is taken as it stands.
    const bool ahead = m_ahead == path && m_socket->state() == QAbstractSocket::ConnectedState;
    m_ahead.clear();
    m_aheadExpiry->stop();
    const Lookup lookup = ahead ? Lookup{{m_socket->peerAddress()}, QString()}
                                : lookUp(m_name.host, m_name.timeoutMs);
    if (!lookup.problem.isEmpty())
        return {PortError::NoConnection, lookup.problem};
    PortFailure failure;
    bool connected = ahead;
    for (const QHostAddress &address : lookup.addresses) {
        if (connected)
            break;
        const QSignalBlocker blocker(m_socket);
        m_socket->abort();
        m_socket->connectToHost(address, m_name.port);
        const qint64 left = deadline.remainingTime();
        if (left != 0 && m_socket->waitForConnected(int(left))) {
            connected = true;
            break;
        }
        // A name with addresses of both kinds: the first refusal is the one to tell.
        if (!failure.failed() || m_socket->error() != QAbstractSocket::ConnectionRefusedError)
            failure = {PortError::NoConnection, connectFailure(*m_socket, m_name.timeoutMs)};
        if (deadline.hasExpired())
            break;
    }
    if (!connected) {
        const QSignalBlocker blocker(m_socket);
        m_socket->abort();
        return failure;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_replyAllowanceMs =
        replyAllowance(m_name.timeoutMs - qMax<qint64>(deadline.remainingTime(), 0));
    m_replyAwaited = false;
    m_opening = true;
    if (m_name.kind == NetworkPortName::Rfc2217) {
        failure = negotiate(deadline, line);
    } else if (!pump(0)) {
        // A raw port has no purge: what waits now is dropped, unless the server said why it
        // closes the connection.
        failure = serverClosed();
    }
    m_opening = false;
    if (failure.failed()) {
        dropConnection();
        return failure;
    }
    if (m_name.kind == NetworkPortName::Raw)
        m_input.clear();
    m_open = true;
    if (!m_input.isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (m_open && !m_input.isEmpty())
                emit readyRead();
        });
    return {};
}

bool NetworkPort::connectAhead(const QString &path)
{
    if (m_open)
        return true;
    if (m_ahead == path) {
        const QAbstractSocket::SocketState state = m_socket->state();
        if (state == QAbstractSocket::ConnectedState)
            return true;
        if (state != QAbstractSocket::UnconnectedState &&
            !m_aheadSince.hasExpired(parseNetworkPortName(path).timeoutMs))
            return false;
    }
    const NetworkPortName name = parseNetworkPortName(path);
    m_ahead = path;
    m_aheadSince.start();
    const QSignalBlocker blocker(m_socket);
    m_socket->abort();
    // The event loop carries the lookup and the connection; nothing waits here.
    m_socket->connectToHost(name.host, name.port);
    return false;
}

void NetworkPort::setLine(const Line &line)
{
    if (!m_open || m_name.kind != NetworkPortName::Rfc2217)
        return;
    const QSignalBlocker blocker(m_socket);
    m_socket->write(m_client.settingsOnly(lineSettings(line)));
    flush(QDeadlineTimer(waits::kWriteSlack));
}

void NetworkPort::dropConnection()
{
    m_open = false;
    const QSignalBlocker blocker(m_socket);
    m_socket->abort();
}

void NetworkPort::close(bool drain, const std::function<qint64(qint64 queued)> &deadlineMs)
{
    if (!m_open)
        return;
    if (drain) {
        // ser2net drops what it has not yet passed on to the device when the connection ends
        // (measured: a device taking 11.5 kB/s got 4.3 of 6 kB written just before a close),
        // and its answer to a question tells only that it has read what came before (it
        // buffers several kB of its own). So the close waits, as a local port's does for its
        // driver, until the device has had the line's time for every byte of the connection.
        const qint64 written = m_unconfirmed + m_socket->bytesToWrite();
        const QDeadlineTimer deadline(deadlineMs(written));
        if (m_name.kind == NetworkPortName::Rfc2217) {
            bool lost = false;
            if (written > 0)
                waitTaken(qMax<qint64>(deadline.remainingTime(), 0), lost);
        } else {
            flush(deadline);
        }
        const qint64 settle =
            m_firstWrite.isValid() ? deadlineMs(m_writtenSinceOpen) - m_firstWrite.elapsed() : 0;
        const QDeadlineTimer settled(qMax<qint64>(0, settle));
        while (
            !settled.hasExpired() &&
            pump(int(qMin<qint64>(qMax<qint64>(settled.remainingTime(), 0), waits::kWriteSlice))))
            m_input.clear();
        // Then sending ends, and the server closes its side: a script's next command finds
        // the port free. Input left unread at a close would make the system reset the
        // connection instead.
        const QDeadlineTimer closed(deadlineMs(0));
        if (m_socket->state() == QAbstractSocket::ConnectedState &&
            socketclose::shutdownSending(m_socket->socketDescriptor())) {
            while (pump(int(qMin<qint64>(qMax<qint64>(closed.remainingTime(), 0),
                                         waits::kWriteSlice))) &&
                   !closed.hasExpired())
                m_input.clear();
        }
    }
    pump(0);
    m_input.clear();
    m_open = false;
    m_ahead.clear();
    const QSignalBlocker blocker(m_socket);
    m_socket->disconnectFromHost();
    m_socket->abort();
}

qint64 NetworkPort::write(const QByteArray &bytes, qint64 deadlineMs,
                          const std::function<void(qint64 sent)> &progress, bool &lost,
                          const std::atomic<bool> *stop, bool &stopped)
{
    const QDeadlineTimer deadline(deadlineMs);
    m_replyAwaited = true;
    // A connection the server closed since the last look takes no more bytes.
    if (!pump(0)) {
        lost = true;
        m_lossReason = serverClosed().words;
        return 0;
    }
    const bool escaped = m_name.kind == NetworkPortName::Rfc2217;
    qint64 sent = 0;
    while (sent < bytes.size()) {
        if (stop && stop->load()) {
            stopped = true;
            break;
        }
        const QByteArray piece = bytes.mid(sent, kWritePiece);
        const QByteArray wire = escaped ? rfc2217::escape(piece) : piece;
        {
            const QSignalBlocker blocker(m_socket);
            m_socket->write(wire);
        }
        while (!flush(QDeadlineTimer(
            qMin<qint64>(waits::kWriteSlice, qMax<qint64>(deadline.remainingTime(), 0))))) {
            if (m_socket->state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
                break;
            if (progress)
                progress(sent);
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            lost = true;
            m_lossReason = QStringLiteral("the connection closed: ") + m_socket->errorString();
            break;
        }
        if (m_socket->bytesToWrite() > 0) {
            // The server stopped taking bytes: what Qt still holds of the piece would leave
            // later, after the program has moved on, so the connection ends here.
            const qint64 carried =
                rfc2217::dataBytesCarried(piece, wire.size() - m_socket->bytesToWrite());
            sent += carried;
            lost = true;
            m_lossReason = QStringLiteral("the server stopped taking bytes");
            dropConnection();
            break;
        }
        sent += piece.size();
        if (progress)
            progress(sent);
    }
    // Input that came in meanwhile waits in Qt's buffer, where no new signal tells of it.
    if (m_open && m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this] {
            if (m_open)
                emit readyRead();
        });
    m_unconfirmed += sent;
    m_writtenSinceOpen += sent;
    if (!m_firstWrite.isValid())
        m_firstWrite.start();
    return sent;
}

QString NetworkPort::waitTaken(qint64 deadlineMs, bool &lost)
{
    if (!m_open)
        return QString();
    const QDeadlineTimer deadline(deadlineMs);
    // A raw stream has no question to ask: a closed connection is all it can tell.
    if (m_name.kind == NetworkPortName::Rfc2217) {
        {
            const QSignalBlocker blocker(m_socket);
            m_socket->write(m_client.mark());
        }
        while (pump(0) && !m_client.marksAnswered() && !deadline.hasExpired()) {
            flush(deadline);
            pump(int(qMin<qint64>(qMax<qint64>(deadline.remainingTime(), 0), waits::kWriteSlice)));
        }
    }
    if (!m_input.isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (m_open && !m_input.isEmpty())
                emit readyRead();
        });
    if (!pump(0)) {
        lost = true;
        m_lossReason = serverClosed().words;
        return m_lossReason;
    }
    // As a local port's write that the device stopped taking: the rest still waits somewhere
    // on the way.
    if (m_name.kind == NetworkPortName::Rfc2217 && m_client.marksAnswered())
        m_unconfirmed = 0;
    if (m_name.kind == NetworkPortName::Rfc2217 && !m_client.marksAnswered())
        return QStringLiteral("the server did not take everything in within %1")
            .arg(seconds(deadlineMs));
    return QString();
}

void NetworkPort::read(QByteArray &data, bool &lost)
{
    if (!m_open)
        return;
    // The caller's wait after a write was meant for the instrument; over the network its
    // answer also travels both ways, so the first read after a write gives it that long more.
    bool alive = pump(0);
    if (alive && m_input.isEmpty() && m_replyAwaited)
        alive = pump(m_replyAllowanceMs);
    m_replyAwaited = false;
    data += m_input;
    m_input.clear();
    if (!alive) {
        lost = true;
        m_lossReason = serverClosed().words;
    }
}

bool NetworkPort::inputWaiting(bool &lost)
{
    if (!m_open)
        return false;
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        lost = true;
    return !m_input.isEmpty() || m_socket->bytesAvailable() > 0;
}
