// The executable in command mode, run as scripts run it: no display, log on standard output,
// the outcome in the exit status.
#include "clifixture.h"
#include "serialcomponent.h"
#include "serialport.h"
#include "testfixture.h"

#include <QProcess>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
// Starts `program` with `path` open in it as a shell's "exec 3<>PATH" leaves it: no flock, no
// lock file. `asInput` makes the device its standard input, for a program that reads it. The
// device is open before exec, so it is open once the start is seen.
bool startWithPortOpen(QProcess &p, const QString &path, const QString &program,
                       const QStringList &args, bool asInput = false)
{
    // The modifier runs in the child between fork and exec, where it should do little more than
    // plain system calls. The name is therefore encoded here in the parent and captured by copy.
    const QByteArray device = QFile::encodeName(path);
    p.setChildProcessModifier([device, asInput] {
        // Without O_CLOEXEC the descriptor survives exec, which is the point of the helper.
        // O_NOCTTY keeps the device from becoming the child's controlling terminal.
        const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY);
        // dup2 puts the device on descriptor 0 and the first descriptor is closed, so the program
        // holds it once, as its input. Without asInput it stays on the number open returned, and a
        // program such as sleep holds it without reading.
        if (fd >= 0 && asInput) {
            ::dup2(fd, STDIN_FILENO);
            ::close(fd);
        }
    });
    // What cat reads from the device is thrown away, so it neither fills a pipe nor mixes with the
    // test's own output.
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForStarted();
}

// The five lines a command's log begins with. Parameters that were not given still get a line with
// nothing after the equals sign, so "stop" alone yields "ParamStr(2) = " and "ParamStr(3) = ".
// Tests skip this part with mid(5) or compare it with mid(0, 5).
QStringList common(const QString &p1, const QString &p2 = {}, const QString &p3 = {})
{
    return {QString(), QStringLiteral("=====> COMMAND MODE"), "ParamStr(1) = " + p1,
            "ParamStr(2) = " + p2, "ParamStr(3) = " + p3};
}
} // namespace

// Each test builds its own SimFixture, starts the built executable as a child process and judges
// it from outside: exit status, standard output, standard error, the record file and the bytes the
// simulated instrument received. A _data slot supplies the rows of the test it is named after.
// Exit status 0 means done, 1 a request that could not be carried out and 2 a usage error.
class TstCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void refusedAwayFromTheCommandLoop_data();
    void refusedAwayFromTheCommandLoop();
    void instrumentStillInABlockTakesNoCommand();
    void anotherInstrumentOnTheRecordedPort();
    void logLines();
    void initCommand();
    void help();
    void options_data();
    void options();
    void portHeldByAnotherProgram();
    void closedPipeDoesNotCutTransfer();
    void displayVariables_data();
    void displayVariables();
    void queuedBytesSurviveTheNextCommand();
    void shortBlockIsNotCommitted();
    void unreadableFiles_data();
    void unreadableFiles();
    void fullDiskKeepsRecord();
    void fullTmpfsKeepsRecord();
    void recordFollowsInstrumentAcrossReplug();
    void commandWrittenBeforeTheDeviceWent();
    void errorsShowControlCharacters();
    void choosingAmongInstruments();
    void portsNameAProgramWithThePortOpen_data();
    void portsNameAProgramWithThePortOpen();
    void wordsAfterTheCommandWord_data();
    void wordsAfterTheCommandWord();
    void closedStandardDescriptors();
    void systemTerminalsAreRefused_data();
    void systemTerminalsAreRefused();
    void recordTooShortForThePath();
    void recordedNameSlips_data();
    void recordedNameSlips();
    void noRuntimeDirWarning_data();
    void noRuntimeDirWarning();
    void mistakesNameTheFix_data();
    void mistakesNameTheFix();
    void initSaysWhyNothingWasFound_data();
    void initSaysWhyNothingWasFound();
    void sampleErrorsNameFileAndLine_data();
    void sampleErrorsNameFileAndLine();
};

// An empty wire column means the instrument must hear nothing at all. The expected lines leave out
// the opening get_sn question, which commands() adds.
void TstCommandLine::commands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("record"); // empty: none
    // Null and empty differ here: QByteArray() makes no file, while QByteArray("") makes a file of
    // zero bytes, as the load_wfm3 empty file row needs.
    QTest::addColumn<QByteArray>("file");   // w.txt
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("wire");

    // A record is two lines ending in CR LF: the instrument's serial number, then the port it was
    // found on.
    const QByteArray rec("SN0001\r\nCOM1\r\n");
    const QByteArray commit("write_binary_wfm_to_fpga\n");
    // The rate is turned into D, N, F and M before sending: 600 * 1e7 / 2^2 = 1.5e9, so the line
    // carries 2 600 0 2095.
    QTest::newRow("set_clock") << QStringList{"set_clock", "1.500e9"} << rec << QByteArray() << 0
                               << QByteArray("set_clock 2 600 0 2095\n");
    QTest::newRow("set_clock alone")
        << QStringList{"set_clock"} << rec << QByteArray() << 2 << QByteArray();
    QTest::newRow("set_clock two values")
        << QStringList{"set_clock", "1e9", "2e9"} << rec << QByteArray() << 2 << QByteArray();
    QTest::newRow("set_clock not a number")
        << QStringList{"set_clock", "fast"} << rec << QByteArray() << 2 << QByteArray();
    // A well-formed number outside the accepted range is exit 1, while a word that is no number is
    // exit 2. Scripts can tell the two apart.
    QTest::newRow("set_clock out of range")
        << QStringList{"set_clock", "3e9"} << rec << QByteArray() << 1 << QByteArray();
    // The count includes the command word. Without the final "run" the line keeps the blank before
    // it, so the expected text ends in a space and a newline.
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
    // Only the words and ranges the window builds reach the instrument, which would take any.
    QTest::newRow("setup, the largest size and gap level")
        << QStringList{"setup", "10000", "loop_inf", "511", "trig_ext", "run"} << rec
        << QByteArray() << 0 << QByteArray("setup 10000 loop_inf 511 trig_ext run\n");
    QTest::newRow("setup, the smallest size and gap level")
        << QStringList{"setup", "0", "loop_1", "0", "trig_once"} << rec << QByteArray() << 0
        << QByteArray("setup 0 loop_1 0 trig_once \n");
    QTest::newRow("setup, unknown loop and trigger words")
        << QStringList{"setup", "2000", "loop_banana", "255", "trig_foo", "run"} << rec
        << QByteArray() << 2 << QByteArray();
    QTest::newRow("setup, an unknown trigger word")
        << QStringList{"setup", "512", "loop_1", "255", "trig_foo"} << rec << QByteArray() << 2
        << QByteArray();
    // One above the largest size accepted two rows earlier in the table's range, so this pins the
    // limit at exactly 10000; the gap level row with 512 does the same for 511.
    QTest::newRow("setup, more samples than the block holds")
        << QStringList{"setup", "10001", "loop_1", "255", "trig_auto"} << rec << QByteArray() << 2
        << QByteArray();
    QTest::newRow("setup, a negative size")
        << QStringList{"setup", "-1", "loop_1", "255", "trig_auto"} << rec << QByteArray() << 2
        << QByteArray();
    QTest::newRow("setup, a gap level above 511")
        << QStringList{"setup", "512", "loop_1", "512", "trig_auto"} << rec << QByteArray() << 2
        << QByteArray();
    QTest::newRow("setup, a gap level that is no number")
        << QStringList{"setup", "512", "loop_1", "mid", "trig_auto"} << rec << QByteArray() << 2
        << QByteArray();
    QTest::newRow("setup, a last word other than run")
        << QStringList{"setup", "512", "loop_1", "255", "trig_auto", "go"} << rec << QByteArray()
        << 2 << QByteArray();
    QTest::newRow("run") << QStringList{"run"} << rec << QByteArray() << 0 << QByteArray("run\n");
    QTest::newRow("stop") << QStringList{"stop"} << rec << QByteArray() << 0
                          << QByteArray("stop\n");
    // An option after a command that takes none is an error, never a send to the record.
    QTest::newRow("stop with an option after it")
        << QStringList{"stop", "--port", "COM9"} << rec << QByteArray() << 2 << QByteArray();
    QTest::newRow("run --help") << QStringList{"run", "--help"} << rec << QByteArray() << 2
                                << QByteArray();
    QTest::newRow("init with an option after it")
        << QStringList{"init", "--sn", "SN9"} << rec << QByteArray() << 2 << QByteArray();
    // Command words are matched in their exact case. "RUN" is a usage error and is not taken as
    // "run", although the error text suggests it.
    QTest::newRow("RUN") << QStringList{"RUN"} << rec << QByteArray() << 2 << QByteArray();
    QTest::newRow("Init") << QStringList{"Init"} << rec << QByteArray() << 2 << QByteArray();
    QTest::newRow("missing record")
        << QStringList{"run"} << QByteArray() << QByteArray() << 1 << QByteArray();
    // With one line there is no port name to go to. The command fails with 1, like a missing
    // record, because the command line itself was correct.
    QTest::newRow("unusable record")
        << QStringList{"stop"} << QByteArray("COM1\r\n") << QByteArray() << 1 << QByteArray();
    // A word can never change the lines on the wire.
    QTest::newRow("setup word with line breaks")
        << QStringList{"setup", "512", "loop_1", "255",
                       "trig_auto\nimport os\nos.remove(\"main.py\")"}
        << rec << QByteArray() << 1 << QByteArray();
    // Bytes 3 and 4 are Ctrl-C and Ctrl-D, which a terminal or an interactive prompt acts on
    // instead of taking as text. The expected status is 1, whereas an ordinary word outside the
    // permitted ones gives 2.
    QTest::newRow("setup word with Ctrl-C and Ctrl-D")
        << QStringList{"setup", "512\x03\x04", "loop_1", "255", "trig_auto"} << rec << QByteArray()
        << 1 << QByteArray();
    // A blank inside one argument would add a word to the line: "5 loop_inf" would shift the loop,
    // gap and trigger words by one place.
    QTest::newRow("setup word with a space")
        << QStringList{"setup", "5 loop_inf", "loop_1", "255", "trig_auto", "run"} << rec
        << QByteArray() << 1 << QByteArray();
    QTest::newRow("set_clock not a number, with blanks")
        << QStringList{"set_clock", " 1e9x "} << rec << QByteArray() << 2 << QByteArray();
    // 1e309 is beyond the largest double, about 1.8e308, and 1e-400 below the smallest, yet both
    // are written as numbers. They count as rates out of range, exit 1, not as text that is no
    // number, exit 2.
    QTest::newRow("set_clock 1e309")
        << QStringList{"set_clock", "1e309"} << rec << QByteArray() << 1 << QByteArray();
    QTest::newRow("set_clock 1e-400")
        << QStringList{"set_clock", "1e-400"} << rec << QByteArray() << 1 << QByteArray();
    QTest::newRow("absent port") << QStringList{"run"} << QByteArray("SN0001\r\nCOM9\r\n")
                                 << QByteArray() << 1 << QByteArray();

    // A sample travels as two bytes, high byte first, so value 1 is 00 01 and 512 samples make
    // 1024 bytes. The header gives the number of samples, not bytes, and the commit line follows
    // the last sample directly.
    QTest::newRow("load_wfm 512 lines")
        << QStringList{"load_wfm", "w.txt"} << rec << numberLines(512, 1) << 0
        << "binary 512\n" + QByteArray::fromHex(QByteArray("0001").repeated(512)) + commit;
    QTest::newRow("load_wfm count 100")
        << QStringList{"load_wfm", "w.txt", "100"} << rec << numberLines(512, 1) << 0
        << "binary 100\n" + QByteArray::fromHex(QByteArray("0001").repeated(100)) + commit;
    // Asking for 600 of 512 lines yields a block of 64 samples, not 512 and not an error. The
    // later row that asks for 50 from a file of 10 lines is refused with exit 1.
    QTest::newRow("load_wfm count above the file")
        << QStringList{"load_wfm", "w.txt", "600"} << rec << numberLines(512, 1) << 0
        << "binary 64\n" + QByteArray::fromHex(QByteArray("0001").repeated(64)) + commit;
    // Zero is a permitted count: the header and the commit go out with no sample byte between
    // them.
    QTest::newRow("load_wfm count 0") << QStringList{"load_wfm", "w.txt", "0"} << rec
                                      << numberLines(512, 1) << 0 << "binary 0\n" + commit;
    QTest::newRow("load_wfm missing file")
        << QStringList{"load_wfm", "none.txt"} << rec << QByteArray() << 1 << QByteArray();
    QTest::newRow("load_wfm no record") << QStringList{"load_wfm", "w.txt"} << QByteArray()
                                        << numberLines(8, 1) << 1 << QByteArray();
    // One line more than the 10000 samples a block holds. The file is refused whole instead of
    // being cut to fit, and not even the question is sent.
    QTest::newRow("load_wfm too many samples")
        << QStringList{"load_wfm", "w.txt"} << rec << numberLines(10001, 1) << 1 << QByteArray();
    QTest::newRow("load_wfm negative count") << QStringList{"load_wfm", "w.txt", "-1"} << rec
                                             << numberLines(100, 1) << 1 << QByteArray();
    QTest::newRow("load_wfm count above a short file")
        << QStringList{"load_wfm", "w.txt", "50"} << rec << numberLines(10, 1) << 1 << QByteArray();
    // A count that is no number is a usage error, 2. A negative count is a number, so it gets as
    // far as being refused with 1.
    QTest::newRow("load_wfm count not a number") << QStringList{"load_wfm", "w.txt", "ten"} << rec
                                                 << numberLines(10, 1) << 2 << QByteArray();
    QTest::newRow("load_wfm sample not a number")
        << QStringList{"load_wfm", "w.txt"} << rec << QByteArray("1\r\nx\r\n") << 1 << QByteArray();
    // load_wfm3 sends three hex digits a sample, so 4095 is FFF and 2048 samples make 6144 digits.
    // They follow the word load_wfm without a blank, and one newline ends the line.
    QByteArray hex;
    for (int i = 0; i < 2048; ++i)
        hex += "FFF";
    // The file has 3000 lines, but the first 2048 make up the whole transfer; the rest are left
    // out without an error. The next row, with 1000 lines, shows that too few are refused.
    QTest::newRow("load_wfm3 3000 lines")
        << QStringList{"load_wfm3", "w.txt"} << rec << numberLines(3000, 4095) << 0
        << "load_wfm" + hex + "\n";
    QTest::newRow("load_wfm3 1000 lines")
        << QStringList{"load_wfm3", "w.txt"} << rec << numberLines(1000, 1) << 1 << QByteArray();
    QTest::newRow("load_wfm3 empty file")
        << QStringList{"load_wfm3", "w.txt"} << rec << QByteArray("") << 1 << QByteArray();
    // The bad sample is the 2048th and last one needed. Nothing may reach the wire, so the samples
    // have to be converted before sending starts.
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
    // isNull and not isEmpty, so that a row can ask for an empty file as distinct from a missing
    // one.
    if (!file.isNull())
        writeFile(fx.dir() + QStringLiteral("/w.txt"), file);
    const Run r = runVrt520(fx, args);
    QCOMPARE(r.exitCode, exitCode);
    // The opening lines of the log are the same whatever becomes of the command. value() gives an
    // empty string past the end of args, which matches the log's empty parameters.
    QCOMPARE(r.out.mid(0, 5), common(args.value(0), args.value(1), args.value(2)));
    // Standard error is part of the contract in both directions: a success prints nothing there,
    // and a failure must say something.
    QCOMPARE(r.err.isEmpty(), exitCode == 0);
    if (exitCode == 2)
        QVERIFY(r.err.contains(QStringLiteral("usage: vrt520")));
    // Every command asks where the instrument is before it sends.
    const QByteArray asked = wire.isEmpty() ? wire : "get_sn\n" + wire;
    // For a refused command asked stays empty, so even the question must be absent: the arguments,
    // the record and the file are judged before the line is used.
    QCOMPARE(waitForBytes(sim, asked.size(), 500), asked);
}

