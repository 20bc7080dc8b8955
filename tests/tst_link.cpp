/*
 * Drives the path from a port name to the bytes on the line, with no window in between. A name is
 * first resolved to a device path or network address; SavePortRecord and LoadPortRecord keep that
 * name on disk beside a serial number; a SerialComponent then opens the port, writes, reads,
 * notices a loss and closes. The name and record tests need no port, while the tests that open one
 * mostly talk to a simulator linked into the fixture's port folder. Fixtures and components are
 * locals of the test that uses them, so no state passes from one test to the next.
 */
#include "conversions.h"
#include "portkinds.h"
#include "portlist.h"
#include "portnames.h"
#include "portrecord.h"
#include "serialcomponent.h"
#include "testfixture.h"
#include "textutil.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <optional>

// QtTest runs the private slots in the order declared here and calls a slot ending in _data first,
// to fill the rows for the slot of the same name. The class has no data members. Where a test uses
// both, the fixture is declared before the SerialComponent, so the component is destroyed while
// its simulator still exists.
class TstLink : public QObject
{
    Q_OBJECT

private slots:
    void stripAndContains();
    void portNames_data();
    void portNames();
    void portKinds_data();
    void portKinds();
    void recordReading_data();
    void recordReading();
    void recordWriting();
    void recordWriteFailureKeepsOldRecord();
    void recordOnFullDiskKeepsOldRecord();
    void recordSerialNumberLine_data();
    void recordSerialNumberLine();

    void openCloseStatusLines();
    void openFailures_data();
    void openFailures();
    void closedPortOperations();
    void portMayBeBack_data();
    void portMayBeBack();
    void readAfterBlockingSleepGetsEverything();
    void largeWriteArrivesWhole();
    void openIsExclusive();
    void vanishingDeviceIsReportedOnceWithoutSpinning();
};

// Strip takes blanks and control characters off both ends and leaves the inside alone, so the
// space in "abc def" survives. ContainsText takes the sought text first and the text to search
// second.
void TstLink::stripAndContains()
{
    QCOMPARE(Strip(QStringLiteral(" \r\n\tabc def\r\n\x01")), QStringLiteral("abc def"));
    QCOMPARE(Strip(QStringLiteral("\r\n \r\n")), QString());
    // The length 4 is given because the array starts with a NUL: taken as a C string it would be
    // empty and the check would prove nothing about stripping.
    QCOMPARE(Strip(QByteArray("\x00\x20x\x1f", 4)), QByteArray("x"));
    QVERIFY(
        ContainsText(QStringLiteral("VRT52000"), QStringLiteral("MicroPython VRT52000 v1\r\n>>>")));
    QVERIFY(!ContainsText(QStringLiteral("VRT52000"), QStringLiteral("vrt52000")));
    // An empty search text counts as not found, unlike QString::contains, which finds it in any
    // string.
    QVERIFY(!ContainsText(QString(), QStringLiteral("abc")));
    QVERIFY(!ContainsText(QStringLiteral("VRT52000"), QStringLiteral("VRT5200")));
    QCOMPARE(cut255(QString(300, QLatin1Char('x'))).size(), 255);
    ShortString s;
    // Assigning to a ShortString cuts without an error: 256 characters go in, 255 stay.
    s = QString(256, QLatin1Char('y'));
    QCOMPARE(s.text().size(), 255);
}

