// Instruments shared on the network: the RFC 2217 client's side of the wire, and the program
// against ser2net in front of the simulated instrument, byte for byte as over the local port,
// with the faults a network adds.
#include "networkname.h"
#include "portnames.h"
#include "rfc2217.h"
#include "ser2netfixture.h"
#include "windowfixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

namespace {
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// What ser2net 4.3 says first on a telnet(rfc2217) port: WILL SGA, DO SGA, WILL ECHO, DONT
// ECHO, DO BINARY, WILL BINARY, DO COM-PORT.
const char *const kSer2netOpening = "fffb03 fffd03 fffb01 fffe01 fffd00 fffb00 fffd2c";

// The client's view of a server's bytes, fed in one piece or byte by byte.
struct Fed
{
    QByteArray data;
    QByteArray replies;
};

Fed feed(rfc2217::Client &client, const QByteArray &wire, bool byteByByte)
{
    Fed out;
    if (!byteByByte) {
        client.feed(wire, out.data, out.replies);
        return out;
    }
    for (const char c : wire)
        client.feed(&c, 1, out.data, out.replies);
    return out;
}

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run runVrt520(const SimFixture &fx, const QStringList &args, int timeoutMs = 30000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("VRT520_PORT_DIR"), fx.portDir());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(fx.dir());
    p.start(QStringLiteral(VRT520_EXE), args);
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.exitCode = -2;
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// A log with the port's name as PORT and the times as T, which differ from run to run.
QString comparable(QString log, const QString &port)
{
    static const QRegularExpression times(QStringLiteral("= [0-9.,]+ msec"));
    return log.replace(port, QStringLiteral("PORT")).replace(times, QStringLiteral("= T msec"));
}

// A waveform whose block holds every byte value, each next to each (the sample i * 257 is
// the bytes i, i), and long runs of 0xFF (the sample -1): the Telnet escape, its commands and
// the line's control characters all go as samples.
QByteArray hostileWaveform(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        const int v = (i / 256) % 2 == 0 ? (i % 256) * 257 : -1;
        text += QByteArray::number(v) + "\r\n";
    }
    return text;
}

// Holds a connection to the server, as another engineer's program would, once the server
// has taken it (its negotiation arrived).
bool holdConnection(QTcpSocket &socket, quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(3000) && socket.waitForReadyRead(3000);
}
} // namespace

class TstNetwork : public QObject
{
    Q_OBJECT

private slots:
    // The client's side of the wire.
    void escaping_data();
    void escaping();
    void decoding_data();
    void decoding();
    void lineSettingsAndPurge();
    void portNames_data();
    void portNames();
    // The command line against ser2net.
    void commands_data();
    void commands();
    void initRecordsTheUrl();
    void commandsOneAfterAnother();
    void faults_data();
    void faults();
    void blockCutMidway();
    // The window against ser2net.
    void windowOverTheNetwork();
    void windowLostAndReconnected();
};

void TstNetwork::escaping_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("plain") << QByteArray("set_clock 2 600 0 2095\n")
                           << QByteArray("set_clock 2 600 0 2095\n");
    QTest::newRow("one 0xFF") << hex("00 ff 01") << hex("00 ff ff 01");
    QTest::newRow("0xFF at the end") << hex("41 ff") << hex("41 ff ff");
    QTest::newRow("only 0xFF") << hex("ff ff ff") << hex("ff ff ff ff ff ff");
    QTest::newRow("Telnet's other commands pass")
        << hex("fa f0 fb fc fd fe 00 0d 0a 11 13") << hex("fa f0 fb fc fd fe 00 0d 0a 11 13");
    QTest::newRow("nothing") << QByteArray() << QByteArray();
}

