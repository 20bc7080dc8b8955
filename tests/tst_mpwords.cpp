// The command line's MicroPython words, exec and fs, against the simulated instrument's real
// MicroPython through its raw REPL; and the reading of what the instrument sends back.
#include "clifixture.h"
#include "instrumentfiles.h"
#include "rawrepl.h"
#include "words.h"

#include <QCryptographicHash>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

Q_DECLARE_METATYPE(SimInstrument::RawPaste)

namespace {
// The instrument's command loop answers a query, as only it does: the scan of init finds it.
bool atCommandLoop(const SimFixture &fx)
{
    const Run r = runVrt520(fx, {QStringLiteral("-q"), QStringLiteral("init")});
    if (r.exitCode != 0)
        qWarning("init: %s", qPrintable(r.err));
    return r.exitCode == 0;
}
} // namespace

class TstMpWords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listingSetsUnaskedLinesAside_data();
    void listingSetsUnaskedLinesAside();
    void listingShowsNamesSafely_data();
    void listingShowsNamesSafely();
    void putCheck_data();
    void putCheck();
    void instrumentErrors_data();
    void instrumentErrors();
    void readDecoderFindsWhatWentWrong_data();
    void readDecoderFindsWhatWentWrong();
    void exec_data();
    void exec();
    void slowInstrumentLeavesTheLineClean();
    void printingInstrumentDoesNotHoldTheTools_data();
    void printingInstrumentDoesNotHoldTheTools();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void printingProgramIsNoCommandLoop();
    void interruptStopsTheCodeOnTheInstrument_data();
    void interruptStopsTheCodeOnTheInstrument();
    void filesRoundTrip_data();
    void filesRoundTrip();
    void putTargets_data();
    void putTargets();
    void unplugDuringPutKeepsTheOldFile();
    void fsMistakes_data();
    void fsMistakes();
};

void TstMpWords::initTestCase()
{
    const SimInstrument::Options o = withMicroPython();
    const QString missing = SimInstrument::micropythonMissing(o.node, o.micropythonDir);
    if (!missing.isEmpty())
        QFAIL(qPrintable(missing));
}

void TstMpWords::listingSetsUnaskedLinesAside_data()
{
    const QByteArray a = ":f 11 " + QByteArray("a.py").toHex() + " 4\r\n";
    const QByteArray d = ":d 0 " + QByteArray("data").toHex() + " 4\r\n";
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("entries"); // -1: no whole listing
    QTest::newRow("quiet") << a + d + "# 2\r\n" << 2;
    QTest::newRow("empty folder") << QByteArray("# 0\r\n") << 0;
    QTest::newRow("lines between") << "tick 1\r\n" + a + "tick 2\r\n" + d + "# 2\r\n" << 2;
    QTest::newRow("a line cut by another") << a + d.left(8) + "tick 3\r\n" + d.mid(8) + "# 2\r\n"
                                           << -1;
    // What is left of the name before the cut is a name of its own.
    QTest::newRow("a name cut where a byte ends")
        << a + d.left(11) + "\r\ntick 3\r\n" + d.mid(11) + "# 2\r\n"
        << -1;
    QTest::newRow("the count lost") << a + d << -1;
    QTest::newRow("a printed count first") << "# 7\r\n" + a + d + "# 2\r\n" << -1;
}

void TstMpWords::listingSetsUnaskedLinesAside()
{
    QFETCH(QByteArray, output);
    QFETCH(int, entries);
    const auto listing = instrumentfiles::parseListing(output);
    QCOMPARE(listing ? int(listing->size()) : -1, entries);
}

void TstMpWords::listingShowsNamesSafely_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("a line end and a fake entry")
        << QStringLiteral("evil\n       99 fake.bin") << QByteArray("evil\\x0a       99 fake.bin");
    QTest::newRow("a colour") << QStringLiteral("\x1b[31mred") << QByteArray("\\x1b[31mred");
    QTest::newRow("a window title")
        << QStringLiteral("\x1b]0;owned\x07t") << QByteArray("\\x1b]0;owned\\x07t");
    QTest::newRow("letters beyond ASCII") << QStringLiteral("Größe_µs") << QByteArray("Größe_µs");
}

