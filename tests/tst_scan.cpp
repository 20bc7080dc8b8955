#include "portrecord.h"
#include "windowfixture.h"

#include <QRegularExpression>
#include <QtTest>

namespace {
const QString kScanning = QStringLiteral("Scanning 255 COM ports for VRT52000 ...");
const QString kHyphens(40, QLatin1Char('-'));

SimInstrument::Options otherDevice()
{
    SimInstrument::Options o;
    o.model = "Pico W MicroPython v1.22";
    return o;
}

QStringList foundLines(const QString &sn, const QString &port)
{
    return {QString(), " 1) VRT52000 [SN:" + sn + "] detected on " + port + ".",
            " 2) S/N and COM port stored in \"vrt520_com_sn.lumivane\".",
#ifdef Q_OS_WIN
            " 3) vrt520.exe will use this file for all command line commands."};
#else
            " 3) vrt520 will use this file for all command line commands."};
#endif
}

// The time lines vary; their form does not.
void checkTimeLines(const QStringList &tail, bool withWriteTime)
{
    QStringList expected;
    int i = 0;
    if (withWriteTime) {
        QCOMPARE(tail.at(i++), QString());
        QVERIFY2(QRegularExpression(
                     QStringLiteral(
                         "^Time to write \"vrt520_com_sn\\.lumivane\" = \\d+[.,]\\d{3} msec$"))
                     .match(tail.at(i++))
                     .hasMatch(),
                 qPrintable(tail.at(i - 1)));
    }
    QCOMPARE(tail.at(i++), QString());
    QVERIFY2(QRegularExpression(QStringLiteral("^Scan Time = \\d+ msec\\.$"))
                 .match(tail.at(i++))
                 .hasMatch(),
             qPrintable(tail.at(i - 1)));
    QCOMPARE(tail.at(i++), kHyphens);
    QCOMPARE(tail.size(), i);
}

// A scan whose answer must come within its 10 ms reads while the instrument answers late or
// floods the line: a busy machine (the sanitizer suites run two at a time on two cores) can
// hold the simulator's thread past such a read, so the scan gets five tries. A scan that
// cannot hear the answer at all fails every one.
bool scanRacingTheMachine(Window &w)
{
    for (int tries = 0; tries < 5; ++tries)
        if (w->scanFromWindow())
            return true;
    return false;
}
} // namespace

class TstScan : public QObject
{
    Q_OBJECT

private slots:
    void findsInstrumentAmongOthers_data();
    void findsInstrumentAmongOthers();
    void noDevice();
    void modelRecognition_data();
    void modelRecognition();
    void emptySerialNumber();
    void portOpenBeforeScan();
    void failedScanKeepsEarlierPort();
    void recordCannotBeWritten();
    void hostileSerialNumberStillMakesUsableRecord_data();
    void hostileSerialNumberStillMakesUsableRecord();
    void scanButtonGuard();
    void noScanInsideScan();
    void startUp_data();
    void startUp();
};

void TstScan::findsInstrumentAmongOthers_data()
{
    QTest::addColumn<bool>("showActive");
    QTest::newRow("Show Active COMs ticked") << true;
    QTest::newRow("unticked") << false;
}