// With an empty port folder the number picks the device family: COM1 to COM64 give ttyACM(n-1),
// COM65 to COM128 give ttyUSB(n-65), COM129 to COM160 give ttyS(n-129). So COM128 is ttyUSB63 and
// COM160 is ttyS31. The rows sit on both sides of each border, where an off-by-one would show.
void TstLink::portNames_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("portDir");
    QTest::addColumn<QString>("path");
    QTest::newRow("COM1") << "COM1"
                          << ""
                          << "/dev/ttyACM0";
    QTest::newRow("COM64") << "COM64"
                           << ""
                           << "/dev/ttyACM63";
    QTest::newRow("COM65") << "COM65"
                           << ""
                           << "/dev/ttyUSB0";
    QTest::newRow("COM128") << "COM128"
                            << ""
                            << "/dev/ttyUSB63";
    QTest::newRow("COM129") << "COM129"
                            << ""
                            << "/dev/ttyS0";
    QTest::newRow("COM160") << "COM160"
                            << ""
                            << "/dev/ttyS31";
    // COM161 to COM255 are valid names with no built-in device; they lead somewhere only when a
    // port folder is set, as the COM255 row below shows.
    QTest::newRow("COM161 has no device") << "COM161"
                                          << ""
                                          << "";
    QTest::newRow("COM255 has no device") << "COM255"
                                          << ""
                                          << "";
    QTest::newRow("port folder") << "COM7"
                                 << "/tmp/p"
                                 << "/tmp/p/COM7";
    QTest::newRow("port folder COM255") << "COM255"
                                        << "/tmp/p"
                                        << "/tmp/p/COM255";
    // A name that begins with a slash is taken unchanged, even with a port folder set.
    QTest::newRow("path as it stands") << "/dev/pts/3"
                                       << "/tmp/p"
                                       << "/dev/pts/3";
    QTest::newRow("COM0") << "COM0"
                          << ""
                          << "";
    QTest::newRow("COM256") << "COM256"
                            << "/tmp/p"
                            << "";
    // Just one spelling is accepted for each number, so two different names cannot mean the same
    // port.
    QTest::newRow("leading zero") << "COM07"
                                  << "/tmp/p"
                                  << "";
    QTest::newRow("lower case") << "com1"
                                << ""
                                << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    // Joined to the folder this would leave it, as /tmp/p/../COM1. It neither begins with a slash
    // nor reads as a COM name, so it resolves to nothing.
    QTest::newRow("relative climb") << "../COM1"
                                    << "/tmp/p"
                                    << "";
}

void TstLink::portNames()
{
    QFETCH(QString, device);
    QFETCH(QString, portDir);
    QFETCH(QString, path);
    QCOMPARE(resolvePortPath(device, portDir), path);
}

// Each row gives a name and what its PortKind entry must answer. A name that is no network address
// falls to PortKind::Local, even a malformed one, and the problem text then explains what is wrong
// with it.
void TstLink::portKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");    // with COMn in /tmp/p
    QTest::addColumn<QString>("problem"); // for a name that maps to no device
    QTest::addColumn<bool>("askedWhenRecorded");
    QTest::addColumn<bool>("scannable"); // with no device behind any local name
    QTest::addColumn<bool>("followsDevice");
    const QString noName = QStringLiteral("no port name: COM1 to COM255, a device path beginning "
                                          "with /, or rfc2217://HOST:PORT or socket://HOST:PORT");
    // A network port is asked by name, even one whose open can only say what is wrong with it.
    QTest::newRow("rfc2217") << "rfc2217://rack-3:7000" << int(PortKind::Rfc2217)
                             << "rfc2217://rack-3:7000"
                             << "" << true << true << false;
    // The scheme is recognised in either case, but the name is passed on as typed, capitals
    // included.
    QTest::newRow("raw TCP in capitals")
        << "SOCKET://rack-3:4001" << int(PortKind::RawTcp) << "SOCKET://rack-3:4001"
        << "" << true << true << false;
    // The scheme alone decides the kind. Without a port number there is no path to open, yet the
    // name keeps its network kind, so the message can speak of the missing port instead of calling
    // it no port name.
    QTest::newRow("network name without port")
        << "rfc2217://rack-3" << int(PortKind::Rfc2217) << ""
        << "no port number in rfc2217://rack-3 (rfc2217://HOST:PORT, PORT from 1 to 65535)" << true
        << true << false;
    // Only a path stays with its device when it comes back under another number.
    QTest::newRow("stable USB name")
        << "/dev/serial/by-id/usb-Lumivane_VRT52000-if00" << int(PortKind::Local)
        << "/dev/serial/by-id/usb-Lumivane_VRT52000-if00"
        << "" << false << false << true;
    QTest::newRow("COM name") << "COM7" << int(PortKind::Local) << "/tmp/p/COM7"
                              << "" << false << false << false;
    // This spelling error has its own message naming the right form, rather than the general list
    // of accepted names.
    QTest::newRow("lower-case COM name")
        << "com1" << int(PortKind::Local) << ""
        << "port names are written in capitals, COM1" << false << false << false;
    // An unknown scheme gets no kind of its own: it is handled as a local name that maps to no
    // device.
    QTest::newRow("another scheme")
        << "telnet://rack-3:23" << int(PortKind::Local) << "" << noName << false << false << false;
    QTest::newRow("scheme without slashes")
        << "rfc2217:rack-3:7000" << int(PortKind::Local) << "" << noName << false << false << false;
    QTest::newRow("empty") << "" << int(PortKind::Local) << ""
                           << "an empty port name" << false << false << false;
}

