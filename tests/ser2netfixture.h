#pragma once

// ser2net, as a lab shares an instrument on the network, in front of a simulated instrument's
// port: a configuration file of the test's own, an RFC 2217 port and a raw TCP port on free
// ports of 127.0.0.1. The server opens the device by the name it is given (a link the
// simulator keeps across a replug) each time a client connects.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

class Ser2net
{
public:
    Ser2net(const QString &device, const QString &dir)
        : m_device(device), m_config(dir + QStringLiteral("/ser2net.yaml"))
    {
        m_rfc2217Port = freePort();
        m_rawPort = freePort();
    }
    ~Ser2net() { stop(); }
    Ser2net(const Ser2net &) = delete;
    Ser2net &operator=(const Ser2net &) = delete;

    QString url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_rfc2217Port); }
    QString rawUrl() const { return QStringLiteral("socket://127.0.0.1:%1").arg(m_rawPort); }
    quint16 rfc2217Port() const { return m_rfc2217Port; }
    quint16 rawPort() const { return m_rawPort; }
    QString errorString() const { return m_error; }

    // Writes the configuration and starts the server; true once both ports listen.
    bool start()
    {
        const QString program = QStandardPaths::findExecutable(
            QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (program.isEmpty()) {
            m_error = QStringLiteral("ser2net is not installed (scripts/deps.sh ser2net)");
            return false;
        }
        QFile config(m_config);
        if (!config.open(QIODevice::WriteOnly)) {
            m_error = config.errorString();
            return false;
        }
        // One client a port, a second one refused; the line as the instrument's.
        config.write(QStringLiteral("connection: &shared\n"
                                    "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                                    "  connector: serialdev,%3,115200n81,local\n"
                                    "  options:\n"
                                    "    kickolduser: false\n"
                                    "connection: &raw\n"
                                    "  accepter: tcp,127.0.0.1,%2\n"
                                    "  connector: serialdev,%3,115200n81,local\n"
                                    "  options:\n"
                                    "    kickolduser: false\n")
                         .arg(m_rfc2217Port)
                         .arg(m_rawPort)
                         .arg(m_device)
                         .toUtf8());
        config.close();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // -n: in the foreground; -u: no UUCP lock files in /var/lock.
        m_process->start(program,
                         {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"),
                          m_config, QStringLiteral("-P"), m_config + QStringLiteral(".pid")});
        if (!m_process->waitForStarted()) {
            m_error = m_process->errorString();
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (listening(m_rfc2217Port) && listening(m_rawPort))
                return true;
            if (m_process->state() == QProcess::NotRunning)
                break;
            QTest::qWait(10);
        }
        m_error = QStringLiteral("ser2net did not listen: ") +
                  QString::fromLocal8Bit(m_process->readAll());
        return false;
    }

    // The server goes away, as a rack computer that is switched off: its clients' connections
    // close.
    void stop()
    {
        if (!m_process)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished();
        }
        m_process.reset();
    }

    static quint16 freePort()
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0))
            qFatal("no free port on 127.0.0.1");
        return server.serverPort();
    }

private:
    // Whether someone listens on the port, as the system's socket table says. Connecting would
    // make the server open its device, and taking the port for a moment to see whether it is
    // free could make the server's own bind fail (it then never listened).
    static bool listening(quint16 port)
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray local =
            ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // "sl local_address rem_address st ...": 0A is LISTEN.
            if (fields.size() > 3 && fields[1].endsWith(local) && fields[3] == "0A")
                return true;
        }
        return false;
    }

    QString m_device;
    QString m_config;
    quint16 m_rfc2217Port = 0;
    quint16 m_rawPort = 0;
    QString m_error;
    std::unique_ptr<QProcess> m_process;
};