void TstCommandLine::refusedAwayFromTheCommandLoop_data()
{
    // One row for each way of sending to the instrument, so that none gets past the question. A
    // new command that sends belongs here too.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("set_clock") << QStringList{"set_clock", "1.5e9"};
    QTest::newRow("setup") << QStringList{"setup", "512", "loop_1", "255", "trig_auto", "run"};
    QTest::newRow("run") << QStringList{"run"};
    QTest::newRow("stop") << QStringList{"stop"};
    // A block's bytes 0x01 and 0x05 would be MicroPython's raw REPL and paste mode keys.
    QTest::newRow("load_wfm") << QStringList{"load_wfm", "w.txt"};
    QTest::newRow("load_wfm3") << QStringList{"load_wfm3", "w.txt"};
    // gen works on a file, but --set-clock makes it send as well, so it has to ask the same
    // question first.
    QTest::newRow("gen --set-clock")
        << QStringList{"gen", "sine", "--frequency", "1e6", "--set-clock", "-o", "g.txt"};
}

void TstCommandLine::refusedAwayFromTheCommandLoop()
{
    // The instrument sits at MicroPython's prompt (an earlier "exit"): a command line typed
    // there would run as code. The question is typed, taken back, and nothing else goes.
    QFETCH(QStringList, args);
    SimFixture fx;
    SimInstrument::Options o;
    o.atPrompt = true;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    // 3000 samples satisfy both loaders: load_wfm3 needs at least 2048 and load_wfm takes at most
    // 10000. The value 0x0105 puts the bytes 01 and 05 into the block, the two keys named in the
    // data table.
    writeFile(fx.dir() + QStringLiteral("/w.txt"), numberLines(3000, 0x0105));
    const Run r = runVrt520(fx, QStringList{QStringLiteral("-q")} + args);
    QCOMPARE(r.exitCode, 1);
    // The message has to say what was not sent and where, what state the instrument is in, and how
    // to leave that state.
    QVERIFY2(r.err.contains(QStringLiteral(" not sent to COM1")) &&
                 r.err.contains(QStringLiteral("at MicroPython's prompt, not its command loop")) &&
                 r.err.contains(QStringLiteral("sys.exit()")),
             qPrintable(r.err));
    // The bytes must be exactly the question and one Ctrl-C (\x03), which discards the typed text
    // at the prompt. A command after it would show as extra bytes.
    QCOMPARE(settled(sim, QByteArray("get_sn\n\x03"), 100), QByteArray("get_sn\n\x03"));
}

void TstCommandLine::instrumentStillInABlockTakesNoCommand()
{
    // A block cut short where its port went (a network server gone, a USB bridge pulled) leaves
    // the instrument waiting for the rest: what comes next would be samples. The question is
    // taken as samples and not answered, so the commands are refused, not fed to it.
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    // The header announces 1000 samples, which are 2000 bytes, and 1000 bytes follow. The
    // simulator is left waiting for the other 1000 when the first command arrives.
    sim.typeOnLine("binary 1000\n" + QByteArray(1000, '\x07'));
    // 12 is the length of "binary 1000\n". Waiting for all 1012 bytes makes sure that the
    // simulator is inside the block before vrt520 starts.
    QTRY_COMPARE(sim.received().size(), qsizetype(12 + 1000));
    // Two commands in a row add 14 bytes of questions, far fewer than the 1000 still owed, so the
    // second run meets the same unfinished block as the first.
    for (const QString &word : {QStringLiteral("run"), QStringLiteral("stop")}) {
        const Run r = runVrt520(fx, {QStringLiteral("-q"), word});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(word + QStringLiteral(" not sent to COM1")) &&
                     r.err.contains(QStringLiteral("a sample block cut short")),
                 qPrintable(r.err));
    }
    // Behind the first 1012 bytes there is one question from each run and nothing else. Unlike at
    // the prompt, no Ctrl-C follows, as it would also be taken for a sample.
    QCOMPARE(settle(sim, 50).mid(12 + 1000), QByteArray("get_sn\nget_sn\n"));
    // No event for a binary block means that the block was not completed by what the two runs
    // sent.
    QVERIFY(sim.events().filter(QStringLiteral("binary block")).isEmpty());
}

void TstCommandLine::anotherInstrumentOnTheRecordedPort()
{
    // Another instrument answers on the recorded port: its command loop, not the one recorded.
    // Nothing goes to it but the question, and nothing follows that could spoil its next line.
    SimFixture fx;
    SimInstrument::Options o;
    o.serialNumber = "SN0002";
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    const Run r = runVrt520(fx, {QStringLiteral("-q"), QStringLiteral("run")});
    QCOMPARE(r.exitCode, 1);
    // The message quotes the reply and the serial number expected, and points to init, which
    // writes a new record.
    QVERIFY2(r.err.contains(QStringLiteral("answered get_sn with \"SN0002\", not VRT52000 "
                                           "[SN0001]'s serial number")) &&
                 r.err.contains(QStringLiteral("vrt520 init")),
             qPrintable(r.err));
    QCOMPARE(settled(sim, QByteArray("get_sn\n"), 100), QByteArray("get_sn\n"));
}

