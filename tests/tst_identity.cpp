// Which instrument the program talks to: ports the scan must leave alone, a record that stays
// with the instrument across a replug, and the window's lost and reconnected states.
#include "portlist.h"
#include "portrecord.h"
#include "windowfixture.h"

#include <QtTest>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {
// A sysfs root the test fills: each device named here gets an entry under dev/char for its
// device number, as the kernel gives a ttyS.
class FakeSysfs
{
public:
    FakeSysfs()
    {
        qputenv("VRT520_SYSFS_ROOT", QFile::encodeName(root()));
        QDir().mkpath(root() + QStringLiteral("/dev/char"));
        QDir().mkpath(root() + QStringLiteral("/class/tty/console"));
    }
    ~FakeSysfs() { qunsetenv("VRT520_SYSFS_ROOT"); }
    QString root() const { return m_dir.path(); }

    // Makes the device at `path` the tty `name` with the UART `type` (0: none behind it).
    void addTty(const QString &path, const QString &name, const QByteArray &type)
    {
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        const QString dev = root() + QStringLiteral("/devices/platform/tty/") + name;
        QVERIFY(QDir().mkpath(dev));
        writeFile(dev + QStringLiteral("/type"), type + "\n");
        const QString link =
            root() +
            QStringLiteral("/dev/char/%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
        QVERIFY(QFile::link(dev, link));
    }
    void setConsoles(const QByteArray &active)
    {
        writeFile(root() + QStringLiteral("/class/tty/console/active"), active + "\n");
    }

private:
    QTemporaryDir m_dir;
};

// The name udev gives the instrument under /dev/serial/by-id, in the port folder's stand-in.
QString stableName(Window &w)
{
    const QString byId = w.fx.portDir() + QStringLiteral("/by-id");
    QDir().mkpath(byId);
    return byId + QStringLiteral("/usb-Lumivane_VRT52000_SN0001-if00");
}

SimInstrument::Options withStableLink(const QString &stable)
{
    SimInstrument::Options o;
    o.extraLinks = {stable};
    return o;
}
} // namespace

class TstIdentity : public QObject
{
    Q_OBJECT

    static double cpuPerSecondWaiting()
    {
        const double cpu0 = cpuSeconds();
        QTest::qWait(1000);
        return cpuSeconds() - cpu0;
    }
    double m_idleCpu = 0;

private slots:
    void scanLeavesConsoleAndPhantomAlone();
    void recordKeepsStableName();
    void lostAndReconnected();
    void closeStopsTheWatch();
    void indicatorsFollowThePort();
    void reconnectFollowsStableName();
    void systemTerminalsAreNoPorts();
    void anotherInstrumentOnTheSameName();
    void openAfterALossAsksWhoIsThere_data();
    void openAfterALossAsksWhoIsThere();
    void startupScanKeepsRecordedInstrument_data();
    void startupScanKeepsRecordedInstrument();
    void replugStartsANewLine();
    void refusalSaysWhatTheDeviceIs_data();
    void refusalSaysWhatTheDeviceIs();
};