void TstMpWords::listingShowsNamesSafely()
{
    // One entry is one line, and no byte of a name reaches the terminal as a control.
    QFETCH(QString, name);
    QFETCH(QByteArray, shown);
    const QByteArray text = instrumentfiles::listingText({{name, false, 5}});
    QCOMPARE(text, "           5 " + shown + "\n");
}

void TstMpWords::instrumentErrors_data()
{
    // What comes between the raw REPL's two end marks, what of it was printed unasked, and the
    // error as the operator reads it.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("unasked");
    QTest::addColumn<QString>("said");
    const QByteArray traceback = "Traceback (most recent call last):\r\n  File \"<stdin>\", line "
                                 "3, in <module>\r\n";
    QTest::newRow("a number alone")
        << traceback + "OSError: 2\r\n"
        << QByteArray() << "OSError: [Errno 2] ENOENT: no such file or directory";
    QTest::newRow("a number and its name")
        << traceback + "OSError: [Errno 28] ENOSPC\r\n"
        << QByteArray() << "OSError: [Errno 28] ENOSPC: no space left on the instrument";
    QTest::newRow("a number no board uses") << traceback + "OSError: 999\r\n"
                                            << QByteArray() << "OSError: 999";
    // A port on its C library's numbers: the name it printed counts, not the number.
    QTest::newRow("a name of its own") << traceback + "OSError: [Errno 110] ESHUTDOWN\r\n"
                                       << QByteArray() << "OSError: [Errno 110] ESHUTDOWN";
    QTest::newRow("a known name under another number")
        << traceback + "OSError: [Errno 44] ENOENT\r\n"
        << QByteArray() << "OSError: [Errno 44] ENOENT: no such file or directory";
    QTest::newRow("lines printed unasked before and after")
        << "tick 1\r\n" + traceback + "ValueError: no\r\ntick 2\r\n"
        << QByteArray("tick 1\r\n") << "ValueError: no";
    QTest::newRow("an exception without a traceback")
        << QByteArray("tick\r\nMemoryError: \r\n") << QByteArray("tick\r\n") << "MemoryError:";
    QTest::newRow("only lines printed unasked")
        << QByteArray("tick 1\r\ntick 2\r\n") << QByteArray("tick 1\r\ntick 2\r\n") << "tick 2";
}

void TstMpWords::putCheck_data()
{
    const QByteArray contents = everyByte(2);
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("matches");
    QTest::newRow("size and SHA-256") << instrumentfiles::expectedCheck(contents) + "\r\n" << true;
    QTest::newRow("no hashlib: size and -") << QByteArray("512 -\r\n") << true;
    QTest::newRow("among lines printed unasked")
        << "tick\r\n" + instrumentfiles::expectedCheck(contents) + "\r\ntock\r\n"
        << true;
    QTest::newRow("another size, no hashlib") << QByteArray("511 -\r\n") << false;
    QTest::newRow("another digest") << "512 " + QByteArray(64, '0') + "\r\n" << false;
}

void TstMpWords::putCheck()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, matches);
    QCOMPARE(instrumentfiles::checkMatches(output, everyByte(2)), matches);
}

void TstMpWords::instrumentErrors()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, unasked);
    QFETCH(QString, said);
    QCOMPARE(unaskedBeforeError(text), unasked);
    QCOMPARE(instrumentfiles::errorLine(text), said);
}

void TstMpWords::readDecoderFindsWhatWentWrong_data()
{
    const QByteArray data = everyByte(5);
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    QByteArray lines;
    for (qsizetype at = 0; at < data.size(); at += 1024)
        lines += ":" + data.mid(at, 1024).toHex() + "\r\n";
    const QByteArray end = "#" + QByteArray::number(data.size()) + ' ' + digest + "\r\n";
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("problem");
    QTest::newRow("whole") << lines + end << QString();
    QTest::newRow("whole, no hashlib") << lines + "#1280 -\r\n" << QString();
    QTest::newRow("the end never came") << lines << QStringLiteral("did not come");
    QTest::newRow("a line lost") << lines.mid(lines.indexOf('\n') + 1) + end
                                 << QStringLiteral("bytes arrived of the 1280");
    QByteArray flipped = lines;
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    QTest::newRow("a digit changed") << flipped + end << QStringLiteral("differ");
    QTest::newRow("lines printed unasked between")
        << "tick\r\n" + lines + "# tock\r\n" + end + "tick\r\n"
        << QString();
    QTest::newRow("a line cut by one printed unasked")
        << lines.left(20) + "tick\r\n" + lines.mid(20) + end << QStringLiteral("garbled");
}