void TstNetwork::escaping()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, wire);
    QCOMPARE(rfc2217::escape(data), wire);
    // A write cut anywhere counts only the bytes that went whole: half a doubled 0xFF is none.
    for (qsizetype cut = 0; cut <= wire.size(); ++cut) {
        const qsizetype carried = rfc2217::dataBytesCarried(data, cut);
        QVERIFY(rfc2217::escape(data.left(carried)).size() <= cut);
        QVERIFY(carried == data.size() || rfc2217::escape(data.left(carried + 1)).size() > cut);
    }
}

void TstNetwork::decoding_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("replies");
    QTest::newRow("plain") << QByteArray("SN0001\r\n") << QByteArray("SN0001\r\n") << QByteArray();
    QTest::newRow("doubled 0xFF") << hex("ff ff 41 ff ff") << hex("ff 41 ff") << QByteArray();
    // What the client asked for itself is agreed silently; the server's echo is declined.
    QTest::newRow("ser2net's opening") << hex(kSer2netOpening) << QByteArray() << hex("fffe01");
    QTest::newRow("options the client does not know")
        << hex("fffd18 fffb05") << QByteArray() << hex("fffc18 fffe05");
    QTest::newRow("a request repeated gets no answer")
        << hex("fffd00 fffd00 fffb03 fffb03") << QByteArray() << QByteArray();
    QTest::newRow("a notice between the bytes")
        << hex("61 fffa2c6b30fff0 62") << QByteArray("ab") << QByteArray();
    QTest::newRow("0xFF inside a notice")
        << hex("fffa2c6501c2ffff fff0 7a") << QByteArray("z") << QByteArray();
    QTest::newRow("no-operation and go-ahead")
        << hex("fff1 61 fff9") << QByteArray("a") << QByteArray();
    // RFC 854 sends a CR as CR NUL outside binary mode.
    QTest::newRow("CR NUL without binary") << hex("fffc00 0d00 41") << hex("0d 41") << QByteArray();
    QTest::newRow("CR NUL in binary") << hex("fffb00 0d00") << hex("0d00") << QByteArray();
    QTest::newRow("a notice cut short by a command")
        << hex("fffa2c6b fffd18 61") << QByteArray("a") << hex("fffc18");
}

void TstNetwork::decoding()
{
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, replies);
    // The same whether the bytes come in one read or one by one across reads.
    for (const bool byteByByte : {false, true}) {
        rfc2217::Client client;
        client.start();
        const Fed fed = feed(client, wire, byteByByte);
        QCOMPARE(fed.data.toHex(' '), data.toHex(' '));
        QCOMPARE(fed.replies.toHex(' '), replies.toHex(' '));
    }
}

void TstNetwork::lineSettingsAndPurge()
{
    for (const bool byteByByte : {false, true}) {
        rfc2217::Client client;
        QCOMPARE(client.start().toHex(' '), hex("fffb2c fffb00 fffb03 fffd00 fffd03").toHex(' '));
        feed(client, hex(kSer2netOpening), byteByByte);
        QVERIFY(client.comPortAgreed());
        // 115200 8N1, no flow control, DTR and RTS on, then what the server holds dropped.
        QCOMPARE(client.configure({}).toHex(' '),
                 hex("fffa2c01 0001c200 fff0 fffa2c02 08 fff0 fffa2c03 01 fff0 fffa2c04 01 fff0 "
                     "fffa2c05 01 fff0 fffa2c05 08 fff0 fffa2c05 0b fff0 fffa2c0c 01 fff0")
                     .toHex(' '));
        // ser2net answers the purge first; what came before its answer is stale.
        const QByteArray answers =
            "stale" + hex("fffa2c7001fff0") + hex("fffa2c650001c200fff0 fffa2c6608fff0") +
            hex("fffa2c6701fff0 fffa2c6801fff0") + "fresh" + hex("fffa2c6901fff0");
        QVERIFY(!client.configured());
        const Fed fed = feed(client, answers, byteByByte);
        QCOMPARE(fed.data, QByteArray("fresh"));
        QVERIFY(client.configured());
        QCOMPARE(client.confirmedBaudRate(), 115200);
        QCOMPARE(client.stale(), QByteArray("stale"));
    }
    // A value holding 0xFF is escaped inside its command too.
    rfc2217::LineSettings odd;
    odd.baudRate = 0x0001ffff;
    QVERIFY(rfc2217::Client().settingsOnly(odd).startsWith(hex("fffa2c01 0001ffffffff fff0")));
}