// Pins the log text line by line, since scripts may read it. mid(5) drops the opening lines that
// common() describes.
void TstCommandLine::logLines()
{
    SimFixture fx;
    fx.addSim(QStringLiteral("COM1"));
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    Run r = runVrt520(fx, {QStringLiteral("set_clock"), QStringLiteral("1.500e9")});
    QCOMPARE(r.exitCode, 0);
    // The command appears twice, first as typed and then split into words, before the line really
    // sent. That line carries the computed settings, not the rate.
    QCOMPARE(r.out.mid(5),
             (QStringList{
                 "ParamCount = 2", "ParamStr(0) = " + QStringLiteral(VRT520_EXE),
                 "ParamStr(1) = set_clock", "ParamStr(2) = 1.500e9", "Send() = set_clock 1.500e9",
                 "", "=====> SEND MODE", "Length of words = 2", "Command = set_clock 1.500e9",
                 "words(0) = set_clock", "words(1) = 1.500e9", "set_clock 2 600 0 2095", ""}));

    r = runVrt520(fx, {QStringLiteral("set_clock")});
    // With the wrong number of arguments the log stops after the count, because the command is
    // refused before its words are listed.
    QCOMPARE(r.out.mid(5), QStringList{"ParamCount = 1"});

    writeFile(fx.dir() + QStringLiteral("/w.txt"), numberLines(3000, 7));
    r = runVrt520(fx, {QStringLiteral("load_wfm3"), QStringLiteral("w.txt")});
    // The count logged is the number of lines in the file, 3000, although 2048 of them are sent.
    QCOMPARE(r.out.mid(5), (QStringList{"ParamStr(1) = load_wfm3", "ParamStr(2) = w.txt",
                                        "First line = 7", "wfm_data.Count = 3000"}));
    r = runVrt520(fx, {QStringLiteral("load_wfm3"), QStringLiteral("wave.txt")});
    // Five opening lines and the two parameter lines come first, hence mid(7). File name and
    // message are joined without a blank.
    QCOMPARE(r.out.mid(7), QStringList{"wave.txtFile Not Found."});
    r = runVrt520(fx, {QStringLiteral("load_wfm"), QStringLiteral("none.txt")});
    // load_wfm logs nothing beyond the opening lines for a missing file, unlike load_wfm3; its
    // explanation goes to standard error.
    QCOMPARE(r.out.size(), 5);
}

void TstCommandLine::initCommand()
{
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM4"));
    Run r = runVrt520(fx, {QStringLiteral("init")});
    QCOMPARE(r.exitCode, 0);
    // init writes the port on which the instrument answered, so the later run needs no option to
    // find it.
    QCOMPARE(fx.record(), QByteArray("SN0001\r\nCOM4\r\n"));
    QVERIFY(r.out.contains(QStringLiteral(" 1) VRT52000 [SN:SN0001] detected on COM4.")));
    // The model is asked first and the serial number after it. One pass over the port is all that
    // init may send.
    QCOMPARE(settled(sim, QByteArray("get_model\nget_sn\n"), 20),
             QByteArray("get_model\nget_sn\n"));
    // The port was released at the end: the next command opens it again.
    r = runVrt520(fx, {QStringLiteral("run")});
    QCOMPARE(r.exitCode, 0);
    // With the instrument gone init must fail and still leave the earlier record as it was. It may
    // be replaced after a find, not before the search.
    sim.vanish();
    r = runVrt520(fx, {QStringLiteral("init")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.contains(QStringLiteral("VRT52000 Not found.")));
    QCOMPARE(fx.record(), QByteArray("SN0001\r\nCOM4\r\n"));
}

void TstCommandLine::help()
{
    SimFixture fx;
    for (const QString &option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const Run r = runVrt520(fx, {option});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        const QString text = r.out.join(QLatin1Char('\n'));
        // The parts are searched for one by one, so the help may be reworded around them, but
        // these commands, options, exit statuses and the variable name must stay in it. Adjacent
        // literals join into one part.
        for (const char *part : {"load_wfm FILE [COUNT]", "--quiet", "--version", "--port NAME",
                                 "--sn SERIAL", "ports",
                                 "Exit status: 0 done, 1 could not be "
                                 "done, 2 usage error",
                                 "VRT520_PORT_DIR"})
            QVERIFY2(text.contains(QLatin1String(part)), part);
    }
}

void TstCommandLine::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out"); // standard output, line by line
    QTest::addColumn<QString>("err");     // a text standard error holds; empty: it is empty
    QTest::addColumn<QByteArray>("wire");

    // The version is a macro set by the build, joined to the program name by the preprocessor's
    // adjacent literals, so the test follows a version change by itself.
    const QString version = QStringLiteral("vrt520 " VRT520_VERSION);
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringList{version} << QString()
                               << QByteArray();
    // --version ends the program before the command word is acted on: the exit status is 0 and the
    // wire stays empty.
    QTest::newRow("-V before a command")
        << QStringList{"-V", "run"} << 0 << QStringList{version} << QString() << QByteArray();
    // -q silences the log and nothing else: the instrument still gets its question and the
    // command, and the rows below show that errors are still printed.
    QTest::newRow("-q run") << QStringList{"-q", "run"} << 0 << QStringList() << QString()
                            << QByteArray("run\n");
    QTest::newRow("--quiet set_clock")
        << QStringList{"--quiet", "set_clock", "1.500e9"} << 0 << QStringList() << QString()
        << QByteArray("set_clock 2 600 0 2095\n");
    QTest::newRow("-q keeps errors") << QStringList{"-q", "set_clock", "3e9"} << 1 << QStringList()
                                     << QStringLiteral("refused") << QByteArray();
    QTest::newRow("-q keeps usage errors")
        << QStringList{"-q", "setup", "512"} << 2 << QStringList()
        << QStringLiteral("usage: vrt520") << QByteArray();
    QTest::newRow("unknown long option") << QStringList{"--bogus", "run"} << 2 << QStringList()
                                         << QStringLiteral("usage: vrt520") << QByteArray();
    QTest::newRow("unknown short option") << QStringList{"-x", "run"} << 2 << QStringList()
                                          << QStringLiteral("usage: vrt520") << QByteArray();
    // --port is the last argument, so there is no value for it to take. The same status covers
    // unknown options and options without any command word.
    QTest::newRow("option without its value") << QStringList{"--port"} << 2 << QStringList()
                                              << QStringLiteral("usage: vrt520") << QByteArray();
    QTest::newRow("options without a command") << QStringList{"-q"} << 2 << QStringList()
                                               << QStringLiteral("usage: vrt520") << QByteArray();
    // From the command word on, every argument is the command's, and the log counts from it.
    QTest::newRow("-- then the command")
        << QStringList{"--", "set_clock", "1.500e9"} << 0
        << common(QStringLiteral("set_clock"), QStringLiteral("1.500e9")) +
               QStringList{"ParamCount = 2",
                           "ParamStr(0) = " VRT520_EXE,
                           "ParamStr(1) = set_clock",
                           "ParamStr(2) = 1.500e9",
                           "Send() = set_clock 1.500e9",
                           "",
                           "=====> SEND MODE",
                           "Length of words = 2",
                           "Command = set_clock 1.500e9",
                           "words(0) = set_clock",
                           "words(1) = 1.500e9",
                           "set_clock 2 600 0 2095",
                           ""}
        << QString() << QByteArray("set_clock 2 600 0 2095\n");
    // The opening log lines are already printed when the misplaced option is found, so they are
    // expected here even though the command ends with a usage error.
    QTest::newRow("an option after the command word")
        << QStringList{"load_wfm3", "-q"} << 2
        << common(QStringLiteral("load_wfm3"), QStringLiteral("-q"))
        << QStringLiteral("\"-q\" after load_wfm3: options go before the command word")
        << QByteArray();
    // Words after the command word are the command's: stop takes none, so it refuses rather
    // than stopping the instrument that someone asked only for help.
    QTest::newRow("--help after the command word is the command's")
        << QStringList{"stop", "--help"} << 2
        << common(QStringLiteral("stop"), QStringLiteral("--help"))
        << QStringLiteral("stop takes no argument") << QByteArray();
}

void TstCommandLine::options()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QString, err);
    QFETCH(QByteArray, wire);
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    const Run r = runVrt520(fx, args);
    QCOMPARE(r.exitCode, exitCode);
    // Standard output is compared whole, not searched. One stray line under -q would fail the row.
    QCOMPARE(r.out, out);
    if (err.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    // The question is expected before whatever the row lists, and an empty row must stay silent,
    // question included.
    QCOMPARE(settled(sim, wire.isEmpty() ? wire : "get_sn\n" + wire, 70),
             wire.isEmpty() ? wire : "get_sn\n" + wire);
}

void TstCommandLine::portHeldByAnotherProgram()
{
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    // This test process holds the device under its own name; vrt520 comes through the link.
    SerialComponent holder;
    // Opening the device by its own name while vrt520 uses the link shows that the hold applies to
    // the device. A check on the name alone would miss it.
    holder.Device = sim.slavePath();
    holder.open();
    Run r = runVrt520(fx, {QStringLiteral("run")});
    QCOMPARE(r.exitCode, 1);
    // The error names the device and why, not only the port name.
    QVERIFY2(r.err.contains(QStringLiteral("COM1 (") + fx.portPath(QStringLiteral("COM1")) +
                            QStringLiteral("): busy: another program holds it")),
             qPrintable(r.err));
    // init over a busy port says it was busy rather than only "not found".
    r = runVrt520(fx, {QStringLiteral("init")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("busy: another program holds it")), qPrintable(r.err));
    QCOMPARE(settled(sim, QByteArray(), 20), QByteArray());
    // The port is released before the device goes, so the second error can come from nothing but
    // the missing device.
    holder.close();
    sim.vanish();
    r = runVrt520(fx, {QStringLiteral("run")});
    QCOMPARE(r.exitCode, 1);
    // Same command and same record, but the reason has changed from busy to absent. The text must
    // not blame another program here.
    QVERIFY2(r.err.contains(QStringLiteral("): no such device")), qPrintable(r.err));
}

void TstCommandLine::closedPipeDoesNotCutTransfer()
{
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    // 10000 samples are the largest block, 20000 bytes. The transfer is therefore still going on
    // or yet to start when the log's reader leaves.
    writeFile(fx.dir() + QStringLiteral("/w.txt"), numberLines(10000, 1));
    // The reader of the log goes away after its first byte, as "| head -1" does.
    How how;
    // head ends after one byte, and later writes to the pipe fail with EPIPE or raise SIGPIPE.
    // PIPESTATUS[0] hands back vrt520's own status, since a pipeline's normal status is that of
    // its last command, head.
    how.shell = QStringLiteral("\"$0\" \"$@\" | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}");
    const Run r = runVrt520(fx, {QStringLiteral("load_wfm"), QStringLiteral("w.txt")}, how);
    QCOMPARE(r.exitCode, 0);
    // The commit at the end proves that the whole block went out: it would be missing if the
    // broken pipe had ended the program partway.
    const QByteArray wire = "get_sn\nbinary 10000\n" +
                            QByteArray::fromHex(QByteArray("0001").repeated(10000)) +
                            "write_binary_wfm_to_fpga\n";
    QCOMPARE(waitForBytes(sim, wire.size()), wire);
}