void TstLink::portKinds()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(QString, problem);
    QFETCH(bool, askedWhenRecorded);
    QFETCH(bool, scannable);
    QFETCH(bool, followsDevice);
    const QTemporaryDir noPorts;
    QVERIFY(noPorts.isValid());
    // An empty folder stands in for the port folder, so COM7 has no device here whatever is
    // plugged into the machine running the test.
    qputenv("VRT520_PORT_DIR", QFile::encodeName(noPorts.path()));
    // QCOMPARE leaves the function when it fails, so the variable is removed by a guard; otherwise
    // a failed row would leave later tests pointing at a deleted folder.
    const auto unset = qScopeGuard([] { qunsetenv("VRT520_PORT_DIR"); });
    const PortKind &entry = portKindOf(name);
    QCOMPARE(int(entry.id), kind);
    QCOMPARE(resolvePortPath(name, QStringLiteral("/tmp/p")), path);
    // The problem text is compared just for names without a path; in the other rows the column
    // stays empty and is not looked at.
    if (path.isEmpty())
        QCOMPARE(portNameProblem(name), problem);
    QCOMPARE(entry.askedWhenRecorded, askedWhenRecorded);
    QCOMPARE(entry.scannable(name, sysfsRoot()), scannable);
    QCOMPARE(entry.followsDevice(name), followsDevice);
}

// A record is exactly two lines, serial number then port name, with CR LF, LF or CR as the line
// end and the last one optional. With any other number of lines the port reads as empty, which
// LoadPortRecord also returns when there is no file.
void TstLink::recordReading_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("port");
    QTest::newRow("as written") << QByteArray("SN1\r\nCOM3\r\n") << "COM3";
    QTest::newRow("empty serial number") << QByteArray("\r\nCOM3\r\n") << "COM3";
    QTest::newRow("no final line end") << QByteArray("SN1\r\nCOM3") << "COM3";
    QTest::newRow("line feeds alone") << QByteArray("SN1\nCOM3\n") << "COM3";
    QTest::newRow("carriage returns alone") << QByteArray("SN1\rCOM3\r") << "COM3";
    // Unlike the serial number on saving, the port name is not stripped on reading.
    QTest::newRow("blanks kept") << QByteArray("SN1\r\n COM3 \r\n") << " COM3 ";
    // Even an empty third line spoils the record, though its second line is a good name.
    QTest::newRow("empty third line") << QByteArray("SN1\r\nCOM3\r\n\r\n") << "";
    // Taking the second line regardless would give "1" as the port, a piece of the serial number.
    QTest::newRow("serial number on two lines") << QByteArray("SN\r\n1\r\nCOM3\r\n") << "";
    QTest::newRow("one line") << QByteArray("COM3\r\n") << "";
    QTest::newRow("empty file") << QByteArray() << "";
    QTest::newRow("long name cut")
        << QByteArray("SN\r\n" + QByteArray(300, 'C') + "\r\n") << QString(255, QLatin1Char('C'));
}

