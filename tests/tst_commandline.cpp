// The executable in command mode, run as scripts run it: no display, log on standard output,
// the outcome in the exit status.
#include "serialcomponent.h"
#include "testfixture.h"

#include <QProcess>
#include <QtTest>

namespace {
struct Run
{
    int exitCode = -1;
    QStringList out;
    QString err;
};

Run runVrt520(const SimFixture &fx, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("VRT520_PORT_DIR"), fx.portDir());
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(fx.dir());
    p.start(QStringLiteral(VRT520_EXE), args);
    if (!p.waitForFinished(30000))
        qFatal("vrt520 did not end");
    Run r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (!r.out.isEmpty() && r.out.last().isEmpty())
        r.out.removeLast();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QStringList common(const QString &p1, const QString &p2 = {}, const QString &p3 = {})
{
    return {QString(), QStringLiteral("=====> COMMAND MODE"), "ParamStr(1) = " + p1,
            "ParamStr(2) = " + p2, "ParamStr(3) = " + p3};
}
} // namespace

class TstCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void logLines();
    void init();
    void help();
    void portHeldByAnotherProgram();
};

void TstCommandLine::commands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("record"); // empty: none
    QTest::addColumn<QByteArray>("file");   // w.txt
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("wire");

    const QByteArray rec("SN\r\nCOM1\r\n");
    const QByteArray commit("write_binary_wfm_to_fpga\n");
    QTest::newRow("set_clock") << QStringList{"set_clock", "1.500e9"} << rec << QByteArray() << 0
                               << QByteArray("set_clock 2 600 0 2095\n");
    QTest::newRow("set_clock alone")
        << QStringList{"set_clock"} << rec << QByteArray() << 2 << QByteArray();
    QTest::newRow("set_clock two values")
        << QStringList{"set_clock", "1e9", "2e9"} << rec << QByteArray() << 2 << QByteArray();
    QTest::newRow("set_clock not a number")
        << QStringList{"set_clock", "fast"} << rec << QByteArray() << 2 << QByteArray();
    QTest::newRow("set_clock out of range")
        << QStringList{"set_clock", "3e9"} << rec << QByteArray() << 1 << QByteArray();
    QTest::newRow("setup, five arguments")
        << QStringList{"setup", "512", "loop_1", "255", "trig_auto"} << rec << QByteArray() << 0
        << QByteArray("setup 512 loop_1 255 trig_auto \n");
    QTest::newRow("setup, six arguments")
        << QStringList{"setup", "512", "loop_1", "255", "trig_auto", "run"} << rec << QByteArray()
        << 0 << QByteArray("setup 512 loop_1 255 trig_auto run\n");
    QTest::newRow("setup, four arguments")
        << QStringList{"setup", "512", "loop_1", "255"} << rec << QByteArray() << 2 << QByteArray();
    QTest::newRow("setup, seven arguments") << QStringList{"setup", "1", "2", "3", "4", "5", "6"}
                                            << rec << QByteArray() << 2 << QByteArray();
    QTest::newRow("run") << QStringList{"run"} << rec << QByteArray() << 0 << QByteArray("run\n");
    QTest::newRow("stop") << QStringList{"stop"} << rec << QByteArray() << 0
                          << QByteArray("stop\n");
    QTest::newRow("RUN") << QStringList{"RUN"} << rec << QByteArray() << 2 << QByteArray();
    QTest::newRow("Init") << QStringList{"Init"} << rec << QByteArray() << 2 << QByteArray();
    QTest::newRow("missing record")
        << QStringList{"run"} << QByteArray() << QByteArray() << 1 << QByteArray();
    QTest::newRow("unusable record")
        << QStringList{"stop"} << QByteArray("COM1\r\n") << QByteArray() << 1 << QByteArray();
    QTest::newRow("absent port") << QStringList{"run"} << QByteArray("SN\r\nCOM9\r\n")
                                 << QByteArray() << 1 << QByteArray();

    QTest::newRow("load_wfm 512 lines")
        << QStringList{"load_wfm", "w.txt"} << rec << numberLines(512, 1) << 0
        << "binary 512\n" + QByteArray::fromHex(QByteArray("0001").repeated(512)) + commit;
    QTest::newRow("load_wfm count 100")
        << QStringList{"load_wfm", "w.txt", "100"} << rec << numberLines(512, 1) << 0
        << "binary 100\n" + QByteArray::fromHex(QByteArray("0001").repeated(100)) + commit;
    QTest::newRow("load_wfm count above the file")
        << QStringList{"load_wfm", "w.txt", "600"} << rec << numberLines(512, 1) << 0
        << "binary 64\n" + QByteArray::fromHex(QByteArray("0001").repeated(64)) + commit;
    QTest::newRow("load_wfm count 0") << QStringList{"load_wfm", "w.txt", "0"} << rec
                                      << numberLines(512, 1) << 0 << "binary 0\n" + commit;
    QTest::newRow("load_wfm missing file")
        << QStringList{"load_wfm", "none.txt"} << rec << QByteArray() << 1 << QByteArray();
    QTest::newRow("load_wfm no record") << QStringList{"load_wfm", "w.txt"} << QByteArray()
                                        << numberLines(8, 1) << 1 << QByteArray();
    QTest::newRow("load_wfm too many samples")
        << QStringList{"load_wfm", "w.txt"} << rec << numberLines(10001, 1) << 1 << QByteArray();
    QTest::newRow("load_wfm negative count") << QStringList{"load_wfm", "w.txt", "-1"} << rec
                                             << numberLines(100, 1) << 1 << QByteArray();
    QTest::newRow("load_wfm count above a short file")
        << QStringList{"load_wfm", "w.txt", "50"} << rec << numberLines(10, 1) << 1 << QByteArray();
    QTest::newRow("load_wfm count not a number") << QStringList{"load_wfm", "w.txt", "ten"} << rec
                                                 << numberLines(10, 1) << 2 << QByteArray();
    QTest::newRow("load_wfm sample not a number")
        << QStringList{"load_wfm", "w.txt"} << rec << QByteArray("1\r\nx\r\n") << 1 << QByteArray();
    QByteArray hex;
    for (int i = 0; i < 2048; ++i)
        hex += "FFF";
    QTest::newRow("load_wfm3 3000 lines")
        << QStringList{"load_wfm3", "w.txt"} << rec << numberLines(3000, 4095) << 0
        << "load_wfm" + hex + "\n";
    QTest::newRow("load_wfm3 1000 lines")
        << QStringList{"load_wfm3", "w.txt"} << rec << numberLines(1000, 1) << 1 << QByteArray();
    QTest::newRow("load_wfm3 empty file")
        << QStringList{"load_wfm3", "w.txt"} << rec << QByteArray("") << 1 << QByteArray();
    QTest::newRow("load_wfm3 not a number")
        << QStringList{"load_wfm3", "w.txt"} << rec << numberLines(2047, 1) + "z\r\n"
        << 1 << QByteArray();
    QTest::newRow("load_wfm3 missing file")
        << QStringList{"load_wfm3", "wave.txt"} << rec << QByteArray() << 1 << QByteArray();
    QTest::newRow("load_wfm3 no record") << QStringList{"load_wfm3", "w.txt"} << QByteArray()
                                         << numberLines(2048, 1) << 1 << QByteArray();
}