void TstCommandLine::displayVariables_data()
{
    QTest::addColumn<QStringList>("env");
    QTest::newRow("no display") << QStringList{};
    // A display number no X server on this machine listens on (a developer's Xvfb may run).
    int free = 77;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(free)))
        ++free;
    QTest::newRow("DISPLAY names no server")
        << QStringList{QStringLiteral("DISPLAY=:%1").arg(free)};
    QTest::newRow("DISPLAY garbage") << QStringList{"DISPLAY=garbage"};
    QTest::newRow("WAYLAND_DISPLAY names no server") << QStringList{"WAYLAND_DISPLAY=x"};
    QTest::newRow("QT_QPA_PLATFORM names no plugin") << QStringList{"QT_QPA_PLATFORM=bogus"};
}

void TstCommandLine::displayVariables()
{
    QFETCH(QStringList, env);
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    How how;
    how.env = env;
    // Bounds the run, so that a program waiting for a display that will not answer shows as a
    // failure and not as a hanging test.
    how.timeoutMs = 10000;
    // A command runs whatever the display variables say.
    Run r = runVrt520(fx, {QStringLiteral("run")}, how);
    QCOMPARE(r.exitCode, 0);
    // Seven bytes of "get_sn\n" and four of "run\n" make the eleven.
    QCOMPARE(waitForBytes(sim, 11), QByteArray("get_sn\nrun\n"));
    // Empties the simulator's log so that the check after the window's run sees that run's bytes
    // and not the command's.
    sim.clearReceived();
    // The window without a usable display sends nothing, touches no file and ends.
    r = runVrt520(fx, {}, how);
    // No arguments means the window. Without a display that is a usage error, 2, and the text
    // names --help because the commands would still work.
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QStringLiteral("needs a display")) &&
                 r.err.contains(QStringLiteral("--help")),
             qPrintable(r.err));
    QCOMPARE(settled(sim, QByteArray(), 50), QByteArray());
    QCOMPARE(fx.record(), QByteArray("SN0001\r\nCOM1\r\n"));
}

void TstCommandLine::queuedBytesSurviveTheNextCommand()
{
    // The instrument answers where it is, then is busy and reads nothing for a while: the
    // first command's bytes wait in the line's buffer when the second program opens the port.
    // The second one's question waits behind them and is not answered in time: it sends
    // nothing more, and the first one's bytes reach the instrument whole.
    SimFixture fx;
    SimInstrument::Options o;
    // Seven bytes are "get_sn\n": the simulator takes the question and then stops reading, so the
    // first command passes its check and all that follows stays queued.
    o.stallAfterBytes = 7;
    o.stallMs = 2500;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    writeFile(fx.dir() + QStringLiteral("/w.txt"), numberLines(3000, 1));
    // Exit 0 although the instrument has not yet read the block: the bytes left the program and
    // wait in the line. Closing the port must not discard them.
    QCOMPARE(runVrt520(fx, {QStringLiteral("load_wfm"), QStringLiteral("w.txt")}).exitCode, 0);
    const Run stop = runVrt520(fx, {QStringLiteral("stop")});
    QCOMPARE(stop.exitCode, 1);
    QVERIFY2(
        stop.err.contains(QStringLiteral("stop not sent to COM1")) &&
            stop.err.contains(QStringLiteral("did not answer as the instrument's command loop")),
        qPrintable(stop.err));
    const QByteArray wire = "get_sn\nbinary 3000\n" +
                            QByteArray::fromHex(QByteArray("0001").repeated(3000)) +
                            "write_binary_wfm_to_fpga\nget_sn\n";
    // The total is 7 for the question, 12 for "binary 3000\n", 6000 for the samples, 25 for the
    // commit and 7 for the second question. The word stop is not among them.
    QCOMPARE(wire.size(), 6051);
    // Five seconds outlast the stall of 2.5, so the simulator has time to start again and read
    // what was queued.
    QCOMPARE(waitForBytes(sim, wire.size(), 5000), wire);
}

void TstCommandLine::shortBlockIsNotCommitted()
{
    // The instrument stops reading within the block for longer than the write may take, then
    // reads on: had the commit been sent, it would land inside the sample data.
    SimFixture fx;
    SimInstrument::Options o;
    // 13 is the length of "binary 10000\n". Counting the seven bytes of the question as well, the
    // stall falls 993 bytes into the 20000 of the block.
    o.stallAfterBytes = 13 + 1000;
    o.stallMs = 3000;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    writeFile(fx.dir() + QStringLiteral("/w.txt"), numberLines(10000, 1));
    const Run r = runVrt520(fx, {QStringLiteral("load_wfm"), QStringLiteral("w.txt")});
    QCOMPARE(r.exitCode, 1);
    // The message gives the bytes that left out of 20000 and says that the commit was held back,
    // so the user knows that the old waveform was not replaced by a partial one.
    QVERIFY2(
        r.err.contains(QStringLiteral(" of 20000 bytes of the sample block left the program")) &&
            r.err.contains(QStringLiteral("write_binary_wfm_to_fpga not sent")),
        qPrintable(r.err));
    // The instrument reads on once the stall is over: zeros fill the block, and no commit.
    const QByteArray got = settle(sim, 2000);
    QVERIFY(!got.contains("write_binary_wfm_to_fpga"));
}

void TstCommandLine::unreadableFiles_data()
{
    QTest::addColumn<QString>("name"); // made in the working folder
    QTest::addColumn<QString>("kind"); // fifo, zero (a link to /dev/zero), dir
    QTest::addColumn<QStringList>("args");
    // The record's fixed name in the working folder. unreadableFiles() compares against it to
    // decide whether the record is what the row spoils.
    const QString rec = QStringLiteral("vrt520_com_sn.lumivane");
    // Opening a FIFO that has no writer blocks a plain reader, and /dev/zero goes on without end
    // or line break. The program has to look at the kind of file before it reads.
    QTest::newRow("record is a FIFO") << rec << "fifo" << QStringList{"run"};
    QTest::newRow("record links to /dev/zero") << rec << "zero" << QStringList{"stop"};
    // init must not replace what the record's name points to.
    QTest::newRow("init over a record linking to a FIFO")
        << rec << "fifolink" << QStringList{"init"};
    QTest::newRow("waveform is a FIFO") << "w.txt"
                                        << "fifo" << QStringList{"load_wfm", "w.txt"};
    // The count of 10 does not help: a sample ends at a line break, and /dev/zero supplies none.
    QTest::newRow("waveform links to /dev/zero")
        << "w.txt"
        << "zero" << QStringList{"load_wfm", "w.txt", "10"};
    QTest::newRow("load_wfm3 waveform is a FIFO") << "w.txt"
                                                  << "fifo" << QStringList{"load_wfm3", "w.txt"};
    QTest::newRow("waveform is a folder") << "w.txt"
                                          << "dir" << QStringList{"load_wfm", "w.txt"};
}

void TstCommandLine::unreadableFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QStringList, args);
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    // When the record itself is the special file, writing a good one first would occupy its name.
    // In the other rows a valid record is needed, so that the waveform file is the reason for the
    // failure.
    if (name != QLatin1String("vrt520_com_sn.lumivane"))
        fx.writeRecord("SN0001\r\nCOM1\r\n");
    const QByteArray path = QFile::encodeName(fx.dir() + QLatin1Char('/') + name);
    const QByteArray elsewhere = QFile::encodeName(fx.dir() + QStringLiteral("/elsewhere"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else if (kind == QLatin1String("fifolink"))
        QVERIFY(::mkfifo(elsewhere.constData(), 0600) == 0 &&
                QFile::link(QString::fromLocal8Bit(elsewhere), QString::fromLocal8Bit(path)));
    else if (kind == QLatin1String("zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), QString::fromLocal8Bit(path)));
    else
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(path)));
    How how;
    // A program stuck on the FIFO is given ten seconds, then the run counts as failed.
    how.timeoutMs = 10000;
    const Run r = runVrt520(fx, args, how);
    QCOMPARE(r.exitCode, 1);
    // The error must name the file at fault, which also shows that the run failed for this reason
    // and not for a missing port.
    QVERIFY2(r.err.contains(name), qPrintable(r.err));
    QCOMPARE(settled(sim, QByteArray(), 20), QByteArray());
    if (kind == QLatin1String("fifolink")) {
        struct stat st
        {
        };
        // Checks the target directly and not through the link: init must neither have written to
        // the FIFO nor put a regular file in its place.
        QVERIFY(::stat(elsewhere.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    }
}

void TstCommandLine::fullDiskKeepsRecord()
{
    // Writes to files fail with EFBIG past the size limit, as on a full disk; the old record
    // must stay whole and init must not claim to have stored the new one.
    // The limit leaves room for the port's lock file, not for a record with a long serial
    // number.
    SimFixture fx;
    SimInstrument::Options o;
    // With 200 characters of serial number the new record is 200 + 2 + 4 + 2 = 208 bytes, well
    // past the limit of 120 bytes set below.
    o.serialNumber = QByteArray(200, 'S');
    fx.addSim(QStringLiteral("COM2"), o);
    fx.writeRecord("OLD\r\nCOM1\r\n");
    How how;
    // Ignoring SIGXFSZ makes a write past the limit return EFBIG instead of ending the process,
    // and an ignored signal stays ignored across exec. The limit counts for each file separately.
    how.shell = QStringLiteral("trap '' XFSZ; exec prlimit --fsize=120 \"$0\" \"$@\"");
    const Run r = runVrt520(fx, {QStringLiteral("init")}, how);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("vrt520_com_sn.lumivane")), qPrintable(r.err));
    QVERIFY(!r.out.join(QLatin1Char('\n')).contains(QStringLiteral("stored")));
    // The old record is compared byte for byte. Writing straight over it would have left 120 bytes
    // of the new one.
    QCOMPARE(fx.record(), QByteArray("OLD\r\nCOM1\r\n"));
}

void TstCommandLine::fullTmpfsKeepsRecord()
{
    // A real full filesystem: a 64 KiB tmpfs filled up, mounted in a mount namespace of the
    // run's own, so that nothing outside sees it.
    SimFixture fx;
    fx.addSim(QStringLiteral("COM1"));
    QVERIFY(QDir(fx.dir()).mkpath(QStringLiteral("full")));
    // The script receives the executable as $1 and its arguments after it. The old record is
    // written before dd fills the rest of the space. It is copied out of the mount at the end,
    // because the tmpfs goes away with its namespace.
    writeFile(fx.dir() + QStringLiteral("/full.sh"), R"(
set -u
exe="$1"
shift
mount -t tmpfs -o size=64k tmpfs full || exit 77
printf 'OLD\r\nCOM9\r\n' > full/vrt520_com_sn.lumivane
dd if=/dev/zero of=full/filler bs=4k >/dev/null 2>&1
cd full
"$exe" "$@"
rc=$?
cat vrt520_com_sn.lumivane > ../record.out
exit $rc
)");
    // Checked before the run, because a user without the right to mount would get an error that
    // says nothing about vrt520.
    if (::geteuid() != 0)
        QSKIP("mounting a tmpfs needs root; the size-limit test covers the same fault");
    How how;
    // The private mount namespace keeps the tmpfs from showing in the rest of the system, and it
    // vanishes when the last process in it ends, so there is nothing to unmount.
    how.shell =
        QStringLiteral("exec unshare --mount --propagation private bash full.sh \"$0\" \"$@\"");
    const Run r = runVrt520(fx, {QStringLiteral("init")}, how);
    // 77 is the script's own status for a failed mount. It cannot be confused with vrt520's
    // statuses, which are 0, 1 and 2.
    if (r.exitCode == 77)
        QSKIP("this machine refuses a tmpfs mount; the size-limit test covers the same fault");
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("vrt520_com_sn.lumivane")), qPrintable(r.err));
    QVERIFY(!r.out.join(QLatin1Char('\n')).contains(QStringLiteral("stored")));
    QCOMPARE(readFile(fx.dir() + QStringLiteral("/record.out")), QByteArray("OLD\r\nCOM9\r\n"));
}