void TstLink::recordReading()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, port);
    SimFixture fx;
    QCOMPARE(LoadPortRecord(), QString());
    fx.writeRecord(contents);
    QCOMPARE(LoadPortRecord(), port);
}

// Saving strips the serial number, and an empty one still gets its line, so the port name stays on
// the second line where LoadPortRecord looks for it.
void TstLink::recordWriting()
{
    SimFixture fx;
    SavePortRecord(QStringLiteral(" SN42\r\n"), QStringLiteral("COM3"));
    QCOMPARE(fx.record(), QByteArray("SN42\r\nCOM3\r\n"));
    SavePortRecord(QString(), QStringLiteral("COM12"));
    QCOMPARE(fx.record(), QByteArray("\r\nCOM12\r\n"));
    QCOMPARE(LoadPortRecord(), QStringLiteral("COM12"));
}

// A save that cannot write into the folder must raise HandlerError with the record's file name in
// it and leave the old record byte for byte.
void TstLink::recordWriteFailureKeepsOldRecord()
{
    SimFixture fx;
    SavePortRecord(QStringLiteral("OLD"), QStringLiteral("COM2"));
    // Read and search rights stay, for others too, so the unprivileged user can still reach the
    // folder; what goes is the right to create or replace a file in it.
    QFile::setPermissions(fx.dir(),
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    bool raised = false;
    {
        // Root is not held back by permission bits, so the save has to run as an ordinary user to
        // fail. The block ends that state before the permissions are put back.
        Unprivileged asUser;
        try {
            SavePortRecord(QStringLiteral("NEW"), QStringLiteral("COM9"));
        } catch (const HandlerError &e) {
            raised = true;
            QVERIFY(e.message().contains(QStringLiteral("vrt520_com_sn.lumivane")));
        }
    }
    // Put back before QVERIFY(raised), which returns on failure and would leave the folder
    // unwritable.
    QFile::setPermissions(fx.dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(raised);
    QCOMPARE(fx.record(), QByteArray("OLD\r\nCOM2\r\n"));
}

void TstLink::recordOnFullDiskKeepsOldRecord()
{
    SimFixture fx;
    SavePortRecord(QStringLiteral("OLD"), QStringLiteral("COM2"));
    {
        // The new record, NEW and COM9 with their line ends, takes 11 bytes, so the write breaks
        // off past the limit of 4. The limit ends with the block, before the old record is read
        // back.
        FileSizeLimit full(4);
        QVERIFY_THROWS_EXCEPTION(HandlerError,
                                 SavePortRecord(QStringLiteral("NEW"), QStringLiteral("COM9")));
    }
    QCOMPARE(fx.record(), QByteArray("OLD\r\nCOM2\r\n"));
    // The failed save must also leave no partly written file listed beside the record.
    QCOMPARE(QDir(fx.dir()).entryList(QDir::Files), QStringList{"vrt520_com_sn.lumivane"});
}

// The line kept is the first one with text in it, without control characters and at most 255
// characters long. A reply of several lines would otherwise push the port name off the record's
// second line.
void TstLink::recordSerialNumberLine_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << "SN0001\r\n"
                           << "SN0001";
    QTest::newRow("CR LF inside") << "SN1\r\nSN2\r\n"
                                  << "SN1";
    QTest::newRow("echo first") << "\r\nSN7\r\n>>> "
                                << "SN7";
    QTest::newRow("NUL inside") << QStringLiteral("SN") + QChar(0) + QStringLiteral("X") << "SNX";
    // Only the ESC character itself goes; the printable rest of the sequence stays in the serial
    // number.
    QTest::newRow("ESC sequences") << "\x1b[31mSN0001\x1b[0m"
                                   << "[31mSN0001[0m";
    QTest::newRow("C1 control") << QStringLiteral("SN") + QChar(0x85) + "1"
                                << "SN1";
    QTest::newRow("300 characters") << QString(300, 'A') << QString(255, 'A');
}

void TstLink::recordSerialNumberLine()
{
    QFETCH(QString, reply);
    QFETCH(QString, line);
    QCOMPARE(recordSerialNumber(reply), line);
    // Whatever the reply, the record written reads back.
    SimFixture fx;
    SavePortRecord(reply, QStringLiteral("COM3"));
    QCOMPARE(LoadPortRecord(), QStringLiteral("COM3"));
    QCOMPARE(fx.record(), line.toLatin1() + "\r\nCOM3\r\n");
}

// Pins the exact sequence of status reports for one session. The repeated open and close must add
// nothing, and the connect and close reports carry the resolved path, not the name COM1.
void TstLink::openCloseStatusLines()
{
    SimFixture fx;
    fx.addSim(QStringLiteral("COM1"));
    SerialComponent serial;
    QSignalSpy status(&serial, &SerialComponent::status);
    serial.Device = QStringLiteral("COM1");
    serial.open();
    QVERIFY(serial.Active());
    serial.open(); // no effect, no second report
    serial.writeText(QByteArrayLiteral("get_model\n"));
    QTest::qWait(50);
    const QByteArray reply = serial.readData();
    QCOMPARE(reply, QByteArray("VRT52000 waveform generator\r\n"));
    serial.close();
    QVERIFY(!serial.Active());
    serial.close(); // no effect
    const QString path = fx.portPath(QStringLiteral("COM1"));
    QList<QPair<int, QString>> seen;
    for (const auto &args : status)
        seen.append({args.at(0).toInt(), args.at(1).toString()});
    // The counts travel as decimal text: "get_model" with its line feed is 10 bytes, and the read
    // count is the size of the reply, line end included.
    const QList<QPair<int, QString>> expected = {{HR_Connect, path},
                                                 {HR_WriteCount, QStringLiteral("10")},
                                                 {HR_ReadCount, QString::number(reply.size())},
                                                 {HR_SerialClose, path}};
    QCOMPARE(seen, expected);
}

// The exception text is the same for each cause, so the rows tell causes apart by openFailure(),
// the wording for the operator, and openError(), the value for code.
void TstLink::openFailures_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("makeEntry"); // "", "file", "dir", "null", "held", "denied"
    QTest::addColumn<QString>("reason");
    QTest::addColumn<PortError>("error");
    const QString none = QStringLiteral("no such device");
    const QString notSerial = QStringLiteral("not a serial device");
    QTest::newRow("missing entry") << "COM5"
                                   << "" << none << PortError::NoSuchDevice;
    QTest::newRow("regular file") << "COM5"
                                  << "file" << notSerial << PortError::NotSerial;
    QTest::newRow("folder") << "COM5"
                            << "dir" << notSerial << PortError::NotSerial;
    QTest::newRow("/dev/null") << "COM5"
                               << "null" << notSerial << PortError::NotSerial;
    QTest::newRow("unmapped name") << "COM300"
                                   << "" << none << PortError::NoSuchDevice;
    QTest::newRow("empty name") << ""
                                << "" << none << PortError::NoSuchDevice;
    QTest::newRow("held by another program")
        << "COM5"
        << "held" << QStringLiteral("busy: another program holds it") << PortError::Busy;
    QTest::newRow("no permission")
        << "COM5"
        << "denied" << QStringLiteral("Permission denied: is the user in the dialout group?")
        << PortError::PermissionDenied;
}