void TstNetwork::portNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("rfc2217") << "rfc2217://127.0.0.1:7000" << QString() << 3000;
    QTest::newRow("raw") << "socket://rack-3.lab:4001" << QString() << 3000;
    QTest::newRow("capitals") << "RFC2217://rack-3:7000" << QString() << 3000;
    QTest::newRow("IPv6") << "rfc2217://[::1]:7000" << QString() << 3000;
    QTest::newRow("timeout") << "rfc2217://rack-3:7000?timeout=0.5" << QString() << 500;
    QTest::newRow("no port") << "rfc2217://rack-3"
                             << "no port number in rfc2217://rack-3 (rfc2217://HOST:PORT, PORT "
                                "from 1 to 65535)"
                             << 0;
    QTest::newRow("port too large")
        << "rfc2217://rack-3:70000"
        << "rfc2217://rack-3:70000 is no rfc2217://HOST:PORT (PORT from 1 to 65535)" << 0;
    QTest::newRow("no host") << "socket://:7000"
                             << "no host in socket://:7000 (socket://HOST:PORT)" << 0;
    QTest::newRow("a path") << "rfc2217://rack-3:7000/dev/ttyS0"
                            << "rfc2217://rack-3:7000/dev/ttyS0 holds more than "
                               "rfc2217://HOST:PORT"
                            << 0;
    QTest::newRow("unknown setting")
        << "rfc2217://rack-3:7000?baud=9600"
        << "unknown setting \"baud\" in rfc2217://rack-3:7000?baud=9600 (only timeout=SECONDS)"
        << 0;
    QTest::newRow("timeout no number") << "rfc2217://rack-3:7000?timeout=soon"
                                       << "timeout=soon in rfc2217://rack-3:7000?timeout=soon "
                                          "is no time in seconds (more than 0, at most 600)"
                                       << 0;
}

void TstNetwork::portNames()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);
    QFETCH(int, timeoutMs);
    QVERIFY(isNetworkPortName(name));
    QCOMPARE(networkPortNameProblem(name), problem);
    // A usable name stands for itself wherever a port is named; a broken one says why.
    QCOMPARE(resolvePortPath(name), problem.isEmpty() ? name : QString());
    if (problem.isEmpty())
        QCOMPARE(parseNetworkPortName(name).timeoutMs, timeoutMs);
    else
        QCOMPARE(portNameProblem(name), problem);
}

void TstNetwork::commands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("raw");
    QTest::newRow("set_clock") << QStringList{"set_clock", "1.5e9"} << false;
    QTest::newRow("run") << QStringList{"run"} << false;
    QTest::newRow("stop") << QStringList{"stop"} << false;
    QTest::newRow("setup with its reply")
        << QStringList{"setup", "1000", "loop_1", "255", "trig_auto", "run"} << false;
    QTest::newRow("load_wfm, 0xFF and control bytes")
        << QStringList{"load_wfm", "hostile.txt"} << false;
    QTest::newRow("load_wfm3") << QStringList{"load_wfm3", "w3.txt"} << false;
    QTest::newRow("raw: setup with its reply")
        << QStringList{"setup", "1000", "loop_1", "255", "trig_auto", "run"} << true;
    QTest::newRow("raw: load_wfm") << QStringList{"load_wfm", "hostile.txt"} << true;
}