void TstCommandLine::recordFollowsInstrumentAcrossReplug()
{
    SimFixture fx;
    const QString byId = fx.portDir() + QStringLiteral("/by-id");
    QVERIFY(QDir().mkpath(byId));
    // A second link to the same device whose name carries the serial number. It follows the
    // instrument, while a COM name goes to whatever takes that place.
    const QString stable = byId + QStringLiteral("/usb-Lumivane_VRT52000_SN0001-if00");
    SimInstrument::Options o;
    o.extraLinks = {stable};
    SimInstrument &a = fx.addSim(QStringLiteral("COM1"), o);
    Run r = runVrt520(fx, {QStringLiteral("init")});
    QCOMPARE(r.exitCode, 0);
    // init found the device with two names, COM1 and this one, and must record the stable name, or
    // the rest of the test would reach the wrong instrument.
    QCOMPARE(fx.record(), "SN0001\r\n" + QFile::encodeName(stable) + "\r\n");

    // Unplugged and plugged in again after another instrument took its COM name.
    a.vanish();
    SimInstrument::Options other;
    other.serialNumber = "SN0002";
    SimInstrument &b = fx.addSim(QStringLiteral("COM1"), other);
    // The first instrument comes back as COM2 with its stable link unchanged. The references a and
    // b are both in use from here on, so the fixture must not move its simulators when another is
    // added.
    a.options().linkPath = fx.portPath(QStringLiteral("COM2"));
    QVERIFY(a.start());
    // Drops the bytes of the earlier init, so that the next comparison starts at the question sent
    // by run.
    a.clearReceived();
    r = runVrt520(fx, {QStringLiteral("run")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(waitForBytes(a, 11), QByteArray("get_sn\nrun\n"));
    // The instrument now on COM1 must not even be asked, as the record does not mention that name.
    QCOMPARE(settled(b, QByteArray(), 20), QByteArray());

    // Not plugged in: the error names the instrument and its path, and no other port hears it.
    a.vanish();
    r = runVrt520(fx, {QStringLiteral("run")});
    QCOMPARE(r.exitCode, 1);
    // The port COM1 still exists with a working instrument on it, but it is not tried in its
    // place. The error gives the path and the serial number to look for.
    QVERIFY2(r.err.contains(stable) && r.err.contains(QStringLiteral("SN0001")) &&
                 r.err.contains(QStringLiteral("not plugged in")),
             qPrintable(r.err));
    QCOMPARE(settled(b, QByteArray(), 20), QByteArray());
}

void TstCommandLine::commandWrittenBeforeTheDeviceWent()
{
    // The whole line reached the instrument, which went away while its reply was awaited.
    SimFixture fx;
    SimInstrument::Options o;
    // 35 is the length of the setup line with its newline. The question ahead of it adds seven,
    // and the comparison below expects all 42 bytes to have arrived.
    o.vanishAfterBytes = 35;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    const Run r = runVrt520(fx, {"setup", "512", "loop_1", "255", "trig_auto", "run"});
    QCOMPARE(sim.received(), QByteArray("get_sn\nsetup 512 loop_1 255 trig_auto run\n"));
    // The command counts as done once its line was written. The missing reply is no failure, since
    // reporting one could make a script send the command twice.
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains(QStringLiteral("write_ser = setup 512 loop_1 255 trig_auto run")));
}

void TstCommandLine::errorsShowControlCharacters()
{
    // A NUL inside a refused line must not cut the message short.
    SimFixture fx;
    fx.addSim(QStringLiteral("COM1"));
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    // The length is given because the text holds a NUL, at which a plain C string would end. \000
    // is one octal escape and the 3 after it a separate character, so the eight bytes are 1, CR,
    // LF, 2, NUL, 3, CR, LF.
    writeFile(fx.dir() + QStringLiteral("/w.txt"), QByteArray("1\r\n2\0003\r\n", 8));
    const Run r = runVrt520(fx, {QStringLiteral("load_wfm"), QStringLiteral("w.txt")});
    QCOMPARE(r.exitCode, 1);
    // The NUL is shown as \x00, and the 3 and the rest of the sentence still follow it.
    QVERIFY2(r.err.contains(QStringLiteral("2\\x003\" is an invalid integer")), qPrintable(r.err));
}

void TstCommandLine::choosingAmongInstruments()
{
    SimFixture fx;
    SimInstrument &one = fx.addSim(QStringLiteral("COM1"));
    SimInstrument::Options o;
    o.serialNumber = "SN0002";
    SimInstrument &two = fx.addSim(QStringLiteral("COM2"), o);

    // The listing touches no instrument and tells which port another program holds.
    SerialComponent holder;
    // The second port is held through its device path, so the listing has to find it busy under
    // the name COM2.
    holder.Device = two.slavePath();
    holder.open();
    Run r = runVrt520(fx, {QStringLiteral("ports")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, (QStringList{"COM1  " + fx.portPath(QStringLiteral("COM1")),
                                 "COM2  " + fx.portPath(QStringLiteral("COM2")) + "  busy"}));
    holder.close();
    // The two logs are joined, so one comparison with an empty array covers both instruments.
    QCOMPARE(settle(one, 20) + settle(two, 0), QByteArray());
    // The listing is the result: one that cannot be written is a failure.
    How full;
    // Writes to /dev/full fail with ENOSPC. The shell opens it without trouble, so the error first
    // appears when the program writes or flushes its output.
    full.shell = QStringLiteral("\"$0\" \"$@\" > /dev/full");
    for (const QStringList &args : {QStringList{"ports"}, QStringList{"--version"}}) {
        const Run failed = runVrt520(fx, args, full);
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.err.contains(QStringLiteral("cannot write standard output")),
                 qPrintable(failed.err));
    }
    How closed;
    // Here descriptor 1 does not exist when the program starts. If it were handed out to the next
    // file opened, the output would land there, so this case has a message of its own.
    closed.shell = QStringLiteral("\"$0\" \"$@\" >&-");
    for (const QStringList &args : {QStringList{"ports"}, QStringList{"--version"}}) {
        const Run failed = runVrt520(fx, args, closed);
        QCOMPARE(failed.exitCode, 1);
        QCOMPARE(failed.err,
                 QStringLiteral("vrt520: cannot write standard output: standard output is "
                                "closed\n"));
    }

    // init goes on past the first instrument to the one asked for.
    r = runVrt520(fx, {QStringLiteral("--sn"), QStringLiteral("SN0002"), QStringLiteral("init")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(fx.record(), QByteArray("SN0002\r\nCOM2\r\n"));
    // COM1 is asked its model and serial number, and then the search moves on, leaving the first
    // instrument with nothing more to read.
    QCOMPARE(settled(one, QByteArray("get_model\nget_sn\n"), 20),
             QByteArray("get_model\nget_sn\n"));
    one.clearReceived();
    two.clearReceived();
    // Option values that could only send bytes somewhere unmeant are usage errors.
    for (const QStringList &args :
         {QStringList{"-q", "--port", "", "stop"}, QStringList{"--sn", "SN0002", "stop"},
          QStringList{"--sn", "", "init"}}) {
        r = runVrt520(fx, args);
        QCOMPARE(r.exitCode, 2);
    }
    QCOMPARE(settle(one, 20) + settle(two, 0), QByteArray());
    r = runVrt520(fx, {QStringLiteral("--sn"), QStringLiteral("SN0009"), QStringLiteral("init")});
    QCOMPARE(r.exitCode, 1);
    // A search without a match leaves the record of the last successful one in place.
    QCOMPARE(fx.record(), QByteArray("SN0002\r\nCOM2\r\n"));
    one.clearReceived();
    two.clearReceived();

    // --port replaces the record for any command, and for init probes only that port.
    r = runVrt520(fx, {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("run")});
    QCOMPARE(r.exitCode, 0);
    // A port the record does not name is asked for the model: no serial number is known there.
    QCOMPARE(waitForBytes(one, 14), QByteArray("get_model\nrun\n"));
    QCOMPARE(settled(two, QByteArray(), 20), QByteArray());
    one.clearReceived();
    r = runVrt520(fx, {QStringLiteral("--port"), one.slavePath(), QStringLiteral("init")});
    QCOMPARE(r.exitCode, 0);
    // The record keeps the port as it was given to --port, here a device path, not the COM name
    // that links to it.
    QCOMPARE(fx.record(), "SN0001\r\n" + QFile::encodeName(one.slavePath()) + "\r\n");
    QCOMPARE(settled(two, QByteArray(), 20), QByteArray());
    // The option and its value come before the command word and are not counted: init is parameter
    // 1.
    QVERIFY(r.out.contains("ParamStr(1) = init"));
}

void TstCommandLine::portsNameAProgramWithThePortOpen_data()
{
    QTest::addColumn<QStringList>("programs"); // started with COM1 open: "sleep", "cat", "flock"
    // What COM1's line ends with; %HOLDERS% is "pid 1234 (sleep), ..." for the programs.
    QTest::addColumn<QString>("note");
    QTest::newRow("held open by a program that does not read it")
        << QStringList{"sleep"} << QStringLiteral("  open in %HOLDERS%");
    QTest::newRow("read by another program")
        << QStringList{"cat"} << QStringLiteral("  open in %HOLDERS%");
    QTest::newRow("open in two programs")
        << QStringList{"sleep", "cat"} << QStringLiteral("  open in %HOLDERS%");
    // The simulator in this process keeps the device open from the instrument's side.
    QTest::newRow("open in no other program") << QStringList{} << QString();
    // A lock names the port busy; the program with it open is the lock's holder.
    QTest::newRow("locked by flock(1)") << QStringList{"flock"} << QStringLiteral("  busy");
}

void TstCommandLine::portsNameAProgramWithThePortOpen()
{
    QFETCH(QStringList, programs);
    QFETCH(QString, note);
    SimFixture fx;
    SimInstrument &one = fx.addSim(QStringLiteral("COM1"));
    SimInstrument &two = fx.addSim(QStringLiteral("COM2"));
    // QProcess can be neither copied nor moved, so the vector holds pointers. They also keep the
    // processes running until the listing has been read.
    std::vector<std::unique_ptr<QProcess>> started;
    // A QMap is ordered by key, so values() lists the programs by ascending process id, whatever
    // order they were started in. The listing is expected in the same order.
    QMap<qint64, QString> holders;
    for (const QString &program : programs) {
        auto &p = *started.emplace_back(std::make_unique<QProcess>());
        if (program == QLatin1String("flock")) {
            p.start(program, {QStringLiteral("--exclusive"), one.slavePath(),
                              QStringLiteral("sleep"), QStringLiteral("30")});
            QVERIFY(p.waitForStarted());
            // flock(1) forks its command only once it holds the lock.
            QTRY_VERIFY(serialport::flockHolder(one.slavePath()) > 0);
        } else if (program == QLatin1String("cat")) {
            // cat opens the device through the COM1 link and sleep below by its own path. Both
            // have to be found, so the search must compare devices and not names.
            QVERIFY(startWithPortOpen(p, fx.portPath(QStringLiteral("COM1")), program, {}, true));
        } else {
            QVERIFY(startWithPortOpen(p, one.slavePath(), program, {QStringLiteral("30")}));
        }
        // For flock the id is that of flock itself. Its row does not use the text, as its note has
        // no placeholder.
        holders.insert(p.processId(),
                       QStringLiteral("pid %1 (%2)").arg(p.processId()).arg(program));
    }
    // A note without the placeholder stays as it is, which is the case for the free and the locked
    // port.
    note.replace(QStringLiteral("%HOLDERS%"), holders.values().join(QStringLiteral(", ")));
    const Run r = runVrt520(fx, {QStringLiteral("ports")});
    // The helpers are ended before the comparisons, because a failing comparison leaves the
    // function at once.
    for (const auto &p : started) {
        p->kill();
        p->waitForFinished();
    }
    QCOMPARE(r.exitCode, 0);
    // The lines are compared whole, so COM2, which no program has open, must end with its path and
    // carry no note.
    QCOMPARE(r.out, (QStringList{"COM1  " + fx.portPath(QStringLiteral("COM1")) + note,
                                 "COM2  " + fx.portPath(QStringLiteral("COM2"))}));
    QCOMPARE(settled(two, QByteArray(), 20), QByteArray());
}

void TstCommandLine::wordsAfterTheCommandWord_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err"); // a text standard error holds
    // The rows that share this text must name the mistake. A misplaced --port that was quietly
    // ignored would send the command to the recorded instrument.
    const QString after = QStringLiteral("options go before the command word");
    QTest::newRow("load_wfm count then --port")
        << QStringList{"-q", "load_wfm", "w.txt", "5", "--port", "COM2"} << 2 << after;
    QTest::newRow("load_wfm3 --port=")
        << QStringList{"-q", "load_wfm3", "w.txt", "--port=COM2"} << 2 << after;
    // "--port=COM2" stands where the optional run word may be, so a check of the argument count
    // alone would let it through.
    QTest::newRow("setup with --port= as its run word")
        << QStringList{"setup", "512", "loop_1", "255", "trig_auto", "--port=COM2"} << 2 << after;
    QTest::newRow("set_clock -q") << QStringList{"set_clock", "-q"} << 2 << after;
    QTest::newRow("a lone dash") << QStringList{"load_wfm", "-"} << 2 << after;
    QTest::newRow("an unknown command word with an option")
        << QStringList{"bogus", "--port", "COM2"} << 2 << after;
    // Numbers are values, not options: the command itself judges them.
    QTest::newRow("negative clock rate")
        << QStringList{"-q", "set_clock", "-1e9"} << 1 << QStringLiteral("refused");
    QTest::newRow("negative sample count")
        << QStringList{"-q", "load_wfm", "w.txt", "-5"} << 1 << QStringLiteral("negative");
    // An empty word would leave two blanks side by side, and the words after it would move up one
    // place for a reader that splits at blanks. The message counts from the first word after
    // setup.
    QTest::newRow("empty setup word")
        << QStringList{"-q", "setup", "512", "", "255", "trig_auto"} << 1
        << QStringLiteral("setup word 2 is empty: nothing sent.");
    QTest::newRow("--port without its value")
        << QStringList{"-q", "--port"} << 2 << QStringLiteral("Missing value after '--port'");
    // An option takes the next argument as its value, so "run" would become the port name and no
    // command would be left. The value is therefore compared with the command words.
    QTest::newRow("--port followed by the command word")
        << QStringList{"--port", "run"} << 2
        << QStringLiteral("--port needs a port name before the command word; \"run\" is a "
                          "command word");
    QTest::newRow("--port taking the command word") << QStringList{"--port", "init", "stop"} << 2
                                                    << QStringLiteral("\"init\" is a command word");
    QTest::newRow("--port taking an option")
        << QStringList{"--port", "-q", "run"} << 2
        << QStringLiteral("--port needs a port name; \"-q\" is an option");
    QTest::newRow("--sn taking the command word")
        << QStringList{"--sn", "init"} << 2 << QStringLiteral("\"init\" is a command word");
}

void TstCommandLine::wordsAfterTheCommandWord()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    SimFixture fx;
    // Two instruments are present so that both mistakes would be seen: falling back to the record
    // and obeying the misplaced option.
    SimInstrument &recorded = fx.addSim(QStringLiteral("COM1"));
    SimInstrument &named = fx.addSim(QStringLiteral("COM2"));
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    // Ten samples are enough for the count of 5 in the table, so the file gives no other reason to
    // fail.
    writeFile(fx.dir() + QStringLiteral("/w.txt"), numberLines(10, 1));
    const Run r = runVrt520(fx, args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    if (exitCode == 2)
        QVERIFY(r.err.contains(QStringLiteral("usage: vrt520")));
    // Neither the recorded instrument nor the one the misplaced option named heard a byte.
    QCOMPARE(settle(recorded, 70) + settle(named, 0), QByteArray());
}

void TstCommandLine::closedStandardDescriptors()
{
    // Started with descriptors 0 to 2 closed, the program must not get the port as one of
    // them: its error message would then go into the sample block. The instrument reads too
    // slowly for the block to go out in time (it stops reading within the block for longer
    // than the write may wait), so there is an error to print, and the line has room for
    // some of it.
    SimFixture fx;
    SimInstrument::Options o;
    // The same stall as in shortBlockIsNotCommitted. The question here is get_model, ten bytes, so
    // the stall comes 990 bytes into the block.
    o.stallAfterBytes = 13 + 1000;
    o.stallMs = 2500;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), o);
    writeFile(fx.dir() + QStringLiteral("/w.txt"), numberLines(10000, 1));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VRT520_PORT_DIR"), fx.portDir());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(fx.dir());
    // exec replaces the shell, so the process id of p is that of vrt520 itself, which the look
    // into /proc below depends on. The three redirections close descriptors 0 to 2 before the
    // program starts.
    p.start(QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" <&- >&- 2>&-"),
             QStringLiteral(VRT520_EXE), QStringLiteral("-q"), QStringLiteral("--port"),
             QStringLiteral("COM1"), QStringLiteral("load_wfm"), QStringLiteral("w.txt")});
    QVERIFY(p.waitForStarted());
    // While it writes the block: descriptors 0 to 2 are /dev/null, not the port.
    QTRY_VERIFY_WITH_TIMEOUT(sim.received().startsWith("get_model\nbinary 10000\n"), 5000);
    const QString fds = QStringLiteral("/proc/%1/fd/").arg(p.processId());
    for (int fd = 0; fd <= 2; ++fd)
        QCOMPARE(QFile::symLinkTarget(fds + QString::number(fd)), QStringLiteral("/dev/null"));
    // Thirty seconds allow for the stall and the program's own time limits. A status of 1 then
    // shows that there really was an error to print.
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    // Everything the line held has reached the instrument: no text of the program's in it.
    QByteArray got;
    QElapsedTimer t;
    t.start();
    // Repeats until the simulator's log has stopped growing between two looks, or 20 seconds have
    // passed. Stopping earlier could miss text still waiting in the line.
    do
        got = sim.received();
    while (settle(sim, 300).size() != got.size() && t.elapsed() < 20000);
    // Both texts are tried because a message written to the line could arrive cut. Samples of
    // value 1 are the bytes 00 and 01, so they cannot form letters.
    QVERIFY2(!got.contains("vrt520") && !got.contains("did not reach"),
             got.mid(got.indexOf("vrt520"), 120).constData());
}