void TstLink::openFailures()
{
    QFETCH(QString, device);
    QFETCH(QString, makeEntry);
    QFETCH(QString, reason);
    QFETCH(PortError, error);
    SimFixture fx;
    const QString entry = fx.portPath(QStringLiteral("COM5"));
    // Declared outside the branch so that it still holds the port when the second component tries
    // to open it.
    SerialComponent holder;
    if (makeEntry == QLatin1String("file")) {
        QFile f(entry);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (makeEntry == QLatin1String("dir")) {
        QVERIFY(QDir().mkpath(entry));
    } else if (makeEntry == QLatin1String("null")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), entry));
    } else if (makeEntry == QLatin1String("held")) {
        // The holder opens the device by its own name and the test goes through the COM5 link, so
        // busy must be found on the device and not by comparing names.
        holder.Device = fx.addSim(QStringLiteral("COM5")).slavePath();
        holder.open();
    } else if (makeEntry == QLatin1String("denied")) {
        fx.addSim(QStringLiteral("COM5"));
    }
    SerialComponent serial;
    QSignalSpy status(&serial, &SerialComponent::status);
    serial.Device = device;
    try {
        // The pty belongs to root and its group: an ordinary user may not open it.
        std::optional<Unprivileged> asUser;
        // The optional drops the privileges in this one row, after the simulator was set up with
        // them, and gives them back when the exception leaves the try block.
        if (makeEntry == QLatin1String("denied"))
            asUser.emplace();
        serial.open();
        QFAIL("the open did not fail");
    } catch (const HandlerError &e) {
        QCOMPARE(e.kind(), QStringLiteral("Exception"));
        // For COM300 and the empty name the resolved path is empty, so the message ends right
        // after "device".
        QCOMPARE(e.message(), QStringLiteral("Could not open device ") + resolvePortPath(device));
    }
    QCOMPARE(serial.openFailure(), reason);
    QCOMPARE(serial.openError(), error);
    QVERIFY(!serial.Active());
    // A failed open emits no status; the caller learns of it from the exception alone.
    QCOMPARE(status.count(), 0);
}