void TstIdentity::scanLeavesConsoleAndPhantomAlone()
{
    Window w;
    FakeSysfs sys;
    SimInstrument &console = w.fx.addSim(QStringLiteral("COM1"));
    SimInstrument &phantom = w.fx.addSim(QStringLiteral("COM2"));
    SimInstrument::Options other;
    other.model = "other";
    SimInstrument &uart = w.fx.addSim(QStringLiteral("COM3"), other);
    SimInstrument &instrument = w.fx.addSim(QStringLiteral("COM4"));
    sys.addTty(console.slavePath(), QStringLiteral("ttyS0"), "4");
    sys.addTty(phantom.slavePath(), QStringLiteral("ttyS5"), "0");
    sys.addTty(uart.slavePath(), QStringLiteral("ttyS1"), "4");
    sys.setConsoles("tty0 ttyS0");
    QVERIFY(!isScannablePort(console.slavePath(), sys.root()));
    QVERIFY(!isScannablePort(phantom.slavePath(), sys.root()));
    QVERIFY(isScannablePort(uart.slavePath(), sys.root()));
    QVERIFY(isScannablePort(instrument.slavePath(), sys.root())); // a pty: no sysfs entry
    QVERIFY(!isScannablePort(w.fx.portPath(QStringLiteral("COM9")), sys.root()));

    QVERIFY(w->scanFromWindow());
    QCOMPARE(w->session().FoundPortName.text(), QStringLiteral("COM4"));
    // Not a byte to the console or the phantom; a real UART is asked as before.
    QCOMPARE(settled(console, QByteArray(), 20), QByteArray());
    QCOMPARE(settled(phantom, QByteArray(), 0), QByteArray());
    QCOMPARE(settled(uart, QByteArray("get_model\n"), 0), QByteArray("get_model\n"));

    // What `vrt520 ports` would list: the same choice, nothing written.
    const QList<PortInfo> ports = listPorts();
    QStringList names;
    for (const PortInfo &p : ports)
        names.append(p.com + (p.busy ? QStringLiteral(" busy") : QString()));
    QCOMPARE(names, (QStringList{"COM3", "COM4 busy"}));
    QVERIFY(portListText(ports).startsWith(QStringLiteral("COM3  ") + w.fx.portPath("COM3")));
    QCOMPARE(settled(uart, QByteArray("get_model\n"), 20), QByteArray("get_model\n"));
}

void TstIdentity::recordKeepsStableName()
{
    Window w;
    const QString stable = stableName(w);
    w.fx.addSim(QStringLiteral("COM2"), withStableLink(stable));
    QVERIFY(w->scanFromWindow());
    // The record holds the name that stays with the instrument; the window shows the COM name.
    QCOMPARE(w.fx.record(), "SN0001\r\n" + QFile::encodeName(stable) + "\r\n");
    QCOMPARE(w->Status_Label->text(), QStringLiteral("VRT52000 [SN0001] CONNECTED on COM2."));
    QCOMPARE(w->session().FoundPortName.text(), QStringLiteral("COM2"));
    QCOMPARE(LoadPortRecord(), stable);
    QCOMPARE(recordedSerialNumber(), QStringLiteral("SN0001"));
}

void TstIdentity::lostAndReconnected()
{
    Window w;
    SimInstrument &sim = w.fx.addSim(QStringLiteral("COM1"));
    QVERIFY(w->scanFromWindow());
    const QString path = w.fx.portPath(QStringLiteral("COM1"));
    m_idleCpu = cpuPerSecondWaiting();
    sim.vanish();
    QTRY_COMPARE(w.status().count("Port = " + path + " lost"), 1);
    QCOMPARE(w->Status_Label->text(), QStringLiteral("VRT52000 [SN0001] LOST on COM1."));
    QCOMPARE(fontColor(w->Status_Label), QColor(255, 0, 0));
    QVERIFY(!w->Serial->Active());
    // RUN sees the port closed, and Open COM tries to open it again rather than "Already".
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    QVERIFY(!w->Connected_Label->isHidden());
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QVERIFY(!w.memo().last().startsWith(QStringLiteral("Already Opened")));

    // Waiting for the instrument costs next to no processor time: against the same second of
    // an idle window with no watch, at most 1% of a core more.
    const double cpu = cpuPerSecondWaiting();
    QVERIFY2(
        cpu - m_idleCpu < 0.01,
        qPrintable(
            QStringLiteral("%1 s of CPU in 1 s of waiting, %2 s idle").arg(cpu).arg(m_idleCpu)));

    sim.clearReceived();
    QVERIFY(sim.start()); // plugged in again, under the same link
    QTRY_COMPARE_WITH_TIMEOUT(w.status().count("Port = " + path + " reconnected"), 1, 3000);
    QVERIFY(w->Serial->Active());
    QCOMPARE(w->Status_Label->text(), QStringLiteral("VRT52000 [SN0001] CONNECTED on COM1."));
    QCOMPARE(fontColor(w->Status_Label), QColor(0, 128, 128));
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    QVERIFY(w->Connected_Label->isHidden());
    // Asked who it is before anything else went to it.
    QCOMPARE(waitForBytes(sim, 42), QByteArray("get_sn\nsetup 512 loop_1 255 trig_auto run\n"));
    QCOMPARE(w.status().count("Port = " + path + " lost"), 1);
}