void TstCommandLine::systemTerminalsAreRefused_data()
{
    QTest::addColumn<QString>("port"); // --port; "record:" then a record's line 2 without it
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("err");
    // Only these are opened as they stand; they exist on every Linux.
    QTest::newRow("pseudo-terminal multiplexer")
        << "/dev/ptmx"
        << "run" << QStringLiteral("/dev/ptmx: the pseudo-terminal multiplexer");
    QTest::newRow("system console") << "/dev/console"
                                    << "init" << QStringLiteral("/dev/console: the system console");
    QTest::newRow("controlling terminal")
        << "/dev/tty"
        << "stop" << QStringLiteral("/dev/tty: the controlling terminal");
    QTest::newRow("virtual terminal") << "/dev/tty1"
                                      << "run" << QStringLiteral("/dev/tty1: a virtual terminal");
    // COM3 is a link made by the test itself. The name is a valid port name, so the refusal has to
    // come from the device behind the link.
    QTest::newRow("COM name linked to the multiplexer")
        << "COM3"
        << "init" << QStringLiteral("the pseudo-terminal multiplexer");
    QTest::newRow("record naming the multiplexer")
        << "record:/dev/ptmx"
        << "run" << QStringLiteral("the pseudo-terminal multiplexer");
    // The simulated instrument standing in for a serial console, as a VM's ttyS0 is.
    QTest::newRow("the kernel's console")
        << "COM1"
        << "init" << QStringLiteral("the kernel's console (ttyS0)");
}