// The two directions differ on a port that was never opened: a write returns 0 quietly, a read
// raises.
void TstLink::closedPortOperations()
{
    SerialComponent serial;
    QSignalSpy status(&serial, &SerialComponent::status);
    // Nothing goes out on a closed port, and neither write says otherwise.
    QCOMPARE(serial.writeText(QByteArrayLiteral("run\n")), 0);
    QCOMPARE(serial.writeBytes(QByteArrayLiteral("abc")), 0);
    try {
        serial.readData();
        QFAIL("no error on a closed port");
    } catch (const HandlerError &e) {
        QCOMPARE(e.kind(), QStringLiteral("Exception"));
        QCOMPARE(e.message(), QStringLiteral("ComPort error: can not read from a closed port."));
    }
    QCOMPARE(status.count(), 0);
}

void TstLink::portMayBeBack_data()
{
    QTest::addColumn<QString>("where"); // "node", "no node", or the scheme a server listens for
    QTest::addColumn<bool>("back");
    QTest::newRow("device node there") << "node" << true;
    QTest::newRow("device node gone") << "no node" << false;
    QTest::newRow("RFC 2217 server listening") << "rfc2217" << true;
    QTest::newRow("raw TCP server listening") << "socket" << true;
}

void TstLink::portMayBeBack()
{
    QFETCH(QString, where);
    QFETCH(bool, back);
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QTcpServer server;
    QString path = dir.filePath(QStringLiteral("ttyACM0"));
    if (where == QLatin1String("node")) {
        // A plain file is enough: the question is only whether something stands at the path.
        // Whether it can be opened as a serial port is for open() to find out.
        QFile node(path);
        QVERIFY(node.open(QIODevice::WriteOnly));
    } else if (where != QLatin1String("no node")) {
        // No port number is given, so the system picks a free one; serverPort() is therefore read
        // after listen().
        QVERIFY(server.listen(QHostAddress::LocalHost));
        path = QStringLiteral("%1://127.0.0.1:%2").arg(where).arg(server.serverPort());
    }
    SerialComponent serial;
    // A server's port is back once the connection begun for it stands; asking never waits.
    if (back)
        QTRY_VERIFY_WITH_TIMEOUT(serial.portMayBeBack(path), 5000);
    else
        QVERIFY(!serial.portMayBeBack(path));
}