void TstIdentity::closeStopsTheWatch()
{
    Window w;
    SimInstrument &sim = w.recordedInstrument();
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    sim.vanish();
    QTRY_VERIFY(!w->Serial->Active());
    QTest::mouseClick(w->Close_COM_Button, Qt::LeftButton);
    QVERIFY(sim.start());
    QTest::qWait(600);
    // The operator closed it: it stays closed until he opens it.
    QVERIFY(!w->Serial->Active());
    QCOMPARE(settled(sim, QByteArray(), 0), QByteArray());
}

void TstIdentity::indicatorsFollowThePort()
{
    Window w;
    // As the window is made: nothing scanned, the label hidden.
    QVERIFY(w->Connected_Label->isHidden());
    QCOMPARE(w->Status_Label->text(), QStringLiteral("Scanning has not been run yet."));
    SimInstrument *sim = nullptr;
    const QColor teal(0, 128, 128), red(255, 0, 0), amber(176, 96, 0);
    const QString connected = QStringLiteral("VRT52000 [SN0001] CONNECTED on COM1.");
    struct Step
    {
        const char *name;
        std::function<void()> act;
        bool open; // the port afterwards; "Not Connected!" shows exactly while it is closed
        QString headline;
        QColor colour;
    };
    auto click = [&](QPushButton *b) { return [&w, b] { QTest::mouseClick(b, Qt::LeftButton); }; };
    const QList<Step> steps = {
        {"scan finds nothing", [&] { QVERIFY(!w->scanFromWindow()); }, false,
         "VRT52000 NOT FOUND !!", red},
        {"scan finds it",
         [&] {
             sim = &w.fx.addSim(QStringLiteral("COM1"));
             QVERIFY(w->scanFromWindow());
         },
         true, connected, teal},
        {"Close_COM", click(w->Close_COM_Button), false, "VRT52000 [SN0001] CLOSED on COM1.",
         amber},
        {"Close_COM again", click(w->Close_COM_Button), false, "VRT52000 [SN0001] CLOSED on COM1.",
         amber},
        {"Open COM", click(w->Open_COM_Button), true, connected, teal},
        // A command opens the closed port as well.
        {"Close_COM, then a preset",
         [&] {
             QTest::mouseClick(w->Close_COM_Button, Qt::LeftButton);
             w->Preset_ComboBox->setCurrentIndex(3);
         },
         true, connected, teal},
        {"unplug", [&] { sim->vanish(); }, false, "VRT52000 [SN0001] LOST on COM1.", red},
        {"replug", [&] { QVERIFY(sim->start()); }, true, connected, teal},
        {"Open COM on an unplugged instrument",
         [&] {
             QTest::mouseClick(w->Close_COM_Button, Qt::LeftButton);
             sim->vanish();
             QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
         },
         false, "VRT52000 [SN0001] NOT OPENED on COM1.", red},
        {"Open COM once it is back",
         [&] {
             QVERIFY(sim->start());
             QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
         },
         true, connected, teal},
    };
    for (const Step &step : steps) {
        step.act();
        // The loss and the return come by themselves, a little later.
        QTRY_COMPARE_WITH_TIMEOUT(w->Status_Label->text(), step.headline, 3000);
        QVERIFY2(w->Serial->Active() == step.open, step.name);
        QVERIFY2(w->Connected_Label->isHidden() == step.open, step.name);
        QVERIFY2(fontColor(w->Status_Label) == step.colour, step.name);
    }
    QVERIFY(w.errors.isEmpty());
}