void TstScan::findsInstrumentAmongOthers()
{
    QFETCH(bool, showActive);
    Window w;
    SimInstrument &other = w.fx.addSim(QStringLiteral("COM1"), otherDevice());
    SimInstrument &instrument = w.fx.addSim(QStringLiteral("COM3"));
    SimInstrument &beyond = w.fx.addSim(QStringLiteral("COM4"));
    w->Active_CheckBox->setChecked(showActive);
    w->REPL_PanelMouseDown();
    QTest::mouseClick(w->Scan_BitBtn, Qt::LeftButton);

    QStringList expected{kScanning};
    if (showActive)
        expected.append(QStringLiteral("COM1 is active but not VRT52000."));
    expected += foundLines(QStringLiteral("SN0001"), QStringLiteral("COM3"));
    const QStringList memo = w.memo();
    QCOMPARE(memo.mid(0, expected.size()), expected);
    checkTimeLines(memo.mid(expected.size()), true);
    QCOMPARE(w->Status_Label->text(), QStringLiteral("VRT52000 [SN0001] CONNECTED on COM3."));
    QCOMPARE(fontColor(w->Status_Label), QColor(0, 128, 128));
    QCOMPARE(w.fx.record(), QByteArray("SN0001\r\nCOM3\r\n"));
    QCOMPARE(w->session().FoundPortName.text(), QStringLiteral("COM3"));
    QCOMPARE(w->session().InstrumentSerialNumber.text(), QStringLiteral("SN0001"));
    QVERIFY(w->Serial->Active());
    QCOMPARE(w->Serial->devicePath(), w.fx.portPath(QStringLiteral("COM3")));
    QCOMPARE(settled(other, QByteArray("get_model\n"), 20), QByteArray("get_model\n"));
    QCOMPARE(instrument.received(), QByteArray("get_model\nget_sn\n"));
    QCOMPARE(beyond.received(), QByteArray());
    // The status lines name the device opened; COM2 has no device and left none.
    const QString p1 = w.fx.portPath(QStringLiteral("COM1"));
    const QString p3 = w.fx.portPath(QStringLiteral("COM3"));
    QCOMPARE(w.status().first(), "Port = " + p1 + " connected");
    QVERIFY(w.status().contains("Port = " + p1 + " closed"));
    QVERIFY(w.status().contains("Port = " + p3 + " connected"));
    QVERIFY(w.errors.isEmpty());
}

void TstScan::noDevice()
{
    Window w;
    w.fx.writeRecord("OLD\r\nCOM7\r\n");
    QElapsedTimer t;
    t.start();
    QVERIFY(!w->scanFromWindow());
    const qint64 elapsed = t.elapsed();
    const QStringList memo = w.memo();
    QCOMPARE(memo.mid(0, 2), (QStringList{kScanning, "VRT52000 Not found."}));
    checkTimeLines(memo.mid(2), false);
    QCOMPARE(w->Status_Label->text(), QStringLiteral("VRT52000 NOT FOUND !!"));
    QCOMPARE(fontColor(w->Status_Label), QColor(255, 0, 0));
    QCOMPARE(w->Serial->Device, QStringLiteral("COM255"));
    QVERIFY(!w->Serial->Active());
    QCOMPARE(w.fx.record(), QByteArray("OLD\r\nCOM7\r\n"));
    QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
}

void TstScan::modelRecognition_data()
{
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<int>("blanksFirstMs");
    QTest::addColumn<bool>("found");
    QTest::newRow("inside a banner")
        << QByteArray("MicroPython v1.22; VRT52000 with RP2040\r\n>>> ") << 0 << true;
    QTest::newRow("other letter case") << QByteArray("vrt52000") << 0 << false;
    QTest::newRow("beyond 255 characters") << QByteArray(250, 'x') + "VRT52000" << 0 << false;
    QTest::newRow("just within 255") << QByteArray(247, 'x') + "VRT52000" << 0 << true;
    QTest::newRow("blanks first, answer later") << QByteArray("VRT52000") << 14 << true;
}

void TstScan::modelRecognition()
{
    QFETCH(QByteArray, model);
    QFETCH(int, blanksFirstMs);
    QFETCH(bool, found);
    Window w;
    SimInstrument::Options o;
    o.model = model;
    o.modelAfterBlanksMs = blanksFirstMs;
    w.fx.addSim(QStringLiteral("COM2"), o);
    // A late model comes between the scan's first read and its second, 10 ms apart.
    QCOMPARE(blanksFirstMs > 0 ? scanRacingTheMachine(w) : w->scanFromWindow(), found);
    QCOMPARE(w->Serial->Active(), found);
}

void TstScan::emptySerialNumber()
{
    Window w;
    SimInstrument::Options o;
    o.serialNumber = "";
    w.fx.addSim(QStringLiteral("COM1"), o);
    QVERIFY(w->scanFromWindow());
    QCOMPARE(w.memo().mid(1, 4), foundLines(QString(), QStringLiteral("COM1")));
    QCOMPARE(w->Status_Label->text(), QStringLiteral("VRT52000 [] CONNECTED on COM1."));
    QCOMPARE(w.fx.record(), QByteArray("\r\nCOM1\r\n"));
}