void TstNetwork::commands()
{
    QFETCH(QStringList, args);
    QFETCH(bool, raw);
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    writeFile(fx.dir() + QStringLiteral("/hostile.txt"), hostileWaveform(10000));
    writeFile(fx.dir() + QStringLiteral("/w3.txt"), numberLines(2048, 4095));
    Ser2net server(fx.portPath(QStringLiteral("COM1")), fx.dir());
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString url = raw ? server.rawUrl() : server.url();

    const Run local = runVrt520(fx, QStringList{"--port", "COM1"} + args);
    QCOMPARE(local.exitCode, 0);
    const QByteArray localBytes = settle(sim, 100);
    sim.clearReceived();
    const Run network = runVrt520(fx, QStringList{"--port", url} + args);
    QVERIFY2(network.exitCode == 0, qPrintable(network.err));
    // The instrument receives the same bytes, the log says the same but for the port's name.
    QCOMPARE(waitForBytes(sim, localBytes.size()), localBytes);
    QCOMPARE(settled(sim, localBytes, 100), localBytes);
    QCOMPARE(comparable(network.out, url), comparable(local.out, QStringLiteral("COM1")));
    QCOMPARE(network.err, local.err);
}

void TstNetwork::initRecordsTheUrl()
{
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    Ser2net server(fx.portPath(QStringLiteral("COM1")), fx.dir());
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const Run init = runVrt520(fx, {"--port", server.url(), "init"});
    QVERIFY2(init.exitCode == 0, qPrintable(init.err));
    QVERIFY(init.out.contains(" 1) VRT52000 [SN:SN0001] detected on " + server.url() + "."));
    // Only the port named is asked, and the scan says so.
    QVERIFY2(init.out.contains("Scanning " + server.url() + " for VRT52000 ..."),
             qPrintable(init.out));
    QCOMPARE(fx.record(), "SN0001\r\n" + server.url().toLatin1() + "\r\n");
    // Later commands go where the record says.
    sim.clearReceived();
    const Run run = runVrt520(fx, {"run"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(waitForBytes(sim, 11), QByteArray("get_sn\nrun\n"));
}

void TstNetwork::commandsOneAfterAnother()
{
    // A script's commands, each its own connection: the next finds the port free (the server
    // has closed the last one) and its bytes come after the last one's, all of them, as over
    // the local port.
    SimFixture fx;
    // An instrument that takes bytes at about a 115200-baud line's pace. A quarter faster than
    // the line itself: on a serial port the program's close waits until the driver has sent
    // what it holds, but a pseudo-terminal tells nobody how much waits in it (TIOCOUTQ says 0),
    // so the next command would find the instrument still reading the last block's 18 kB.
    SimInstrument::Options o;
    o.readBytesPerSec = 14400;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    writeFile(fx.dir() + QStringLiteral("/hostile.txt"), hostileWaveform(10000));
    writeFile(fx.dir() + QStringLiteral("/w3.txt"), numberLines(2048, 4095));
    Ser2net server(fx.portPath(QStringLiteral("COM1")), fx.dir());
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // Each command asks for the model first: no record names the port.
    constexpr qsizetype kAll = 2 * (13 + 20000 + 25 + 6153 + 9 + 4 * 10);
    QByteArray sent[2];
    for (const bool network : {false, true}) {
        const QString port = network ? server.url() : QStringLiteral("COM1");
        sim.clearReceived();
        for (int round = 0; round < 2; ++round) {
            // load_wfm3 closes right after its 6 kB, which the instrument takes in half a
            // second: the server still passes them on when the next command connects.
            for (const QStringList &args :
                 {QStringList{"load_wfm", "hostile.txt"}, QStringList{"load_wfm3", "w3.txt"},
                  QStringList{"stop"}, QStringList{"run"}}) {
                const Run r = runVrt520(fx, QStringList{"--port", port} + args);
                QVERIFY2(r.exitCode == 0, qPrintable(args.join(' ') + ": " + r.err));
            }
        }
        waitForBytes(sim, kAll, 10000);
        sent[network] = settle(sim, 200);
    }
    QCOMPARE(sent[0].size(), kAll);
    qsizetype first = 0;
    while (first < sent[0].size() && first < sent[1].size() && sent[0][first] == sent[1][first])
        ++first;
    QVERIFY2(sent[1] == sent[0],
             qPrintable(QStringLiteral("%1 bytes, %2 over the network; they "
                                       "differ from byte %3 on: %4")
                            .arg(sent[0].size())
                            .arg(sent[1].size())
                            .arg(first)
                            .arg(QString::fromLatin1(sent[1].mid(first - 20, 60).toHex(' ')))));
}

void TstNetwork::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nobody listens") << "refused"
                                    << "connection refused";
    QTest::newRow("unknown host") << "unknown host"
                                  << "unknown host no-such-host.invalid";
    QTest::newRow("a server that never answers")
        << "silent"
        << "no Telnet negotiation from the server within 3 s: a raw TCP port?";
    QTest::newRow("a raw port named as RFC 2217")
        << "raw as rfc2217"
        << "no Telnet negotiation from the server within 0.3 s";
    QTest::newRow("another client holds it")
        << "busy"
        << "busy: the server serves another client (it said \"Port already in use\")";
    QTest::newRow("the server's device is gone")
        << "device gone"
        << "the server closed the connection: \"Device open failure";
    QTest::newRow("the server is down") << "server down"
                                        << "connection refused";
}

void TstNetwork::faults()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    Ser2net server(fx.portPath(QStringLiteral("COM1")), fx.dir());
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QString url = server.url();
    QTcpServer silent;
    QTcpSocket other;
    if (fault == QLatin1String("refused")) {
        url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(Ser2net::freePort());
    } else if (fault == QLatin1String("unknown host")) {
        url = QStringLiteral("rfc2217://no-such-host.invalid:%1").arg(server.rfc2217Port());
    } else if (fault == QLatin1String("silent")) {
        // The system takes the connection; nobody ever reads or writes it.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.serverPort());
    } else if (fault == QLatin1String("raw as rfc2217")) {
        url = QStringLiteral("rfc2217://127.0.0.1:%1?timeout=0.3").arg(server.rawPort());
    } else if (fault == QLatin1String("busy")) {
        QVERIFY(holdConnection(other, server.rfc2217Port()));
    } else if (fault == QLatin1String("device gone")) {
        sim.vanish();
    } else if (fault == QLatin1String("server down")) {
        server.stop();
    }
    sim.clearReceived();
    const Run r = runVrt520(fx, {"--port", url, "run"}, 10000);
    // It ends (nothing hangs), fails, names the port and why, and sends nothing anywhere.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith("vrt520: the command did not reach the instrument on " + url + ": " +
                              reason),
             qPrintable(r.err));
    QCOMPARE(settled(sim, QByteArray(), 50), QByteArray());
}