void TstIdentity::reconnectFollowsStableName()
{
    Window w;
    const QString stable = stableName(w);
    SimInstrument &a = w.fx.addSim(QStringLiteral("COM1"), withStableLink(stable));
    QVERIFY(w->scanFromWindow());
    a.vanish();
    QTRY_VERIFY(!w->Serial->Active());
    // Another device takes COM1; the instrument comes back under another number.
    SimInstrument::Options other;
    other.serialNumber = "SN0002";
    SimInstrument &b = w.fx.addSim(QStringLiteral("COM1"), other);
    a.options().linkPath = w.fx.portPath(QStringLiteral("COM2"));
    QVERIFY(a.start());
    QTRY_VERIFY_WITH_TIMEOUT(w->Serial->Active(), 3000);
    QCOMPARE(w->Serial->devicePath(), stable);
    QCOMPARE(w.status().count("Port = " + stable + " reconnected"), 1);
    a.clearReceived();
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    QCOMPARE(waitForBytes(a, 35), QByteArray("setup 512 loop_1 255 trig_auto run\n"));
    QCOMPARE(settled(b, QByteArray(), 20), QByteArray());
}

void TstIdentity::systemTerminalsAreNoPorts()
{
    // The system's own terminals under other names: never asked, even when a port folder or a
    // record names them.
    for (const char *path : {"/dev/console", "/dev/tty", "/dev/ptmx"}) {
        if (QFileInfo::exists(QString::fromLatin1(path)))
            QVERIFY2(!isScannablePort(QString::fromLatin1(path), QStringLiteral("/sys")), path);
    }
}

void TstIdentity::openAfterALossAsksWhoIsThere_data()
{
    QTest::addColumn<QByteArray>("serialNumber"); // of the device that comes back; empty: silent
    QTest::addColumn<QString>("headline");
    QTest::addColumn<bool>("sends"); // whether RUN goes to it afterwards
    QTest::newRow("the same instrument")
        << QByteArray("SN0001") << QStringLiteral("VRT52000 [SN0001] CONNECTED on COM1.") << true;
    // Opened on purpose: the operator's choice, said in the log.
    QTest::newRow("another instrument")
        << QByteArray("SN0002") << QStringLiteral("VRT52000 [SN0002] CONNECTED on COM1.") << true;
    QTest::newRow("a device that does not answer")
        << QByteArray()
        << QStringLiteral("A device on COM1 does not answer as VRT52000 [SN0001]: not connected.")
        << false;
}

void TstIdentity::openAfterALossAsksWhoIsThere()
{
    // The instrument went; a device is back on its port, and the operator clicks Open COM
    // before the replug watch has looked: the device is asked who it is all the same.
    QFETCH(QByteArray, serialNumber);
    QFETCH(QString, headline);
    QFETCH(bool, sends);
    Window w;
    SimInstrument &a = w.fx.addSim(QStringLiteral("COM1"));
    QVERIFY(w->scanFromWindow());
    a.vanish();
    QTRY_COMPARE(w->Status_Label->text(), QStringLiteral("VRT52000 [SN0001] LOST on COM1."));
    SimInstrument::Options o;
    o.serialNumber = serialNumber.isEmpty() ? QByteArray("SN0001") : serialNumber;
    o.silent = serialNumber.isEmpty();
    SimInstrument &b = w.fx.addSim(QStringLiteral("COM1"), o);
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QCOMPARE(w->Status_Label->text(), headline);
    QVERIFY(b.received().startsWith("get_sn\n"));
    if (serialNumber == "SN0002")
        QVERIFY2(w.memo().contains(QStringLiteral(
                     "VRT52000 [SN0002] answers on COM1, not VRT52000 [SN0001]: commands go to "
                     "it.")),
                 qPrintable(w.memo().join('\n')));
    // A device that does not answer yet (its interpreter may still be starting) is asked again
    // by the watch; nothing else goes to it.
    if (serialNumber.isEmpty())
        QTRY_VERIFY(b.received().count("get_sn\n") >= 2);
    b.clearReceived();
    QTest::mouseClick(w->run_Button, Qt::LeftButton);
    if (sends)
        QTRY_VERIFY(b.received().endsWith("run\n"));
    else
        QVERIFY(!settle(b, 100).contains("run"));
}