void TstScan::portOpenBeforeScan()
{
    Window w;
    SimInstrument &sim = w.fx.addSim(QStringLiteral("COM2"));
    w.fx.writeRecord("SN0001\r\nCOM2\r\n");
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QVERIFY(w->Serial->Active());
    QVERIFY(w->scanFromWindow());
    QCOMPARE(sim.received(), QByteArray("get_model\nget_sn\n"));
    QVERIFY(w->Serial->Active());
    QCOMPARE(w->session().FoundPortName.text(), QStringLiteral("COM2"));
}

void TstScan::failedScanKeepsEarlierPort()
{
    Window w;
    SimInstrument &sim = w.fx.addSim(QStringLiteral("COM2"));
    QVERIFY(w->scanFromWindow());
    sim.vanish();
    QVERIFY(!w->scanFromWindow());
    QCOMPARE(w->session().FoundPortName.text(), QStringLiteral("COM2"));
    QCOMPARE(w->session().InstrumentSerialNumber.text(), QStringLiteral("SN0001"));
    QCOMPARE(w.fx.record(), QByteArray("SN0001\r\nCOM2\r\n"));
    QTest::mouseClick(w->Close_COM_Button, Qt::LeftButton);
    QCOMPARE(w.memo().last(), QStringLiteral("COM2 already closed."));
    // When it is back, the next scan finds it again.
    w.fx.addSim(QStringLiteral("COM2"));
    QVERIFY(w->scanFromWindow());
}

void TstScan::recordCannotBeWritten()
{
    Window w;
    SimInstrument &sim = w.fx.addSim(QStringLiteral("COM1"));
    // A folder where the record should go: the scan refuses before it sends a byte, since
    // what it finds could not be recorded.
    QVERIFY(QDir(w.fx.dir()).mkpath(QStringLiteral("vrt520_com_sn.lumivane/x")));
    QTest::mouseClick(w->Scan_BitBtn, Qt::LeftButton);
    QCOMPARE(w.errors.size(), 1);
    QVERIFY(w.errors.first().contains(QStringLiteral("vrt520_com_sn.lumivane")));
    QCOMPARE(settled(sim, QByteArray(), 20), QByteArray());
    QVERIFY(!w->Serial->Active());
}

void TstScan::hostileSerialNumberStillMakesUsableRecord_data()
{
    QTest::addColumn<QByteArray>("sn");
    QTest::addColumn<int>("flood");
    QTest::newRow("CR LF inside") << QByteArray("SN1\r\nSN2") << 0;
    QTest::newRow("echo and prompt") << QByteArray("get_sn\r\nSN0001\r\n>>> ") << 0;
    QTest::newRow("NUL") << QByteArray("SN\0X", 4) << 0;
    QTest::newRow("ESC sequences") << QByteArray("\x1b[1mSN0001\x1b[0m") << 0;
    QTest::newRow("300 characters") << QByteArray(300, 'N') << 0;
    QTest::newRow("a flood") << QByteArray("SN0001") << 200000;
}

void TstScan::hostileSerialNumberStillMakesUsableRecord()
{
    QFETCH(QByteArray, sn);
    QFETCH(int, flood);
    Window w;
    SimInstrument::Options o;
    o.serialNumber = sn;
    o.floodBytesPerSec = flood;
    w.fx.addSim(QStringLiteral("COM1"), o);
    // Through a flood the model's answer must come with the flood text of the scan's first read.
    QVERIFY(flood > 0 ? scanRacingTheMachine(w) : w->scanFromWindow());
    // What the scan recorded, every later command can use.
    QCOMPARE(LoadPortRecord(), QStringLiteral("COM1"));
    const QList<QByteArray> lines = w.fx.record().split('\n');
    QCOMPARE(lines.size(), 3);
    for (char c : lines.at(0).chopped(1))
        QVERIFY2(quint8(c) >= 32, lines.at(0).constData());
    QCOMPARE(QString::fromLatin1(lines.at(0).chopped(1)),
             w->session().InstrumentSerialNumber.text());
    QVERIFY(!w->session().InstrumentSerialNumber.isEmpty());
}