void TstMpWords::readDecoderFindsWhatWentWrong()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, problem);
    instrumentfiles::ReadDecoder decoder;
    // As the port hands it over: in pieces cut anywhere.
    for (qsizetype at = 0; at < answer.size(); at += 7)
        decoder.feed(answer.mid(at, 7));
    if (problem.isEmpty()) {
        QCOMPARE(decoder.problem(), QString());
        QCOMPARE(decoder.data(), everyByte(5));
    } else {
        QVERIFY2(decoder.problem().contains(problem), qPrintable(decoder.problem()));
    }
}

void TstMpWords::exec_data()
{
    QTest::addColumn<bool>("atPrompt");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("reboots"); // soft reboots the instrument went through
    const QStringList code{QStringLiteral("exec"), QStringLiteral("print(6*7)")};
    QTest::newRow("output") << false << code << QByteArray() << 0 << QByteArray("42\n") << QString()
                            << 1;
    QTest::newRow("found at MicroPython's prompt")
        << true << code << QByteArray() << 0 << QByteArray("42\n") << QString() << 0;
    QTest::newRow("exception") << false
                               << QStringList{QStringLiteral("exec"),
                                              QStringLiteral("x = [1]\nx[2]")}
                               << QByteArray() << 1 << QByteArray() << QStringLiteral("IndexError")
                               << 1;
    QTest::newRow("a script file, indented")
        << false
        << QStringList{QStringLiteral("exec"), QStringLiteral("-f"), QStringLiteral("s.py")}
        << QByteArray("def f(n):\n    for i in range(n):\n        print('line', i)\n\nf(2)\n") << 0
        << QByteArray("line 0\nline 1\n") << QString() << 1;
    QTest::newRow("output, then an exception")
        << false
        << QStringList{QStringLiteral("exec"),
                       QStringLiteral("print('half')\nraise ValueError('no')")}
        << QByteArray() << 1 << QByteArray("half\n") << QStringLiteral("ValueError: no") << 1;
    // Output that pauses longer than the raw REPL's reads wait comes once all the same.
    QTest::newRow("output with a pause")
        << false
        << QStringList{QStringLiteral("exec"),
                       QStringLiteral("import time\nprint('a')\ntime.sleep(0.2)\nprint('b')")}
        << QByteArray() << 0 << QByteArray("a\nb\n") << QString() << 1;
    QTest::newRow("a syntax error")
        << false << QStringList{QStringLiteral("exec"), QStringLiteral("print(")} << QByteArray()
        << 1 << QByteArray() << QStringLiteral("SyntaxError") << 1;
    // The reboot the code asks for is its success: nothing more goes to the rebooted loop.
    QTest::newRow("sys.exit()") << false
                                << QStringList{QStringLiteral("exec"),
                                               QStringLiteral("import sys\nsys.exit()")}
                                << QByteArray() << 0 << QByteArray()
                                << QStringLiteral("soft-rebooted to its command loop") << 1;
    QTest::newRow("sys.exit() at the prompt")
        << true << QStringList{QStringLiteral("exec"), QStringLiteral("import sys\nsys.exit()")}
        << QByteArray() << 0 << QByteArray() << QStringLiteral("soft-rebooted to its command loop")
        << 1;
    // Output that holds the raw REPL's end mark ends the framing early: never a success.
    QTest::newRow("output holding the end mark")
        << false
        << QStringList{QStringLiteral("exec"),
                       QStringLiteral("print('x\\x04\\x04>y')\nimport time\ntime.sleep(1)\n"
                                      "print('late')")}
        << QByteArray() << 1 << QByteArray("x") << QStringLiteral("held 0x04") << 1;
    // What came after the byte is output all the same, and is written; the run still fails.
    QTest::newRow("output holding one end mark")
        << false << QStringList{QStringLiteral("exec"), QStringLiteral("print('a\\x04b')")}
        << QByteArray() << 1 << QByteArray("ab\n") << QStringLiteral("held 0x04") << 1;
    // A literal 0x03 or 0x04 would end or interrupt the code as it goes in.
    QTest::newRow("a file holding Ctrl-D")
        << false
        << QStringList{QStringLiteral("exec"), QStringLiteral("-f"), QStringLiteral("s.py")}
        << QByteArray("print(1)\nprint('a\x04"
                      "b')\n")
        << 1 << QByteArray() << QStringLiteral("s.py: line 2 holds the byte 0x04") << 0;
    QTest::newRow("code holding Ctrl-C")
        << false << QStringList{QStringLiteral("exec"), QStringLiteral("print('\x03')")}
        << QByteArray() << 1 << QByteArray() << QStringLiteral("line 1 holds the byte 0x03") << 0;
}