void TstIdentity::anotherInstrumentOnTheSameName()
{
    // A COM name with no stable path: unplugging one instrument and plugging another there
    // gives the same name to a different box.
    Window w;
    SimInstrument &a = w.fx.addSim(QStringLiteral("COM1"));
    QVERIFY(w->scanFromWindow());
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    QCOMPARE(w->RUN_BitBtn->text(), QStringLiteral("STOP"));
    w->Preset_ComboBox->setCurrentIndex(2);
    a.vanish();
    QTRY_VERIFY(!w->Serial->Active());
    // While it is away, a command is refused out loud.
    const int before = int(w.memo().size());
    QTest::mouseClick(w->run_Button, Qt::LeftButton);
    QVERIFY2(w.memo().mid(before).join('|').contains(
                 QStringLiteral("Not sent: run: VRT52000 [SN0001] on COM1 is lost")),
             qPrintable(w.memo().mid(before).join('|')));
    // The clock panel says so where the operator works, and keeps showing the rate in force.
    const QString actual = w->Actual_Edit->text();
    w->Preset_ComboBox->setCurrentIndex(1);
    w->Target_Edit->setText(QStringLiteral("1.1e9"));
    QTest::mouseClick(w->Set_Custom_Button, Qt::LeftButton);
    QCOMPARE(w.errors.size(), 2);
    for (const QString &e : w.errors)
        QVERIFY2(e.startsWith(QStringLiteral("Not sent: set_clock 1")) &&
                     e.endsWith(QStringLiteral(": VRT52000 [SN0001] on COM1 is lost; waiting for "
                                               "it to come back.")),
                 qPrintable(e));
    w.errors.clear();
    QCOMPARE(w->Preset_ComboBox->currentIndex(), 2);
    QCOMPARE(w->Actual_Edit->text(), actual);
    QCOMPARE(w->Target_Edit->text(), actual);

    SimInstrument::Options other;
    other.serialNumber = "SN0002";
    SimInstrument &b = w.fx.addSim(QStringLiteral("COM1"), other);
    QTRY_COMPARE_WITH_TIMEOUT(w->Status_Label->text(),
                              QStringLiteral("VRT52000 [SN0002] is on COM1, not [SN0001]: not "
                                             "connected."),
                              3000);
    QCOMPARE(fontColor(w->Status_Label), QColor(255, 0, 0));
    QVERIFY(!w->Serial->Active());
    QVERIFY(!w->Connected_Label->isHidden());
    // Nothing but the question reaches it: not the STOP click, not the console's run.
    QTest::mouseClick(w->RUN_BitBtn, Qt::LeftButton);
    QTest::mouseClick(w->run_Button, Qt::LeftButton);
    QTest::qWait(600);
    QCOMPARE(settled(b, QByteArray("get_sn\n"), 20), QByteArray("get_sn\n"));
    QVERIFY(
        w.memo().last().startsWith(QStringLiteral("Not sent: run: VRT52000 [SN0002] is on COM1")));

    // Opening the port on purpose is the operator's choice of this one.
    QTest::mouseClick(w->Open_COM_Button, Qt::LeftButton);
    QVERIFY(w->Serial->Active());
    QTest::mouseClick(w->run_Button, Qt::LeftButton);
    // Opened again, it is asked once more where it is before the command goes: any
    // instrument's command loop counts, so its model is asked for.
    QCOMPARE(waitForBytes(b, 21), QByteArray("get_sn\nget_model\nrun\n"));
}

void TstIdentity::startupScanKeepsRecordedInstrument_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("recordAfter");
    QTest::addColumn<QString>("log"); // a line the start-up writes, or empty
    QTest::newRow("recorded one answers second")
        << QByteArray("SN0002\r\nCOM2\r\n") << QByteArray("SN0002\r\nCOM2\r\n") << QString();
    QTest::newRow("recorded one moved to another name")
        << QByteArray("SN0002\r\nCOM7\r\n") << QByteArray("SN0002\r\nCOM2\r\n") << QString();
    QTest::newRow("recorded one absent")
        << QByteArray("SN0009\r\nCOM2\r\n") << QByteArray("SN0001\r\nCOM1\r\n")
        << QStringLiteral("The recorded VRT52000 [SN:SN0009] did not answer; VRT52000 "
                          "[SN:SN0001] on COM1 is recorded in its place.");
    QTest::newRow("no record") << QByteArray() << QByteArray("SN0001\r\nCOM1\r\n") << QString();
}

