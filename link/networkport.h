#pragma once

#include "networkname.h"
#include "portdevice.h"
#include "rfc2217.h"

#include <QElapsedTimer>

class QTcpSocket;

// A serial port another computer shares on the network (ser2net): rfc2217://HOST:PORT with
// its line set through Telnet's COM-PORT option, or socket://HOST:PORT, a raw byte stream.
// Every wait is bounded and blocks without an event loop, as the local port's do.
class NetworkPort : public PortDevice
{
    Q_OBJECT

public:
    explicit NetworkPort(QObject *parent = nullptr);

    PortFailure open(const QString &path, const Line &line) override;
    bool isOpen() const override { return m_open; }
    void setLine(const Line &line) override;
    void close(bool drain, const std::function<qint64(qint64 queued)> &deadlineMs) override;
    qint64 write(const QByteArray &bytes, qint64 deadlineMs,
                 const std::function<void(qint64 sent)> &progress, bool &lost,
                 const std::atomic<bool> *stop, bool &stopped) override;
    QString waitTaken(qint64 deadlineMs, bool &lost) override;
    void read(QByteArray &data, bool &lost) override;
    int inputPollMs() const override { return 0; }
    bool inputWaiting(bool &lost) override;
    QString lossReason() const override { return m_lossReason; }

    // Begins a connection to `path` without waiting, for the open that follows once the server
    // is back; true when it stands. A connection that has not come within the name's timeout
    // is begun again.
    bool connectAhead(const QString &path);

private:
    // Takes in what the socket holds, without waiting beyond `waitMs`; the instrument's bytes
    // go to m_input, the negotiation's answers out at once. False once the connection is gone.
    bool pump(int waitMs);
    // Hands queued bytes to the system within the deadline; false when some are still queued.
    bool flush(const class QDeadlineTimer &deadline);
    PortFailure negotiate(const QDeadlineTimer &deadline, const Line &line);
    // Why the server ended the connection, from what it said before it did.
    PortFailure serverClosed() const;
    void dropConnection();
    void onStateChanged();

    QTcpSocket *m_socket;
    NetworkPortName m_name;
    rfc2217::Client m_client;
    QByteArray m_input;
    QByteArray m_said; // the server's words while the connection opens (its refusal)
    QString m_lossReason;
    QString m_ahead; // the name connectAhead() connects to
    QElapsedTimer m_aheadSince;
    class QTimer *m_aheadExpiry;
    int m_replyAllowanceMs = 0;
    qint64 m_unconfirmed = 0; // bytes written since the server last said it passed all on
    qint64 m_writtenSinceOpen = 0;
    QElapsedTimer m_firstWrite;
    bool m_replyAwaited = false; // written since the last read
    bool m_open = false;
    bool m_opening = false;
};