void TstMpWords::exec()
{
    QFETCH(bool, atPrompt);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, script);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QString, err);
    QFETCH(int, reboots);
    SimFixture fx;
    SimInstrument::Options o = withMicroPython();
    o.atPrompt = atPrompt;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    if (!script.isEmpty())
        writeFile(fx.dir() + QStringLiteral("/s.py"), script);
    const Run r = runVrt520(fx, args);
    QCOMPARE(r.exitCode, status);
    QCOMPARE(r.rawOut, out);
    if (err.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    // Left where it was found: the command loop again after a soft reboot, or the prompt.
    QCOMPARE(int(sim.events().filter(QStringLiteral("soft reboot")).size()), reboots);
    if (!atPrompt || reboots > 0)
        QVERIFY2(atCommandLoop(fx), qPrintable(sim.events().join(QLatin1Char('\n'))));
}

void TstMpWords::slowInstrumentLeavesTheLineClean()
{
    // Every answer comes 700 ms late: slow, not lost. exec gets there, and nothing of its own
    // waits in the command loop's line for the next command.
    SimFixture fx;
    SimInstrument::Options o = withMicroPython();
    o.replyDelayMs = 700;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    const Run r = runVrt520(fx, {QStringLiteral("exec"), QStringLiteral("print(6*7)")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.rawOut, QByteArray("42\n"));
    QVERIFY(runVrt520(fx, {QStringLiteral("-q"), QStringLiteral("run")}).exitCode == 0);
    QTRY_COMPARE_WITH_TIMEOUT(sim.events().last(), QStringLiteral("run"), 5000);
}

void TstMpWords::printingInstrumentDoesNotHoldTheTools_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("file"); // a local file of the row's, when it leaves one
    QTest::newRow("exec") << QStringList{"exec", "print(6*7)"} << QByteArray("42\n") << QString();
    QTest::newRow("fs put") << QStringList{"fs", "put", "a.py"} << QByteArray() << QString();
    QTest::newRow("fs ls") << QStringList{"fs", "ls"} << QByteArray("          11 b.py\n")
                           << QString();
    QTest::newRow("fs cat") << QStringList{"fs", "cat", "b.py"} << QByteArray("print('b')\n")
                            << QString();
    QTest::newRow("fs get") << QStringList{"fs", "get", "b.py", "got.py"} << QByteArray()
                            << QStringLiteral("got.py");
    QTest::newRow("fs rm") << QStringList{"fs", "rm", "b.py"} << QByteArray() << QString();
}

void TstMpWords::printingInstrumentDoesNotHoldTheTools()
{
    // The instrument prints unasked all day, at 5 kB a second, in the raw REPL too (a timer's
    // callback): its lines never fall quiet, come between the tools' own lines and cut them.
    // No wait may take them for a reason to wait on, and none may pass for the tools' answers:
    // each tool does its job within seconds, and the instrument is back at its command loop.
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    QFETCH(QString, file);
    SimFixture fx;
    SimInstrument::Options o = withMicroPython();
    o.floodBytesPerSec = 5000;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    writeFile(fx.dir() + QStringLiteral("/a.py"), "print('a')\n");
    writeFile(fx.dir() + QStringLiteral("/b.py"), "print('b')\n");
    How how;
    how.timeoutMs = 10000;
    const Run put = runVrt520(fx, {"fs", "put", "b.py"}, how);
    QVERIFY2(put.exitCode == 0, qPrintable(put.err));
    const Run r = runVrt520(fx, args, how);
    QVERIFY2(r.exitCode == 0, qPrintable(QStringLiteral("%1: %2").arg(r.exitCode).arg(r.err)));
    if (!out.isEmpty())
        QVERIFY2(r.rawOut.startsWith(out) || r.rawOut.contains("\n" + out), r.rawOut.constData());
    if (!file.isEmpty())
        QCOMPARE(readFile(fx.dir() + QLatin1Char('/') + file), QByteArray("print('b')\n"));
    QVERIFY2(atCommandLoop(fx), qPrintable(sim.events().join(QLatin1Char('\n'))));
}