void TstScan::scanButtonGuard()
{
    Window w;
    QTest::mouseClick(w->Scan_BitBtn, Qt::LeftButton);
    QVERIFY(w->Timer1->isActive());
    QCOMPARE(fontColor(w->Scan_BitBtn), QColor(255, 0, 0));
    w->LogLine(QStringLiteral("marker"));
    QTest::mouseClick(w->Scan_BitBtn, Qt::LeftButton); // within 500 ms: ignored
    QCOMPARE(w.memo().last(), QStringLiteral("marker"));
    QTRY_VERIFY_WITH_TIMEOUT(!w->Timer1->isActive(), 2000);
    QCOMPARE(fontColor(w->Scan_BitBtn), QColor(0, 128, 0));
    QTest::mouseClick(w->Scan_BitBtn, Qt::LeftButton);
    QVERIFY(!w.memo().contains(QStringLiteral("marker")));
}

void TstScan::noScanInsideScan()
{
    Window w;
    w.fx.addSim(QStringLiteral("COM1"), otherDevice());
    // A click queued before the scan is handled while the scan closes COM1.
    int clicks = 0;
    QTimer::singleShot(0, w.window.get(), [&] {
        ++clicks;
        w->Scan_BitBtnClick();
    });
    QVERIFY(!w->scanFromWindow());
    QCOMPARE(clicks, 1);
    QCOMPARE(w.memo().count(kScanning), 1);
    QVERIFY(!w->Timer1->isActive());
}

void TstScan::startUp_data()
{
    QTest::addColumn<QByteArray>("record");    // before the start
    QTest::addColumn<QString>("instrumentOn"); // where the answering instrument is
    QTest::addColumn<QString>("silentOn");     // a port that answers nothing
    QTest::addColumn<QString>("commandsOn");   // where stop and set_clock go
    QTest::newRow("no earlier record, instrument found") << QByteArray() << "COM2"
                                                         << ""
                                                         << "COM2";
    // Where no VRT52000 answered, neither the recorded port nor any other gets a command.
    QTest::newRow("earlier record, instrument not found") << QByteArray("SN0001\r\nCOM3\r\n") << ""
                                                          << "COM3"
                                                          << "";
    QTest::newRow("no record, nothing found") << QByteArray() << ""
                                              << ""
                                              << "";
}

void TstScan::startUp()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, instrumentOn);
    QFETCH(QString, silentOn);
    QFETCH(QString, commandsOn);
    Window w;
    if (!record.isEmpty())
        w.fx.writeRecord(record);
    SimInstrument *instrument = instrumentOn.isEmpty() ? nullptr : &w.fx.addSim(instrumentOn);
    SimInstrument::Options silent;
    silent.silent = true;
    SimInstrument *quiet = silentOn.isEmpty() ? nullptr : &w.fx.addSim(silentOn, silent);
    w->session().KeepPortOpen = false;
    w->show();
    QTRY_VERIFY(w.memo().contains(kHyphens));
    QTRY_VERIFY(!w->Serial_Panel->isVisible());
    QVERIFY(w->User_Panel->isVisible());
    QVERIFY(w->session().KeepPortOpen);
    const QByteArray commands("stop\nset_clock 2 600 0 2095\n");
    if (instrument)
        QCOMPARE(settled(*instrument, "get_model\nget_sn\n" +
                                          (commandsOn == instrumentOn ? commands : QByteArray())),
                 "get_model\nget_sn\n" + (commandsOn == instrumentOn ? commands : QByteArray()));
    if (quiet)
        QCOMPARE(
            settled(*quiet, "get_model\n" + (commandsOn == silentOn ? commands : QByteArray())),
            "get_model\n" + (commandsOn == silentOn ? commands : QByteArray()));
    QCOMPARE(w->Serial->Active(), !commandsOn.isEmpty());
    // A clock is shown as set only once it went out; else the panel keeps its start values.
    QCOMPARE(w->Target_Edit->text(),
             commandsOn.isEmpty() ? QStringLiteral("1.250000E+9") : QStringLiteral("1.500000E+9"));
    if (!commandsOn.isEmpty())
        QCOMPARE(w->Synth_Values_Label->text(), QStringLiteral("D=2, N=600, F=0, M=2095"));
    QCOMPARE(w->RUN_BitBtn->text(), QStringLiteral("RUN"));
    QVERIFY(w.errors.isEmpty());
}

QTEST_MAIN(TstScan)
#include "tst_scan.moc"