// The blocking sleep keeps the event loop from running, so readData() cannot count on
// notifications having gathered the bytes; one call must fetch the whole burst of 9890 bytes. The
// second call shows that an open port with nothing waiting gives an empty array, not an error.
void TstLink::readAfterBlockingSleepGetsEverything()
{
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    SerialComponent serial;
    serial.Device = QStringLiteral("COM1");
    serial.open();
    QByteArray burst;
    for (int i = 0; i < 1000; ++i)
        burst += "line " + QByteArray::number(i) + "\r\n";
    sim.send(burst);
    QThread::msleep(200); // blocking, as the handlers wait
    QCOMPARE(serial.readData(), burst);
    QCOMPARE(serial.readData(), QByteArray());
}

void TstLink::largeWriteArrivesWhole()
{
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    SerialComponent serial;
    QSignalSpy incomplete(&serial, &SerialComponent::writeIncomplete);
    serial.Device = QStringLiteral("COM1");
    serial.open();
    QByteArray block(20000, '\0');
    // Since 7 and 256 share no factor, any 256 bytes in a row hold each byte value once, line
    // feed, carriage return and NUL among them. At i = 111, for example, 778 wraps to 10, a line
    // feed. A port that translated or swallowed such characters would change the block.
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 7 + 1);
    // The simulator takes a binary block after its command, so the bytes are not parsed.
    QCOMPARE(serial.writeBytes("binary 10000\n" + block), qint64(13 + block.size()));
    QCOMPARE(waitForBytes(sim, 13 + block.size()), "binary 10000\n" + block);
    QCOMPARE(incomplete.count(), 0);
}

// One holder at a time, whichever name is used. The refused attempts must not disturb the first
// component, which still writes afterwards, and its close must free the device for the next.
void TstLink::openIsExclusive()
{
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    SerialComponent first;
    first.Device = QStringLiteral("COM1");
    first.open();
    // The same device under its own name and under the link.
    for (const QString &name : {sim.slavePath(), QStringLiteral("COM1")}) {
        SerialComponent second;
        second.Device = name;
        QVERIFY_THROWS_EXCEPTION(HandlerError, second.open());
        QVERIFY(!second.Active());
    }
    first.writeText(QByteArrayLiteral("run\n"));
    QCOMPARE(waitForBytes(sim, 4), QByteArray("run\n"));
    first.close();
    SerialComponent third;
    third.Device = sim.slavePath();
    third.open();
    QVERIFY(third.Active());
}

// After a hang-up a descriptor keeps reporting itself ready, so a watcher left on it would run
// without pause. The test checks for one deviceLost signal, little processor time, and a component
// that can be opened again.
void TstLink::vanishingDeviceIsReportedOnceWithoutSpinning()
{
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    SerialComponent serial;
    QSignalSpy lost(&serial, &SerialComponent::deviceLost);
    serial.Device = QStringLiteral("COM1");
    serial.open();
    sim.vanish();
    // Measured across the loss itself: a busy loop would use close to the full 0.5 s, against the
    // 0.1 s allowed.
    const double cpu0 = cpuSeconds();
    QTest::qWait(500);
    const double cpu = cpuSeconds() - cpu0;
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY2(cpu < 0.1, qPrintable(QStringLiteral("%1 s of CPU in 0.5 s").arg(cpu)));
    // The port counts as closed: nothing is written, and the next open opens again.
    QVERIFY(!serial.Active());
    QCOMPARE(serial.writeBytes(QByteArrayLiteral("run\n")), 0);
    // After a loss, a read gives nothing instead of raising as it does on a port never opened, so
    // a handler caught midway by an unplug does not fail here.
    QCOMPARE(serial.readData(), QByteArray());
    serial.close();

    // A new simulator takes over the COM1 link. Device is still COM1, so the same component
    // reaches the new device without being set up again.
    SimInstrument &back = fx.addSim(QStringLiteral("COM1"));
    serial.open();
    serial.writeText(QByteArrayLiteral("stop\n"));
    QCOMPARE(waitForBytes(back, 5), QByteArray("stop\n"));
    // Neither the close after the loss nor the new open may report the old loss a second time.
    QCOMPARE(lost.count(), 1);
}

QTEST_MAIN(TstLink)
#include "tst_link.moc"