void TstMpWords::outputThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a full disk") << QStringLiteral("\"$0\" \"$@\" > /dev/full")
                                 << QStringLiteral("No space left on device");
    QTest::newRow("standard output closed")
        << QStringLiteral("\"$0\" \"$@\" >&-") << QStringLiteral("standard output is closed");
    QTest::newRow("its reader gone")
        << QStringLiteral("\"$0\" \"$@\" | head -c 1 > /dev/null; exit ${PIPESTATUS[0]}")
        << QStringLiteral("Broken pipe");
    // A disk that fills up part way: the first 64 KiB are written, the rest is not.
    QTest::newRow("a disk that fills up")
        << QStringLiteral("exec unshare --mount --propagation private bash -c 'mkdir -p full && "
                          "{ mount -t tmpfs -o size=64k tmpfs full || exit 77; } && "
                          "\"$0\" \"$@\" > full/out.txt' \"$0\" \"$@\"")
        << QStringLiteral("No space left on device");
}

void TstMpWords::outputThatCannotBeWritten()
{
    // What the code prints cannot be written: that is said, the code is stopped on the
    // instrument, and the instrument is back at its command loop.
    QFETCH(QString, shell);
    QFETCH(QString, reason);
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), withMicroPython());
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    How how;
    how.shell = shell;
    how.timeoutMs = 20000;
    const Run r = runVrt520(
        fx, {QStringLiteral("exec"), QStringLiteral("while True:\n    print('x' * 60)")}, how);
    if (r.exitCode == 77 || (r.exitCode != 1 && ::geteuid() != 0 && shell.contains("mount")))
        QSKIP("this machine refuses a tmpfs mount; /dev/full shows the same fault");
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(reason) &&
                 r.err.contains(QStringLiteral("its output could not be written")),
             qPrintable(r.err));
    QVERIFY2(atCommandLoop(fx), qPrintable(sim.events().join(QLatin1Char('\n'))));
}