void TstNetwork::blockCutMidway()
{
    SimFixture fx;
    SimInstrument::Options o;
    o.vanishAfterBytes = 2000;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    writeFile(fx.dir() + QStringLiteral("/hostile.txt"), hostileWaveform(10000));
    Ser2net server(fx.portPath(QStringLiteral("COM1")), fx.dir());
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const Run r = runVrt520(fx, {"--port", server.url(), "load_wfm", "hostile.txt"});
    // The device went away in the block: the connection closed with it, and the commit that
    // would have stored a half block in the instrument did not go.
    QVERIFY2(r.exitCode == 1, qPrintable(r.out + r.err));
    QVERIFY2(r.err.contains(server.url()), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("write_binary_wfm_to_fpga")), qPrintable(r.err));
    QVERIFY(!sim.received().contains("write_binary_wfm_to_fpga"));
}

void TstNetwork::windowOverTheNetwork()
{
    const QByteArray wave = hostileWaveform(10000);
    QByteArray sent[2];
    for (const bool network : {false, true}) {
        Window w;
        SimInstrument &sim = w.fx.addSim(QStringLiteral("COM1"));
        Ser2net server(w.fx.portPath(QStringLiteral("COM1")), w.fx.dir());
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QString port = network ? server.url() : QStringLiteral("COM1");
        w.fx.writeRecord("SN0001\r\n" + port.toLatin1() + "\r\n");
        // The start-up asks the recorded network port, and the headline names it.
        w->FormShow();
        QCOMPARE(w->Status_Label->text(), "VRT52000 [SN0001] CONNECTED on " + port + ".");
        QCOMPARE(w.fx.record(), "SN0001\r\n" + port.toLatin1() + "\r\n");
        // The console: a line typed, and the instrument's answer shown.
        typeLine(w, QStringLiteral("get_sn"));
        QTRY_VERIFY(w.memo().join('\n').contains(QLatin1String("SN0001")));
        // The waveform write: every 0xFF and control byte as over the local port.
        const QString path = w.fx.dir() + QStringLiteral("/hostile.txt");
        writeFile(path, wave);
        w->OpenDialog1.chooser = [path](QWidget *, const QString &, const QString &) {
            return path;
        };
        QTest::mouseClick(w->Get_WFM_BitBtn, Qt::LeftButton);
        QTest::mouseClick(w->Write_Binary_BitBtn, Qt::LeftButton);
        QVERIFY2(w.errors.isEmpty(), qPrintable(w.errors.join('\n')));
        QTRY_VERIFY(sim.received().contains("write_binary_wfm_to_fpga\n"));
        sent[network] = settle(sim, 100);
        if (network)
            QVERIFY(w.status().contains("Port = " + port + " connected"));
    }
    QCOMPARE(sent[1].size(), sent[0].size());
    QVERIFY(sent[1] == sent[0]);
}