void TstCommandLine::commands()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, wire);
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    if (!record.isEmpty())
        fx.writeRecord(record);
    if (!file.isNull())
        writeFile(fx.dir() + QStringLiteral("/w.txt"), file);
    const Run r = runVrt520(fx, args);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.out.mid(0, 5), common(args.value(0), args.value(1), args.value(2)));
    QCOMPARE(r.err.isEmpty(), exitCode == 0);
    if (exitCode == 2)
        QVERIFY(r.err.contains(QStringLiteral("usage: vrt520")));
    QCOMPARE(waitForBytes(sim, wire.size(), 500), wire);
}

void TstCommandLine::logLines()
{
    SimFixture fx;
    fx.addSim(QStringLiteral("COM1"));
    fx.writeRecord("SN\r\nCOM1\r\n");
    Run r = runVrt520(fx, {QStringLiteral("set_clock"), QStringLiteral("1.500e9")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.mid(5),
             (QStringList{
                 "ParamCount = 2", "ParamStr(0) = " + QStringLiteral(VRT520_EXE),
                 "ParamStr(1) = set_clock", "ParamStr(2) = 1.500e9", "Send() = set_clock 1.500e9",
                 "", "=====> SEND MODE", "Length of words = 2", "Command = set_clock 1.500e9",
                 "words(0) = set_clock", "words(1) = 1.500e9", "set_clock 2 600 0 2095", ""}));

    r = runVrt520(fx, {QStringLiteral("set_clock")});
    QCOMPARE(r.out.mid(5), QStringList{"ParamCount = 1"});

    writeFile(fx.dir() + QStringLiteral("/w.txt"), numberLines(3000, 7));
    r = runVrt520(fx, {QStringLiteral("load_wfm3"), QStringLiteral("w.txt")});
    QCOMPARE(r.out.mid(5), (QStringList{"ParamStr(1) = load_wfm3", "ParamStr(2) = w.txt",
                                        "First line = 7", "wfm_data.Count = 3000"}));
    r = runVrt520(fx, {QStringLiteral("load_wfm3"), QStringLiteral("wave.txt")});
    QCOMPARE(r.out.mid(7), QStringList{"wave.txtFile Not Found."});
    r = runVrt520(fx, {QStringLiteral("load_wfm"), QStringLiteral("none.txt")});
    QCOMPARE(r.out.size(), 5);
}

void TstCommandLine::init()
{
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM4"));
    Run r = runVrt520(fx, {QStringLiteral("init")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(fx.record(), QByteArray("SN0001\r\nCOM4\r\n"));
    QVERIFY(r.out.contains(QStringLiteral(" 1) VRT52000 [SN:SN0001] detected on COM4.")));
    QCOMPARE(settle(sim, 20), QByteArray("get_model\nget_sn\n"));
    // The port was released at the end: the next command opens it again.
    r = runVrt520(fx, {QStringLiteral("run")});
    QCOMPARE(r.exitCode, 0);
    sim.vanish();
    r = runVrt520(fx, {QStringLiteral("init")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.contains(QStringLiteral("VRT52000 Not found.")));
    QCOMPARE(fx.record(), QByteArray("SN0001\r\nCOM4\r\n"));
}

void TstCommandLine::help()
{
    SimFixture fx;
    const Run r = runVrt520(fx, {QStringLiteral("--help")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.join(QLatin1Char('\n')).contains(QStringLiteral("load_wfm FILE [COUNT]")));
}

void TstCommandLine::portHeldByAnotherProgram()
{
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    fx.writeRecord("SN\r\nCOM1\r\n");
    // This test process holds the device under its own name; vrt520 comes through the link.
    SerialComponent holder;
    holder.Device = sim.slavePath();
    holder.open();
    const Run r = runVrt520(fx, {QStringLiteral("run")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(!r.err.isEmpty());
    QCOMPARE(settle(sim, 20), QByteArray());
}

QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_commandline.moc"