void TstMpWords::printingProgramIsNoCommandLoop()
{
    // Someone's program prints at MicroPython's prompt, a line every 0.3 s: its lines are no
    // answer of the command loop's, so no command goes into it; exec stops it and runs.
    SimFixture fx;
    SimInstrument::Options o = withMicroPython();
    o.atPrompt = true;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    sim.typeOnLine("import time\r");
    sim.typeOnLine("[print(i) or time.sleep(0.3) for i in range(300)]\r");
    QTRY_VERIFY(sim.received().endsWith("range(300)]\r"));
    QTest::qWait(700);
    for (const QStringList &args :
         {QStringList{QStringLiteral("run")}, QStringList{QStringLiteral("set_clock"), "1.5e9"}}) {
        sim.clearReceived();
        const Run r = runVrt520(fx, QStringList{QStringLiteral("-q")} + args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(args.first() + QStringLiteral(" not sent to COM1")) &&
                     r.err.contains(QStringLiteral("a program seems to be printing on COM1")),
                 qPrintable(r.err));
        // The question, and backspaces that take it back out of the prompt once the code ends.
        QCOMPARE(settled(sim, QByteArray("get_sn\n\b\b\b\b\b\b"), 50),
                 QByteArray("get_sn\n\b\b\b\b\b\b"));
    }
    Run r = runVrt520(fx, {QStringLiteral("exec"), QStringLiteral("print(42)")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.rawOut, QByteArray("42\n"));
    // MicroPython's paste mode echoes the question with its line end: no answer either.
    sim.typeOnLine("\x05");
    QTRY_VERIFY(sim.received().endsWith("\x05"));
    r = runVrt520(fx, {QStringLiteral("exec"), QStringLiteral("print(43)")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.rawOut, QByteArray("43\n"));
    QVERIFY2(!sim.events().join(QLatin1Char('\n')).contains(QStringLiteral("get_snprint")),
             qPrintable(sim.events().join(QLatin1Char('\n'))));
}

void TstMpWords::interruptStopsTheCodeOnTheInstrument_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::newRow("a loop that prints and waits")
        << QStringLiteral("import time\nwhile True:\n    print('tick')\n    time.sleep(0.05)")
        << SIGINT << 130;
    // Its output fills the line faster than it is read: the Ctrl-C must still get there.
    QTest::newRow("a loop that prints as fast as it can")
        << QStringLiteral("while True:\n    print('tick')") << SIGINT << 130;
    QTest::newRow("terminated") << QStringLiteral("while True:\n    print('tick')") << SIGTERM
                                << 143;
    // It never gives its thread back; the raw-paste's end was acknowledged before it ran.
    QTest::newRow("a silent loop") << QStringLiteral("while True:\n    pass") << SIGINT << 130;
}

void TstMpWords::interruptStopsTheCodeOnTheInstrument()
{
    QFETCH(QString, code);
    QFETCH(int, signal);
    QFETCH(int, status);
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), withMicroPython());
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    QProcess p;
    prepareVrt520(p, fx);
    p.start(QStringLiteral(VRT520_EXE), {QStringLiteral("exec"), code});
    QVERIFY(p.waitForStarted());
    // The loop runs on the instrument and its output streams out as it comes; a silent one
    // runs once its code has gone in whole.
    QByteArray out;
    if (code.contains(QLatin1String("print")))
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("tick\n"), 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(sim.received().endsWith("pass\x04"), 10000);
    // Still running: nothing ended it but the signal.
    QCOMPARE(p.state(), QProcess::Running);
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(p.waitForFinished(15000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), status);
    QVERIFY(p.readAllStandardError().contains("KeyboardInterrupt"));
    QVERIFY2(atCommandLoop(fx), qPrintable(sim.events().join(QLatin1Char('\n'))));
}

void TstMpWords::filesRoundTrip_data()
{
    QTest::addColumn<SimInstrument::RawPaste>("paste");
    QTest::addColumn<QString>("name");
    QTest::newRow("raw-paste") << SimInstrument::RawPaste::Offer << QStringLiteral("data.bin");
    QTest::newRow("raw-paste refused")
        << SimInstrument::RawPaste::Refuse << QStringLiteral("data.bin");
    QTest::newRow("raw-paste ignored")
        << SimInstrument::RawPaste::Ignore << QStringLiteral("data.bin");
    QTest::newRow("a quote, a backslash, spaces")
        << SimInstrument::RawPaste::Offer << QStringLiteral("it's a \\ \"file\".bin");
    QTest::newRow("letters beyond ASCII")
        << SimInstrument::RawPaste::Offer << QStringLiteral("Messwert_Größe_µs_日本.bin");
    QTest::newRow("what looks like code")
        << SimInstrument::RawPaste::Offer << QStringLiteral("')\nimport os\nos.remove('x");
}

void TstMpWords::filesRoundTrip()
{
    QFETCH(SimInstrument::RawPaste, paste);
    QFETCH(QString, name);
    SimFixture fx;
    fx.addSim(QStringLiteral("COM1"), withMicroPython(paste));
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    // Every byte value, 0x03 and 0x04 (the REPL's interrupt and end) among them.
    const QByteArray contents = everyByte(40);
    writeFile(fx.dir() + QStringLiteral("/local.bin"), contents);
    const QString mp = QStringLiteral("-q");

    QCOMPARE(runVrt520(fx, {mp, QStringLiteral("fs"), QStringLiteral("put"),
                            QStringLiteral("local.bin"), name})
                 .exitCode,
             0);
    const Run listed = runVrt520(fx, {QStringLiteral("fs"), QStringLiteral("ls")});
    QCOMPARE(listed.exitCode, 0);
    QVERIFY2(listed.rawOut.contains(QByteArray::number(contents.size()) + ' ' +
                                    visibleText(name).toUtf8() + '\n'),
             listed.rawOut.constData());
    QVERIFY(!listed.rawOut.contains("vrt520-part"));

    const Run got = runVrt520(
        fx, {mp, QStringLiteral("fs"), QStringLiteral("get"), name, QStringLiteral("back.bin")});
    QVERIFY2(got.exitCode == 0, qPrintable(got.err));
    QCOMPARE(readFile(fx.dir() + QStringLiteral("/back.bin")), contents);
    const Run cat = runVrt520(fx, {QStringLiteral("fs"), QStringLiteral("cat"), name});
    QVERIFY2(cat.exitCode == 0, qPrintable(cat.err));
    QCOMPARE(cat.rawOut, contents);

    QCOMPARE(runVrt520(fx, {mp, QStringLiteral("fs"), QStringLiteral("rm"), name}).exitCode, 0);
    const Run gone = runVrt520(fx, {QStringLiteral("fs"), QStringLiteral("cat"), name});
    QCOMPARE(gone.exitCode, 1);
    QVERIFY(gone.rawOut.isEmpty());
    QVERIFY(atCommandLoop(fx));
}