void TstIdentity::startupScanKeepsRecordedInstrument()
{
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, recordAfter);
    QFETCH(QString, log);
    Window w;
    SimInstrument &first = w.fx.addSim(QStringLiteral("COM1"));
    SimInstrument::Options o;
    o.serialNumber = "SN0002";
    SimInstrument &second = w.fx.addSim(QStringLiteral("COM2"), o);
    if (!record.isEmpty())
        w.fx.writeRecord(record);
    w->FormShow();
    QCOMPARE(w.fx.record(), recordAfter);
    if (!log.isEmpty())
        QVERIFY2(w.memo().contains(log), qPrintable(w.memo().join('|')));
    // The start's stop goes to the instrument now recorded, and only there.
    SimInstrument &chosen = recordAfter.startsWith("SN0002") ? second : first;
    SimInstrument &otherOne = recordAfter.startsWith("SN0002") ? first : second;
    QTRY_VERIFY(chosen.received().contains("stop\n"));
    QVERIFY(!settle(otherOne, 20).contains("stop\n"));
}

void TstIdentity::replugStartsANewLine()
{
    Window w;
    SimInstrument &sim = w.fx.addSim(QStringLiteral("COM1"));
    QVERIFY(w->scanFromWindow());
    sim.send("half a li");
    QTRY_VERIFY(w.memo().last().endsWith(QStringLiteral("half a li")));
    sim.vanish();
    QTRY_VERIFY(!w->Serial->Active());
    QVERIFY(sim.start());
    QTRY_VERIFY_WITH_TIMEOUT(w->Serial->Active(), 3000);
    sim.send("ready\r\n");
    QTRY_VERIFY(w.memo().contains(QStringLiteral("ready")));
    QVERIFY2(w.memo().contains(QStringLiteral("half a li")), qPrintable(w.memo().join('|')));
}

void TstIdentity::refusalSaysWhatTheDeviceIs_data()
{
    QTest::addColumn<QString>("path"); // "sim:" then the tty name the simulator stands for
    QTest::addColumn<QString>("refusal");
    QTest::newRow("controlling terminal") << "/dev/tty"
                                          << "the controlling terminal";
    QTest::newRow("console") << "/dev/console"
                             << "the system console";
    QTest::newRow("multiplexer") << "/dev/ptmx"
                                 << "the pseudo-terminal multiplexer";
    QTest::newRow("active virtual terminal") << "/dev/tty0"
                                             << "the active virtual terminal";
    QTest::newRow("virtual terminal") << "/dev/tty2"
                                      << "a virtual terminal";
    QTest::newRow("kernel's console") << "sim:ttyS0"
                                      << "the kernel's console (ttyS0)";
    QTest::newRow("ttyS without a UART") << "sim:ttyS5"
                                         << "ttyS5, which has no UART behind it";
    QTest::newRow("a UART") << "sim:ttyS1" << QString();
    QTest::newRow("a pseudo-terminal") << "sim:" << QString();
    // Opening such a path tells what it is; refusing it here would hide that.
    QTest::newRow("no device") << "/nonexistent/ttyACM0" << QString();
    QTest::newRow("a regular file") << "plain" << QString();
}

void TstIdentity::refusalSaysWhatTheDeviceIs()
{
    QFETCH(QString, path);
    QFETCH(QString, refusal);
    FakeSysfs sys;
    sys.setConsoles("tty0 ttyS0");
    SimFixture fx;
    if (path.startsWith(QLatin1String("sim:"))) {
        SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
        const QString name = path.mid(4);
        if (!name.isEmpty())
            sys.addTty(sim.slavePath(), name, name == QLatin1String("ttyS5") ? "0" : "4");
        path = sim.slavePath();
    } else if (path == QLatin1String("plain")) {
        path = fx.dir() + QStringLiteral("/plain");
        writeFile(path, "1\n");
    } else if (path.startsWith(QLatin1String("/dev/")) && !QFileInfo::exists(path)) {
        QSKIP("this system has no such device");
    }
    QCOMPARE(portRefusal(path, sys.root()), refusal);
}

QTEST_MAIN(TstIdentity)
#include "tst_identity.moc"