void TstCommandLine::systemTerminalsAreRefused()
{
    QFETCH(QString, port);
    QFETCH(QString, command);
    QFETCH(QString, err);
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    // "record:" is seven characters, so mid(7) leaves the device path.
    const QString device = port.startsWith(QLatin1String("record:")) ? port.mid(7) : port;
    // Only paths are looked up. A COM name is not a file of the system, and its port is made by
    // the test.
    if (device.startsWith(QLatin1Char('/')) && !QFileInfo::exists(device))
        QSKIP("this system has no such device");
    QVERIFY(QFile::link(QStringLiteral("/dev/ptmx"), fx.portPath(QStringLiteral("COM3"))));
    // A sysfs of the test's own: the simulator's pty is ttyS0, the kernel's console.
    const QString sys = fx.dir() + QStringLiteral("/sys");
    struct stat st
    {
    };
    // The device number of the simulator's terminal is not known before it runs, so it is read
    // here for the sysfs link below.
    QCOMPARE(::stat(QFile::encodeName(sim.slavePath()).constData(), &st), 0);
    QVERIFY(QDir().mkpath(sys + QStringLiteral("/devices/ttyS0")) &&
            QDir().mkpath(sys + QStringLiteral("/dev/char")) &&
            QDir().mkpath(sys + QStringLiteral("/class/tty/console")));
    // sysfs names a character device by major and minor number. The link leads from that number to
    // a folder called ttyS0, and from there the program gets the kernel's name for the device.
    QVERIFY(QFile::link(
        sys + QStringLiteral("/devices/ttyS0"),
        sys + QStringLiteral("/dev/char/%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev))));
    // Lists the consoles in use. ttyS0 is among them, so the simulator's terminal counts as a
    // console although its real name is a different one.
    writeFile(sys + QStringLiteral("/class/tty/console/active"), "tty0 ttyS0\n");
    How how;
    how.env = {QStringLiteral("VRT520_SYSFS_ROOT=") + sys};
    QStringList args{QStringLiteral("-q"), command};
    // The row either puts the device into the record or gives it with --port, not both, so each
    // way in is tested by itself.
    if (port.startsWith(QLatin1String("record:")))
        fx.writeRecord("SN0001\r\n" + QFile::encodeName(device) + "\r\n");
    else
        args = QStringList{QStringLiteral("-q"), QStringLiteral("--port"), port, command};
    const Run r = runVrt520(fx, args, how);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(err) && r.err.contains(QStringLiteral("nothing sent")),
             qPrintable(r.err));
    // The simulated instrument must stay silent in these rows as well, including the one where it
    // plays the console and would have answered.
    QCOMPARE(settled(sim, QByteArray(), 50), QByteArray());
}

void TstCommandLine::recordTooShortForThePath()
{
    // The instrument's stable name under a port folder of 245 characters is longer than the
    // 255 characters a record holds: cut, it would name no device.
    SimFixture fx;
    // One slash and the filler bring the folder to fx.dir().size() + 1 + 244 - fx.dir().size() =
    // 245 characters, however long the temporary path is.
    const QString longDir =
        fx.dir() + QLatin1Char('/') + QString(244 - fx.dir().size(), QLatin1Char('p'));
    QCOMPARE(longDir.size(), 245);
    // The part added here is 40 characters long, which makes 285. The COM1 link below has 250 and
    // would fit, but the stable name is the one the error must report.
    const QString stable = longDir + QStringLiteral("/by-id/usb-Lumivane_VRT52000_SN0001-if00");
    QVERIFY(QDir().mkpath(longDir + QStringLiteral("/by-id")));
    SimInstrument::Options o;
    o.extraLinks = {longDir + QStringLiteral("/COM1"), stable};
    fx.addSim(QStringLiteral("COM1"), o);
    fx.writeRecord("OLD\r\nCOM9\r\n");
    How how;
    how.env = {QStringLiteral("VRT520_PORT_DIR=") + longDir};
    const Run r = runVrt520(fx, {QStringLiteral("init")}, how);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("the port's path is %1 characters long and a record "
                                           "holds 255")
                                .arg(stable.size())) &&
                 r.err.contains(stable),
             qPrintable(r.err));
    // The log must not claim success, and the record of an earlier search must still be whole.
    QVERIFY(!r.out.join(QLatin1Char('\n')).contains(QStringLiteral("stored")));
    QCOMPARE(fx.record(), QByteArray("OLD\r\nCOM9\r\n"));
}

void TstCommandLine::recordedNameSlips_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err"); // a text standard error holds; empty: it is empty
    QTest::newRow("trailing blank")
        << QByteArray("SN0001\r\nCOM1 \r\n") << QStringList{"run"} << QStringList() << 1
        << QStringLiteral("names \"COM1 \": blanks around the port name COM1; nothing sent");
    QTest::newRow("lower case") << QByteArray("SN0001\r\ncom1\r\n") << QStringList{"run"}
                                << QStringList() << 1
                                << QStringLiteral("port names are written in capitals, COM1");
    QTest::newRow("lower case --port")
        << QByteArray("SN0001\r\nCOM1\r\n") << QStringList{"--port", "com1", "run"} << QStringList()
        << 1 << QStringLiteral("--port \"com1\": port names are written in capitals");
    QTest::newRow("no port name")
        << QByteArray("SN0001\r\nttyACM0\r\n") << QStringList{"stop"} << QStringList() << 1
        << QStringLiteral("no port name: COM1 to COM255, a device path beginning with /, or "
                          "rfc2217://HOST:PORT or socket://HOST:PORT");
    // The one row that succeeds: a folder given without a leading slash still leads to the
    // instrument, and standard error stays empty.
    QTest::newRow("relative port folder") << QByteArray("SN0001\r\nCOM1\r\n") << QStringList{"run"}
                                          << QStringList{"VRT520_PORT_DIR=ports"} << 0 << QString();
}

void TstCommandLine::recordedNameSlips()
{
    // A plugged-in instrument is never reported as unplugged because of how its name was
    // written down.
    QFETCH(QByteArray, record);
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    fx.writeRecord(record);
    How how;
    how.env = env;
    const Run r = runVrt520(fx, QStringList{QStringLiteral("-q")} + args, how);
    QCOMPARE(r.exitCode, exitCode);
    if (err.isEmpty())
        QCOMPARE(r.err, QString());
    // With an empty err the first part holds by itself, as every string contains the empty one.
    // The other two parts then still apply: a misspelt name must not be reported as a missing
    // device.
    QVERIFY2(r.err.contains(err) && !r.err.contains(QStringLiteral("not plugged in")) &&
                 !r.err.contains(QStringLiteral("no such device")),
             qPrintable(r.err));
    // The command word is the last argument in these rows, also behind --port, so the expected
    // line is built from it. A row added to the table has to keep that order.
    QCOMPARE(settled(sim,
                     exitCode == 0 ? QByteArray("get_sn\n" + args.last().toLatin1() + "\n")
                                   : QByteArray(),
                     50),
             exitCode == 0 ? QByteArray("get_sn\n" + args.last().toLatin1() + "\n") : QByteArray());
}

void TstCommandLine::noRuntimeDirWarning_data()
{
    QTest::addColumn<QString>("runtimeDir"); // none, open (mode 0755), file
    QTest::newRow("XDG_RUNTIME_DIR unset") << "none";
    QTest::newRow("XDG_RUNTIME_DIR readable by all") << "open";
    QTest::newRow("XDG_RUNTIME_DIR a file") << "file";
}