void TstMpWords::putTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");   // in standard error
    QTest::addColumn<QString>("folder"); // where the file is listed then ("": nowhere new)
    // On the instrument: the folders d1, and d2 holding a folder a.py.
    QTest::newRow("a folder") << QStringLiteral("d1") << 0 << QString() << QStringLiteral("d1");
    QTest::newRow("a folder, with a slash")
        << QStringLiteral("d1/") << 0 << QString() << QStringLiteral("d1");
    QTest::newRow("the current folder") << QStringLiteral(".") << 0 << QString() << QString(".");
    QTest::newRow("the parent folder (at the root, the root)")
        << QStringLiteral("..") << 0 << QString() << QString(".");
    QTest::newRow("a folder of that name in the folder")
        << QStringLiteral("d2") << 1
        << QStringLiteral("put a.py to d2/a.py: OSError: [Errno 21] EISDIR: is a directory")
        << QString();
    QTest::newRow("a folder not there")
        << QStringLiteral("d9/") << 1
        << QStringLiteral("put a.py to d9/a.py: OSError: [Errno 2] ENOENT: no such file or "
                          "directory")
        << QString();
}

void TstMpWords::putTargets()
{
    // A folder as the target takes the file into it, as cp does; whatever fails, no part file
    // is left beside the target.
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(QString, folder);
    SimFixture fx;
    fx.addSim(QStringLiteral("COM1"), withMicroPython());
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    writeFile(fx.dir() + QStringLiteral("/a.py"), "print('a')\n");
    QCOMPARE(
        runVrt520(fx, {"exec", "import os\nos.mkdir('d1')\nos.mkdir('d2')\nos.mkdir('d2/a.py')"})
            .exitCode,
        0);
    const Run put = runVrt520(fx, {"-q", "fs", "put", "a.py", target});
    QCOMPARE(put.exitCode, status);
    if (!said.isEmpty())
        QVERIFY2(put.err.contains(said), qPrintable(put.err));
    for (const QString dir : {".", "d1", "d2"}) {
        const Run ls = runVrt520(fx, {"fs", "ls", dir});
        QCOMPARE(ls.exitCode, 0);
        QVERIFY2(!ls.rawOut.contains("vrt520-part"), ls.rawOut.constData());
        QCOMPARE(ls.rawOut.contains("          11 a.py\n"), dir == folder);
    }
    QVERIFY(atCommandLoop(fx));
}

void TstMpWords::unplugDuringPutKeepsTheOldFile()
{
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), withMicroPython());
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    const QByteArray old(3000, 'o');
    writeFile(fx.dir() + QStringLiteral("/old.bin"), old);
    writeFile(fx.dir() + QStringLiteral("/new.bin"), everyByte(400));
    QCOMPARE(runVrt520(fx, {QStringLiteral("fs"), QStringLiteral("put"), QStringLiteral("old.bin"),
                            QStringLiteral("target.bin")})
                 .exitCode,
             0);
    const qsizetype before = sim.received().size();
    QProcess p;
    prepareVrt520(p, fx);
    p.start(QStringLiteral(VRT520_EXE), {QStringLiteral("fs"), QStringLiteral("put"),
                                         QStringLiteral("new.bin"), QStringLiteral("target.bin")});
    QVERIFY(p.waitForStarted());
    // A third of the file's hex on its way, then the cable comes out.
    QTRY_VERIFY_WITH_TIMEOUT(sim.received().size() > before + 70000, 20000);
    QVERIFY(sim.replug(300));
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 1);
    QTest::qWait(500);
    const Run cat =
        runVrt520(fx, {QStringLiteral("fs"), QStringLiteral("cat"), QStringLiteral("target.bin")});
    QVERIFY2(cat.exitCode == 0, qPrintable(cat.err));
    QCOMPARE(cat.rawOut, old);
}