void TstNetwork::windowLostAndReconnected()
{
    Window w;
    SimInstrument &sim = w.fx.addSim(QStringLiteral("COM1"));
    Ser2net server(w.fx.portPath(QStringLiteral("COM1")), w.fx.dir());
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString url = server.url();
    w.fx.writeRecord("SN0001\r\n" + url.toLatin1() + "\r\n");
    w->FormShow();
    QCOMPARE(w->Status_Label->text(), "VRT52000 [SN0001] CONNECTED on " + url + ".");

    struct Step
    {
        const char *name;
        std::function<void()> away;
        std::function<void()> back;
    };
    // The server goes away and comes back; then the instrument behind it does.
    const Step steps[] = {
        {"server", [&] { server.stop(); }, [&] { QVERIFY(server.start()); }},
        {"instrument", [&] { sim.vanish(); }, [&] { QVERIFY(sim.start()); }},
    };
    int round = 0;
    for (const Step &step : steps) {
        ++round;
        step.away();
        QTRY_COMPARE_WITH_TIMEOUT(w.status().count("Port = " + url + " lost"), round, 3000);
        QCOMPARE(w->Status_Label->text(), "VRT52000 [SN0001] LOST on " + url + ".");
        QVERIFY(!w->Serial->Active());
        // Nothing goes while it is away, and the wait for it sends nothing either.
        sim.clearReceived();
        QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
        QVERIFY2(settle(sim, 600).isEmpty(), step.name);
        step.back();
        QTRY_COMPARE_WITH_TIMEOUT(w.status().count("Port = " + url + " reconnected"), round, 5000);
        QCOMPARE(w->Status_Label->text(), "VRT52000 [SN0001] CONNECTED on " + url + ".");
        // Asked who is there before anything else went; then commands go again.
        QCOMPARE(settled(sim, QByteArray("get_sn\n"), 50), QByteArray("get_sn\n"));
        QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
        QTRY_VERIFY(sim.received().size() > 7);
    }
}

QTEST_MAIN(TstNetwork)
#include "tst_network.moc"