void TstCommandLine::noRuntimeDirWarning()
{
    // A script or a su shell starting the window: Qt's complaint about the session's runtime
    // folder would be the only text on standard error.
    QFETCH(QString, runtimeDir);
    SimFixture fx;
    const QString given = fx.dir() + QStringLiteral("/runtime");
    How how;
    // The offscreen platform lets the window start on a machine without a display. TMPDIR keeps
    // temporary files inside the fixture's folder.
    how.env = {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("TMPDIR=") + fx.dir()};
    if (runtimeDir == QLatin1String("open")) {
        QVERIFY(QDir().mkpath(given));
        // Mode 0755. A runtime folder is expected to belong to its user alone, mode 0700, and Qt
        // warns about wider permissions.
        QVERIFY(QFile::setPermissions(
            given, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    } else if (runtimeDir == QLatin1String("file")) {
        writeFile(given, "");
    }
    if (runtimeDir != QLatin1String("none"))
        how.env.append(QStringLiteral("XDG_RUNTIME_DIR=") + given);
    // The window runs its start-up scan over an empty port folder and is ended.
    how.shell = QStringLiteral("timeout -s TERM 4 \"$0\"; exit 0");
    const Run r = runVrt520(fx, {}, how);
    QCOMPARE(r.exitCode, 0);
    // Qt begins its warning with this class name. Other text on standard error would not fail the
    // test.
    QVERIFY2(!r.err.contains(QStringLiteral("QStandardPaths")), qPrintable(r.err));
    // The user's own folder is not changed.
    if (runtimeDir == QLatin1String("open"))
        QCOMPARE(QFileInfo(given).permissions() & QFile::ReadOther, QFile::ReadOther);
}

void TstCommandLine::mistakesNameTheFix_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("instrument"); // the recorded instrument on COM1, else no port
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err"); // all of standard error; %DIR% is the port folder

    // The general usage line follows an error in the command word or an option. Errors in a known
    // command's arguments show that command's usage instead.
    const QString general =
        QStringLiteral("usage: vrt520 [OPTIONS] [COMMAND [ARGUMENTS]] (\"vrt520 --help\" tells "
                       "more)\n");
    QTest::newRow("command word in capitals")
        << QStringList{"RUN"} << true << 2
        << QStringLiteral("vrt520: unknown command \"RUN\"; did you mean run?\n") + general;
    QTest::newRow("command word capitalised")
        << QStringList{"Init"} << true << 2
        << QStringLiteral("vrt520: unknown command \"Init\"; did you mean init?\n") + general;
    QTest::newRow("letter left out") << QStringList{"setclock", "1e9"} << true << 2
                                     << QStringLiteral("vrt520: unknown command \"setclock\"; "
                                                       "did you mean set_clock?\n") +
                                            general;
    // load_wfm2 is one letter away from both words, by leaving one out or by changing one. Neither
    // is preferred, so both are offered.
    QTest::newRow("two words as near") << QStringList{"load_wfm2", "w.txt"} << true << 2
                                       << QStringLiteral("vrt520: unknown command \"load_wfm2\"; "
                                                         "did you mean load_wfm or load_wfm3?\n") +
                                              general;
    QTest::newRow("nothing near") << QStringList{"reboot"} << true << 2
                                  << QStringLiteral("vrt520: unknown command \"reboot\"\n") +
                                         general;
    QTest::newRow("letters swapped in an option")
        << QStringList{"--prot", "COM1", "run"} << true << 2
        << QStringLiteral("vrt520: Unknown option 'prot'. Did you mean --port?\n") + general;
    QTest::newRow("option in capitals")
        << QStringList{"--Quiet", "run"} << true << 2
        << QStringLiteral("vrt520: Unknown option 'Quiet'. Did you mean --quiet?\n") + general;
    QTest::newRow("unknown letter") << QStringList{"-x", "run"} << true << 2
                                    << QStringLiteral("vrt520: Unknown option 'x'.\n") + general;
    QTest::newRow("wrong count names the word's usage")
        << QStringList{"set_clock"} << true << 2
        << QStringLiteral("vrt520: set_clock takes one rate in Hz\nusage: vrt520 [OPTIONS] "
                          "set_clock RATE (\"vrt520 --help\" tells more)\n");
    QTest::newRow("setup word the instrument does not know")
        << QStringList{"setup", "2000", "loop_banana", "255", "trig_auto"} << true << 2
        << QStringLiteral("vrt520: setup loop \"loop_banana\" is none the instrument knows; it "
                          "takes loop_1 or loop_inf\nusage: vrt520 [OPTIONS] setup SIZE LOOP GAP "
                          "TRIG [run] (\"vrt520 --help\" tells more)\n");
    // The size and the gap level are both out of range, but the message speaks of the size alone:
    // the words are judged in order and the first mistake ends the check.
    QTest::newRow("setup size beyond the block")
        << QStringList{"setup", "20000", "loop_1", "999", "trig_auto"} << true << 2
        << QStringLiteral("vrt520: setup size \"20000\" is not a whole number from 0 to 10000\n"
                          "usage: vrt520 [OPTIONS] setup SIZE LOOP GAP TRIG [run] (\"vrt520 "
                          "--help\" tells more)\n");
    // Finding no port is a valid answer, so the status is 0. The remark goes to standard error,
    // and a script reading standard output gets an empty list.
    QTest::newRow("ports with none") << QStringList{"ports"} << false << 0
                                     << QStringLiteral("vrt520: no serial port found (COMn is "
                                                       "the entry COMn of %DIR%)\n");
}

void TstCommandLine::mistakesNameTheFix()
{
    QFETCH(QStringList, args);
    QFETCH(bool, instrument);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    SimFixture fx;
    // Made here because the row without an instrument adds no simulator, and the message is
    // expected to name this folder.
    QDir().mkpath(fx.portDir());
    SimInstrument *sim = instrument ? &fx.addSim(QStringLiteral("COM1")) : nullptr;
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    writeFile(fx.dir() + QStringLiteral("/w.txt"), numberLines(10, 1));
    const Run r = runVrt520(fx, args);
    QCOMPARE(r.exitCode, exitCode);
    // The whole of standard error is compared, so an extra line fails as much as a missing one.
    QCOMPARE(r.err, QString(err).replace(QStringLiteral("%DIR%"), fx.portDir()));
    if (sim)
        QCOMPARE(settled(*sim, QByteArray(), 70), QByteArray());
}

// The rows take the reasons for an empty search one at a time. Placeholders stand for what is
// known at run time: %PORT% for the path of COM1 and %HOLDER% for the other program.
void TstCommandLine::initSaysWhyNothingWasFound_data()
{
    QTest::addColumn<QString>("device"); // what stands on COM1
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line"); // a line of standard error; %PORT% is COM1's path
    QTest::newRow("no device") << QString() << QStringList{"init"}
                               << QStringLiteral("  no serial device to ask: is the instrument "
                                                 "plugged in and switched on? (\"vrt520 ports\" "
                                                 "lists the serial ports)");
    QTest::newRow("no answer") << QStringLiteral("silent") << QStringList{"init"}
                               << QStringLiteral("  no answer as VRT52000 from COM1 (%PORT%)");
    QTest::newRow("no answer, the port open in another program")
        << QStringLiteral("silent, open in sleep") << QStringList{"init"}
        << QStringLiteral("  COM1 (%PORT%) is also open in %HOLDER%, which may be reading the "
                          "instrument's replies");
    QTest::newRow("no answer, the port read by another program")
        << QStringLiteral("silent, open in cat") << QStringList{"init"}
        << QStringLiteral("  COM1 (%PORT%) is also open in %HOLDER%, which may be reading the "
                          "instrument's replies");
    QTest::newRow("another instrument")
        << QStringLiteral("instrument") << QStringList{"--sn", "SN0009", "init"}
        << QStringLiteral("  answered: COM1: VRT52000 [SN0001]");
    // The holder is this test process itself, so its name and id are expected. arg() replaces %1
    // and leaves %PORT% for later.
    QTest::newRow("held by another program")
        << QStringLiteral("held") << QStringList{"init"}
        << QStringLiteral("  would not open: COM1 (%PORT%): busy: another program holds it "
                          "(tst_commandline, pid %1)")
               .arg(QCoreApplication::applicationPid());
    // The lock's holder is named, not some other program with the device open (the
    // simulator in this process).
    QTest::newRow("locked by flock(1)")
        << QStringLiteral("flock") << QStringList{"init"}
        << QStringLiteral("  would not open: COM1 (%PORT%): busy: another program holds it "
                          "(%HOLDER%)");
    QTest::newRow("modem prober") << QStringLiteral("prober") << QStringList{"init"}
                                  << QStringLiteral("  ModemManager is running: it opens a new "
                                                    "USB serial device for a while after it "
                                                    "appears; try again in a few seconds, or "
                                                    "stop it");
}

void TstCommandLine::initSaysWhyNothingWasFound()
{
    QFETCH(QString, device);
    QFETCH(QStringList, args);
    QFETCH(QString, line);
    SimFixture fx;
    QDir().mkpath(fx.portDir());
    SimInstrument::Options o;
    o.silent = device.startsWith(QLatin1String("silent"));
    // sim is null in the rows with no device and with the modem prober. The branches that use it
    // below belong to rows where COM1 exists.
    SimInstrument *sim = device.isEmpty() || device == QLatin1String("prober")
                             ? nullptr
                             : &fx.addSim(QStringLiteral("COM1"), o);
    SerialComponent holder;
    if (device == QLatin1String("held")) {
        holder.Device = sim->slavePath();
        holder.open();
    }
    QProcess opener;
    if (device.startsWith(QLatin1String("silent, open in "))) {
        // The program is the last word of the row's text: "silent, open in cat" gives "cat".
        const QString program = device.section(QLatin1Char(' '), -1);
        const QStringList arguments =
            program == QLatin1String("sleep") ? QStringList{"30"} : QStringList{};
        // cat gets the device as its input and so really takes bytes from the line, while sleep
        // just keeps it open. The message is the same for both.
        QVERIFY(startWithPortOpen(opener, sim->slavePath(), program, arguments,
                                  program == QLatin1String("cat")));
        line.replace(QStringLiteral("%HOLDER%"),
                     QStringLiteral("pid %1 (%2)").arg(opener.processId()).arg(program));
    }
    QProcess locker;
    if (device == QLatin1String("flock")) {
        locker.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), sim->slavePath(),
                                               QStringLiteral("sleep"), QStringLiteral("30")});
        QVERIFY(locker.waitForStarted());
        // Gives flock time to take the lock after it has started. Before that the port is free,
        // and init would simply find the instrument.
        QTest::qWait(300);
        line.replace(QStringLiteral("%HOLDER%"),
                     QStringLiteral("flock, pid %1").arg(locker.processId()));
    }
    // A program of that name is what the system shows of ModemManager.
    QProcess prober;
    if (device == QLatin1String("prober")) {
        const QString copy = fx.dir() + QStringLiteral("/ModemManager");
        // The copy runs under the name of its file, so the process list shows ModemManager while
        // the program is a harmless sleep.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), copy));
        prober.start(copy, {QStringLiteral("30")});
        QVERIFY(prober.waitForStarted());
    }
    const Run r = runVrt520(fx, args);
    // kill and waitForFinished do nothing for a process that was not started, so the loop needs no
    // test for the row.
    for (QProcess *p : {&prober, &locker, &opener}) {
        p->kill();
        p->waitForFinished();
    }
    QCOMPARE(r.exitCode, 1);
    const QStringList lines = r.err.split(QLatin1Char('\n'));
    QVERIFY2(lines.first().startsWith(QStringLiteral("vrt520: VRT52000 ")) &&
                 lines.first().endsWith(QStringLiteral("not found")),
             qPrintable(r.err));
    // contains() on a list compares whole lines, so the indentation and the end of the line have
    // to match too.
    QVERIFY2(lines.contains(QString(line).replace(QStringLiteral("%PORT%"),
                                                  fx.portPath(QStringLiteral("COM1")))),
             qPrintable(r.err));
    // No other program is named where none has the port open (the simulator in this process
    // has it open from the instrument's side).
    QCOMPARE(r.err.count(QStringLiteral(" is also open in ")),
             line.count(QStringLiteral(" is also open in ")));
}

void TstCommandLine::sampleErrorsNameFileAndLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message");
    QTest::newRow("load_wfm, empty last line")
        << "load_wfm" << QByteArray(numberLines(2000, 100) + "\r\n")
        << "\"\" is an invalid integer in sine.txt, line 2001: empty line";
    QTest::newRow("load_wfm, decimal")
        << "load_wfm" << QByteArray("1\r\n0.5\r\n")
        << "\"0.5\" is an invalid integer in sine.txt, line 2: not a whole number; samples are "
           "integers";
    // 2048 valid samples follow the header, as many as load_wfm3 needs, so the count cannot be the
    // reason for the refusal. Skipping the header silently would fail this row.
    QTest::newRow("load_wfm3, header")
        << "load_wfm3" << QByteArray("value\r\n" + numberLines(2048, 1))
        << "\"value\" is an invalid integer in sine.txt, line 1: a header? the file holds only "
           "samples, one integer a line";
}

void TstCommandLine::sampleErrorsNameFileAndLine()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    writeFile(fx.dir() + QStringLiteral("/sine.txt"), contents);
    const Run r = runVrt520(fx, {command, QStringLiteral("sine.txt")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // The bad line may be far into the file, yet no byte may be sent, so the whole file is checked
    // before the instrument is asked.
    QCOMPARE(settled(sim, QByteArray(), 20), QByteArray());
}

// Creates a QCoreApplication, which QProcess and the waiting macros work with, but no GUI
// application, so the test itself needs no display.
QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_commandline.moc"