void TstMpWords::fsMistakes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    QTest::addColumn<bool>("sent"); // whether anything went to the instrument
    const QString fs = QStringLiteral("fs");
    const QString put = QStringLiteral("put");
    QTest::newRow("no action") << QStringList{fs} << 2 << QStringLiteral("fs takes ls") << false;
    QTest::newRow("a typo") << QStringList{fs, QStringLiteral("lss")} << 2
                            << QStringLiteral("did you mean ls?") << false;
    QTest::newRow("cat without a path") << QStringList{fs, QStringLiteral("cat")} << 2
                                        << QStringLiteral("usage: fs cat PATH") << false;
    QTest::newRow("exec -f without a file")
        << QStringList{QStringLiteral("exec"), QStringLiteral("-f")} << 2
        << QStringLiteral("exec -f takes a file") << false;
    // Local mistakes say what is wrong with the file, and send nothing.
    QTest::newRow("put of a file not there")
        << QStringList{fs, put, QStringLiteral("nothing.py")} << 1
        << QStringLiteral("cannot read nothing.py: no such file") << false;
    QTest::newRow("put of a folder") << QStringList{fs, put, QStringLiteral("dir1")} << 1
                                     << QStringLiteral("cannot read dir1: a folder") << false;
    QTest::newRow("put of a FIFO")
        << QStringList{fs, put, QStringLiteral("fifo1")} << 1
        << QStringLiteral("cannot read fifo1: not a regular file") << false;
    QTest::newRow("put of a device")
        << QStringList{fs, put, QStringLiteral("/dev/zero"), QStringLiteral("z")} << 1
        << QStringLiteral("cannot read /dev/zero: not a regular file") << false;
    QTest::newRow("get into a FIFO nobody reads")
        << QStringList{fs, QStringLiteral("get"), QStringLiteral("x.py"), QStringLiteral("fifo1")}
        << 1 << QStringLiteral("Cannot write \"fifo1\": a FIFO that nobody reads") << false;
    // The instrument's errors are worded.
    QTest::newRow("a file not on the instrument")
        << QStringList{fs, QStringLiteral("cat"), QStringLiteral("nothing.py")} << 1
        << QStringLiteral("cat nothing.py: OSError: [Errno 2] ENOENT: no such file or directory")
        << true;
    QTest::newRow("ls of a file") << QStringList{fs, QStringLiteral("ls"),
                                                 QStringLiteral("boot.py")}
                                  << 1
                                  << QStringLiteral("ls boot.py: OSError: [Errno 20] ENOTDIR: not "
                                                    "a directory")
                                  << true;
}

void TstMpWords::fsMistakes()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, err);
    QFETCH(bool, sent);
    SimFixture fx;
    SimInstrument::Options o = withMicroPython();
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    QVERIFY(QDir(fx.dir()).mkdir(QStringLiteral("dir1")));
    QCOMPARE(::mkfifo(QFile::encodeName(fx.dir() + QStringLiteral("/fifo1")).constData(), 0600), 0);
    if (args.contains(QLatin1String("boot.py")))
        QCOMPARE(runVrt520(fx, {"exec", "open('boot.py', 'w').close()"}).exitCode, 0);
    sim.clearReceived();
    // Bounded: an open that waited on the FIFO would overrun it.
    How how;
    how.timeoutMs = 10000;
    const Run r = runVrt520(fx, args, how);
    QCOMPARE(r.exitCode, status);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    if (!sent)
        QCOMPARE(sim.received(), QByteArray());
    QVERIFY(QFileInfo(fx.dir() + QStringLiteral("/fifo1")).isFile() == false);
}

QTEST_GUILESS_MAIN(TstMpWords)
#include "tst_mpwords.moc"
