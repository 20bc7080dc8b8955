// A sample block that does not go out whole: the instrument must be back in step afterwards,
// whether the line stalled or the program was told to stop (SIGINT, SIGTERM) while it wrote.
#include "testfixture.h"
#include "waveform.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <csignal>

namespace {
QProcessEnvironment commandEnvironment(const SimFixture &fx)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("VRT520_PORT_DIR"), fx.portDir());
    return env;
}

struct Finished
{
    int exitCode = -1;
    QString err;
};

Finished finish(QProcess &p, int timeoutMs = 20000)
{
    Finished f;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        f.exitCode = -2;
        return f;
    }
    f.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    f.err = QString::fromLocal8Bit(p.readAllStandardError());
    return f;
}

// Starts vrt520 in the fixture's folder, on its port folder.
void start(QProcess &p, const SimFixture &fx, const QStringList &args)
{
    p.setProcessEnvironment(commandEnvironment(fx));
    p.setWorkingDirectory(fx.dir());
    p.start(QStringLiteral(VRT520_EXE), args);
}

Finished runVrt520(const SimFixture &fx, const QStringList &args)
{
    QProcess p;
    start(p, fx, args);
    return finish(p);
}

// The bytes of the sample block in the file written by these tests: 10000 samples of 7.
QByteArray sevens()
{
    QStringList lines;
    for (int i = 0; i < 10000; ++i)
        lines.append(QStringLiteral("7"));
    return EncodeSampleBlock(lines, 10000);
}

// "<sent> of 20000 bytes of the sample block left the program"
qint64 bytesLeft(const QString &message)
{
    static const QRegularExpression re(QStringLiteral("(\\d+) of 20000 bytes of the sample block "
                                                      "left the program"));
    const QRegularExpressionMatch m = re.match(message);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// The recorded instrument on COM1 stops reading for stallMs once 1000 bytes of a block have
// come (after "binary 10000\n"); w.txt holds the 10000 sevens.
SimInstrument &stallingInstrument(SimFixture &fx, int stallMs)
{
    SimInstrument::Options o;
    o.stallAfterBytes = 13 + 1000;
    o.stallMs = stallMs;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    writeFile(fx.dir() + QStringLiteral("/w.txt"), numberLines(10000, 7));
    return sim;
}
} // namespace

class TstBlock : public QObject
{
    Q_OBJECT

private slots:
    void cutBlockLeavesInstrumentInStep_data();
    void cutBlockLeavesInstrumentInStep();
    void secondInterruptEndsAtOnce();
    void portGoneInTheBlockIsSaid();
};

void TstBlock::cutBlockLeavesInstrumentInStep_data()
{
    QTest::addColumn<int>("signal"); // 0: the line stalls longer than the write may wait
    QTest::addColumn<int>("exitCode");
    QTest::newRow("stalled line") << 0 << 1;
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
}

void TstBlock::cutBlockLeavesInstrumentInStep()
{
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    SimFixture fx;
    // The instrument stops reading within the block: the line fills up and the write waits.
    // Without a signal the write gives up first; with one, the signal comes first.
    SimInstrument &sim = stallingInstrument(fx, signal == 0 ? 3000 : 2500);

    QProcess p;
    start(p, fx, {QStringLiteral("-q"), QStringLiteral("load_wfm"), QStringLiteral("w.txt")});
    QVERIFY(p.waitForStarted());
    if (signal != 0) {
        QTRY_VERIFY_WITH_TIMEOUT(sim.received().size() >= 13 + 1000, 5000);
        QTest::qWait(200);
        ::kill(pid_t(p.processId()), signal);
    }
    const Finished r = finish(p);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(QStringLiteral("write_binary_wfm_to_fpga not sent; the rest of the "
                                           "block was filled with zeros so that the instrument "
                                           "takes commands again")),
             qPrintable(r.err));
    if (signal != 0)
        QVERIFY2(r.err.startsWith(QStringLiteral("vrt520: interrupted: ")), qPrintable(r.err));
    const qint64 sent = bytesLeft(r.err);
    QVERIFY2(sent > 0 && sent < 20000, qPrintable(r.err));

    // On the wire: the command, the part of the block that went, then zeros up to its length;
    // no commit.
    const QByteArray wire =
        "get_sn\nbinary 10000\n" + sevens().left(sent) + QByteArray(20000 - sent, '\0');
    QCOMPARE(waitForBytes(sim, wire.size(), 15000), wire);

    // The instrument's command loop takes the next command as a command again.
    QCOMPARE(runVrt520(fx, {QStringLiteral("-q"), QStringLiteral("stop")}).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(sim.events().last(), QStringLiteral("stop"), 5000);
    QVERIFY(!sim.received().contains("write_binary_wfm_to_fpga"));
}

void TstBlock::secondInterruptEndsAtOnce()
{
    // The instrument stops reading for good within the block: the zero fill cannot go either,
    // and a second interrupt must not wait for it.
    SimFixture fx;
    SimInstrument &sim = stallingInstrument(fx, 60000);
    QProcess p;
    start(p, fx, {QStringLiteral("-q"), QStringLiteral("load_wfm"), QStringLiteral("w.txt")});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(sim.received().size() >= 13 + 1000, 5000);
    ::kill(pid_t(p.processId()), SIGINT);
    QTest::qWait(300); // into the zero fill, which waits on the stalled line
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(p.processId()), SIGINT);
    const Finished r = finish(p, 3000);
    QCOMPARE(r.exitCode, 130);
    QVERIFY2(r.err.contains(QRegularExpression(QStringLiteral(
                 "interrupted again: the instrument still waits for [1-9][0-9]* bytes"))),
             qPrintable(r.err));
}

void TstBlock::portGoneInTheBlockIsSaid()
{
    // The port goes in the middle of the block (a USB bridge pulled out, a network server gone):
    // the instrument may still be there, waiting for the rest. The error says so. It stops
    // reading within the block, so that the write still waits (the line holds less than the
    // block) when the device goes, well before the write would give up (1.8 s).
    SimFixture fx;
    SimInstrument::Options o;
    o.stallAfterBytes = 7 + 13 + 1000;
    o.stallMs = 60000;
    o.vanishAfterMs = 1200;
    fx.addSim(QStringLiteral("COM1"), o);
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    writeFile(fx.dir() + QStringLiteral("/w.txt"), numberLines(10000, 7));
    QProcess p;
    start(p, fx, {QStringLiteral("-q"), QStringLiteral("load_wfm"), QStringLiteral("w.txt")});
    QVERIFY(p.waitForStarted());
    const Finished r = finish(p);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("write_binary_wfm_to_fpga not sent; the instrument "
                                           "may still wait for")) &&
                 r.err.contains(QStringLiteral("the next command asks it where it is first")),
             qPrintable(r.err));
}

QTEST_MAIN(TstBlock)
#include "tst_block.moc"
