// `vrt520 gen` run as a script runs it: the waveform on standard output or in its file, the
// figures on standard error, usage errors that name the parameter, and no port unless asked.
#include "clifixture.h"
#include "clocksearch.h"
#include "frequencyplan.h"
#include "generator.h"
#include "testfixture.h"

#include <QtTest>

using namespace generator;
// Registers Params with Qt's metatype system, which QTest::addColumn and QFETCH go through to
// carry a value from a data table to its test. The macro has to stand at global scope, outside any
// namespace.
Q_DECLARE_METATYPE(generator::Params)

namespace {
// `vrt520 gen ARGS`, as a script runs it (through bash -c when `shell` is given).
Run gen(const SimFixture &fx, const QStringList &args, const QString &shell = {})
{
    // Puts the subcommand ahead of the row's arguments, so a table lists just what follows gen on
    // the command line.
    return runVrt520(fx, QStringList{QStringLiteral("gen")} + args, How{.shell = shell});
}

// Builds the block a command line should give. Fields not set here keep the defaults of Params, so
// comparing a run with such a block also holds the command's defaults to the library's.
Params params(Shape shape, int samples, int periods = 1)
{
    Params p;
    p.shape = shape;
    p.samples = samples;
    p.periods = periods;
    return p;
}
} // namespace

// Qt Test runs a slot once for each row of the _data slot that bears its name. The tests share no
// state: a new SimFixture is built in each run, so rows can be added or reordered freely.
class TstGenCommand : public QObject
{
    Q_OBJECT

private slots:
    void output_data();
    void output();
    void usageErrors_data();
    void usageErrors();
    void toFile();
    void opensNoPort();
    void setClock();
    void setClockWithoutRecord();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void streamsAreWrittenInto_data();
    void streamsAreWrittenInto();
    void portRecordIsNoOutput_data();
    void portRecordIsNoOutput();
};

// Here args is the command line after gen, p the block the library must make for it, and said the
// pieces of text that standard error must hold, in any order.
void TstGenCommand::output_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Params>("p");
    QTest::addColumn<QStringList>("said");
    // 1500000000 Hz over 1000 samples for one period gives the 1500000 Hz expected here.
    QTest::newRow("sine, the defaults")
        << QStringList{"sine"} << params(Shape::Sine, 1000)
        << QStringList{"sine: 1000 samples, 1 period, 9-bit\n", "output frequency = 1500000 Hz\n",
                       "clock = 1500000000 Hz (D=2, N=600, F=0, M=2095), the window's first "
                       "preset"};
    // 1.5e9 / 1e6 is exactly 1500 samples, hence the error of 0 Hz.
    QTest::newRow("1 MHz at 1.5 GHz")
        << QStringList{"sine", "--frequency", "1e6", "--clock", "1.5e9"}
        << params(Shape::Sine, 1500)
        << QStringList{"output frequency = 1000000 Hz\n",
                       "clock = 1500000000 Hz (D=2, N=600, F=0, M=2095)\n", "error = 0 Hz (0 ppm)"};
    // With no --clock the command picks the clock too: 2 GHz over 2000 samples is exactly 1 MHz.
    QTest::newRow("1 MHz, the clock chosen")
        << QStringList{"triangle", "--frequency", "1e6"} << params(Shape::Triangle, 2000)
        << QStringList{"output frequency = 1000000 Hz\n",
                       "clock = 2000000000 Hz (D=1, N=400, F=0, M=2095)\n"};
    // The clock reported is the one reached, about 102 Hz above the one asked for. The settings in
    // these rows fit 10 MHz * (N + F/M) / 2^D: here 312500 * (395 + 130/2095) = 123456891.408.
    QTest::newRow("a clock the search rounds up")
        << QStringList{"saw-down", "--samples", "100", "--clock", "123456789"}
        << params(Shape::SawDown, 100)
        << QStringList{"clock = 123456891.408 Hz (D=5, N=395, F=130, M=2095)\n"};
    // The codes a high byte of 3, 4 or 10 would reach the instrument 256 codes off.
    Params sine12 = params(Shape::Sine, 1000);
    sine12.bits = 12;
    QTest::newRow("a 12-bit sine, changed on the wire")
        << QStringList{"sine", "--bits", "12"} << sine12
        << QStringList{"sine: 1000 samples, 1 period, 12-bit\n",
                       "146 of 1000 samples change on the wire, by up to 256 codes\n"};
    // Two samples a period fall half a period apart. A phase of 90 degrees puts them on the peak
    // and the trough; at phase 0 both would sit on a zero crossing, which usageErrors() expects to
    // be refused.
    Params nyquist = params(Shape::Sine, 2);
    nyquist.phase = 90;
    QTest::newRow("a sine at half the clock, at its peaks")
        << QStringList{"sine", "--samples", "2", "--phase", "90"} << nyquist
        << QStringList{"output frequency = 750000000 Hz\n"};
    Params f = params(Shape::Formula, 64, 3);
    f.formula = QStringLiteral("sin(2*pi*t) + 0.2*sin(2*pi*5*t)");
    f.bits = 16;
    f.inCodes = true;
    // The amplitude is peak to peak, so a formula value of 1 lies 25000 codes from the offset.
    // This formula stays within 1.2, that is 2768 to 62768, inside the 16-bit range. The expected
    // line therefore ends right after the width, with no count of clipped samples.
    f.amplitude = 50000;
    f.offset = 32768;
    f.phase = -45;
    QTest::newRow("formula in 16-bit codes")
        << QStringList{"formula",  "--formula", f.formula, "--bits",  "16",          "--samples",
                       "64",       "--periods", "3",       "--codes", "--amplitude", "50000",
                       "--offset", "32768",     "--phase", "-45"}
        << f << QStringList{"formula: 64 samples, 3 periods, 16-bit\n"};
    // The range runs from 0 to 1 and the square spans 1 around its offset: high at 0.3, low at
    // -0.7. With a duty of 0.25 the 30 low samples of 40 are clipped.
    Params square = params(Shape::Square, 40);
    square.offset = -0.2;
    square.duty = 0.25;
    QTest::newRow("square below the range, clipped")
        << QStringList{"square", "--offset", "-0.2", "--duty", "0.25", "--samples", "40"} << square
        << QStringList{"square: 40 samples, 1 period, 9-bit, 30 samples clipped\n"};
    // The command line gives no --duty, so the pulse must come out with kPulseWidth; params()
    // leaves duty at its default, hence the assignment.
    Params pulse = params(Shape::Pulse, 50);
    pulse.duty = kPulseWidth;
    QTest::newRow("pulse of its own width")
        << QStringList{"pulse", "--samples", "50"} << pulse << QStringList{};
    // Random samples can be compared at all because the same seed gives the same sequence in the
    // program and in the library call.
    Params gauss = params(Shape::Gauss, 500);
    gauss.seed = 42;
    QTest::newRow("gauss for a seed")
        << QStringList{"gauss", "--samples", "500", "--seed", "42"} << gauss << QStringList{};
}

// The library is the reference: the bytes on standard output must equal waveformText() of the same
// block. The compare covers the whole output, so a figure that strayed into the waveform would
// fail it.
void TstGenCommand::output()
{
    QFETCH(QStringList, args);
    QFETCH(Params, p);
    QFETCH(QStringList, said);
    SimFixture fx;
    const Run r = gen(fx, args);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.rawOut, waveformText(generate(p).samples));
    for (const QString &s : said)
        QVERIFY2(r.err.contains(s), qPrintable(r.err));
}

// Here args is a command line to refuse and named the pieces its message must hold, mostly the
// parameter and the value as typed.
void TstGenCommand::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("named");
    QTest::newRow("no shape") << QStringList{} << QStringList{"gen takes a shape"};
    QTest::newRow("shape mistyped") << QStringList{"sien"} << QStringList{"did you mean sine?"};
    QTest::newRow("two shapes") << QStringList{"sine", "square"} << QStringList{"one shape"};
    QTest::newRow("no samples") << QStringList{"sine", "--samples", "0"}
                                << QStringList{"--samples", "\"0\""};
    QTest::newRow("samples not a number")
        << QStringList{"sine", "--samples", "12a"} << QStringList{"--samples", "\"12a\""};
    // A period takes at least 2 samples, so 100 samples hold 50 periods at most and 51 is the
    // first count refused.
    QTest::newRow("more periods than half the samples")
        << QStringList{"sine", "--samples", "100", "--periods", "51"}
        << QStringList{"--periods must lie from 1 to 50"};
    // The highest clock, 2 GHz, with 2 samples a period reaches 1 GHz, a thousandth of what is
    // asked.
    QTest::newRow("a frequency too high for any block")
        << QStringList{"sine", "--frequency", "1e12"}
        << QStringList{"--frequency 1e+12 Hz: no block comes within 1% of it"};
    // The longest block, 10000 samples, still plays at 150 kHz at this clock.
    QTest::newRow("a frequency too low for any block")
        << QStringList{"sine", "--frequency", "1e-9", "--clock", "1.5e9"}
        << QStringList{"--frequency 1e-09 Hz: no block comes within 1% of it"};
    // Doubles end near 1.8e308, so this well-formed number has no finite value. It must be refused
    // as too large, not taken as an infinite amplitude.
    QTest::newRow("a number too large for a double")
        << QStringList{"sine", "--amplitude", "1e309"}
        << QStringList{"--amplitude: \"1e309\" is too large"};
    QTest::newRow("14 bits") << QStringList{"sine", "--bits", "14"}
                             << QStringList{"--bits must be 9, 12 or 16"};
    // Blocks whose samples lie on one level: no frequency to print for them.
    const QString sine3 = QStringLiteral("a sine needs 3 samples a period");
    // 1 GHz can be reached just at the top clock of 2 GHz with 2 samples a period, and at phase 0
    // both samples lie on the sine's zero crossings.
    QTest::newRow("a sine at half the clock chosen")
        << QStringList{"sine", "--frequency", "1e9"}
        << QStringList{"--frequency 1000000000 Hz at a clock of 2000000000 Hz", sine3};
    QTest::newRow("a triangle at half the clock chosen")
        << QStringList{"triangle", "--frequency", "1e9"}
        << QStringList{"a triangle needs 3 samples a period"};
    QTest::newRow("a sine at half the clock given")
        << QStringList{"sine", "--frequency", "7.5e8", "--clock", "1.5e9"}
        << QStringList{"--frequency 750000000 Hz at a clock of 1500000000 Hz", sine3};
    QTest::newRow("a sine of 2 samples")
        << QStringList{"sine", "--samples", "2"} << QStringList{sine3};
    QTest::newRow("a sine of 1 sample")
        << QStringList{"sine", "--samples", "1"} << QStringList{"a sine needs 2 samples or more"};
    // A duty of 1 leaves the square no low part.
    QTest::newRow("square of a whole period")
        << QStringList{"square", "--duty", "1"} << QStringList{"--duty"};
    QTest::newRow("amplitude not a number")
        << QStringList{"sine", "--amplitude", "x"} << QStringList{"--amplitude", "\"x\""};
    QTest::newRow("formula without one") << QStringList{"formula"} << QStringList{"--formula"};
    QTest::newRow("formula for a sine")
        << QStringList{"sine", "--formula", "t"} << QStringList{"--formula"};
    QTest::newRow("formula that does not parse")
        << QStringList{"formula", "--formula", "sin(2*pi*t"}
        << QStringList{"--formula", "Missing parenthesis", "position"};
    // The first sample is at t = 0, where the logarithm is minus infinity, so the message points
    // at sample 0.
    QTest::newRow("formula of -inf") << QStringList{"formula", "--formula", "log(t)"}
                                     << QStringList{"--formula", "-inf at sample 0"};
    QTest::newRow("frequency of none")
        << QStringList{"sine", "--frequency", "-5"} << QStringList{"--frequency"};
    QTest::newRow("samples and frequency")
        << QStringList{"sine", "--frequency", "1e6", "--samples", "100"}
        << QStringList{"--samples and --frequency"};
    QTest::newRow("clock out of range")
        << QStringList{"sine", "--clock", "3e9"} << QStringList{"--clock", "25e6 to 2e9"};
    // One option fixes the clock and the other sends the clock the search picks, so the two
    // contradict each other.
    QTest::newRow("clock and set-clock")
        << QStringList{"sine", "--frequency", "1e6", "--clock", "1e9", "--set-clock"}
        << QStringList{"--clock and --set-clock"};
    QTest::newRow("set-clock without a frequency")
        << QStringList{"sine", "--set-clock"} << QStringList{"--set-clock needs --frequency"};
    QTest::newRow("unknown option") << QStringList{"sine", "--bogus"} << QStringList{"bogus"};
    QTest::newRow("option mistyped")
        << QStringList{"sine", "--frequncy", "1e6"}
        << QStringList{"Unknown option 'frequncy'. Did you mean --frequency?"};
    QTest::newRow("option with letters swapped")
        << QStringList{"sine", "--smaples", "64"} << QStringList{"Did you mean --samples?"};
    QTest::newRow("value missing") << QStringList{"sine", "--samples"} << QStringList{"samples"};
    QTest::newRow("an empty output name")
        << QStringList{"sine", "-o", ""} << QStringList{"-o needs a file name"};
}

// A usage error exits with 2, a failure while running with 1. Standard output must stay empty, so
// that a redirected waveform file never holds part of a message, and the usage line must be the
// one for gen.
void TstGenCommand::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, named);
    SimFixture fx;
    const Run r = gen(fx, args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.rawOut.isEmpty());
    for (const QString &n : named)
        QVERIFY2(r.err.contains(n), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("usage: vrt520 [OPTIONS] gen SHAPE")),
             qPrintable(r.err));
}

// A relative name after -o lands in the fixture's folder. The seed makes the noise repeatable, so
// the file can be compared byte by byte with the library's text.
void TstGenCommand::toFile()
{
    SimFixture fx;
    const Run r = gen(fx, {"noise", "--seed", "7", "--samples", "300", "-o", "n.txt"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.rawOut.isEmpty());
    QFile file(fx.dir() + QStringLiteral("/n.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    Params p = params(Shape::Noise, 300);
    p.seed = 7;
    QCOMPARE(file.readAll(), waveformText(generate(p).samples));
}

// The instrument and a record that names its port are both in place, so silence on the line shows
// that the command chose not to send, not that it had nowhere to send to.
void TstGenCommand::opensNoPort()
{
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    const Run r = gen(fx, {"sine", "--frequency", "1e6"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(settled(sim, QByteArray(), 100), QByteArray());
}

void TstGenCommand::setClock()
{
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    const Run r = gen(fx, {"sine", "--frequency", "123456.789", "--set-clock", "-o", "s.txt"});
    QCOMPARE(r.exitCode, 0);
    // The test runs the same search as the command, so the expected setting and sample count
    // follow the library and are not written down here.
    const Proposal p = proposeClock(123456.789, 1);
    // Asked first where the instrument is, as every command that sends.
    const QByteArray wire = "get_sn\n" + QStringLiteral("set_clock %1 %2 %3 %4\n")
                                             .arg(p.setting.D)
                                             .arg(p.setting.N)
                                             .arg(p.setting.F)
                                             .arg(p.setting.M)
                                             .toLatin1();
    // The first compare needs the full length to have arrived; the second looks again, so that a
    // further command after set_clock would show.
    QCOMPARE(waitForBytes(sim, wire.size()), wire);
    QCOMPARE(settled(sim, wire, 20), wire);
    // The sender's log goes with the figures, off the waveform's way.
    QVERIFY(r.rawOut.isEmpty());
    QVERIFY2(r.err.contains(QStringLiteral("set_clock ")), qPrintable(r.err));
    QFile file(fx.dir() + QStringLiteral("/s.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The block in the file has the sample count of the proposal whose clock was sent. Taken from
    // two different searches, the pair would play at the wrong frequency.
    QCOMPARE(file.readAll(), waveformText(generate(params(Shape::Sine, p.samples)).samples));
}

// Covers two failures that come at different moments, both with exit code 1: no port record, found
// before any output, and a recorded port that does not answer, found after the waveform has gone
// out.
void TstGenCommand::setClockWithoutRecord()
{
    SimFixture fx;
    const Run r = gen(fx, {"sine", "--frequency", "1e6", "--set-clock"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("run \"vrt520 init\" first")), qPrintable(r.err));
    // Found out before anything was written: a failed run leaves nothing behind.
    QCOMPARE(r.rawOut, QByteArray());
    // A recorded port with no instrument behind it is found out only by the send: the
    // waveform has gone out by then, and the error says so.
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    const Run late = gen(fx, {"sine", "--frequency", "1e6", "--set-clock"});
    QCOMPARE(late.exitCode, 1);
    // 1 MHz at the chosen clock of 2 GHz takes 2000 samples, and the whole block must be there
    // despite the error.
    QCOMPARE(late.rawOut, waveformText(generate(params(Shape::Sine, 2000)).samples));
    QVERIFY2(late.err.contains(QStringLiteral("the waveform was written to standard output; the "
                                              "clock was not set")),
             qPrintable(late.err));
}

// In the shell texts "$0" is the program and "$@" its arguments, as bash -c passes them. An empty
// shell text runs the program directly.
void TstGenCommand::outputThatCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("shell");
    // Opening /dev/full succeeds and writing to it fails with "no space left", so the error shows
    // up late, when the data is flushed.
    QTest::newRow("a full disk") << QStringList{"sine"} << "\"$0\" \"$@\" >/dev/full";
    // A reader that is gone before the first byte: the write meets the closed pipe for sure.
    QTest::newRow("a closed pipe")
        << QStringList{"sine"} << "trap '' PIPE; exec 1> >(exit 0); sleep 0.3; exec \"$0\" \"$@\"";
    QTest::newRow("a folder that is not there")
        << QStringList{"sine", "-o", "no/such/w.txt"} << QString();
    // A folder under the name must stay what it is, not become a plain file.
    QTest::newRow("a folder") << QStringList{"sine", "-o", "w.dir"}
                              << "mkdir w.dir && exec \"$0\" \"$@\"";
    // An open of it would wait for a reader for ever.
    QTest::newRow("a FIFO nobody reads")
        << QStringList{"sine", "-o", "w.fifo"} << "mkfifo w.fifo && exec \"$0\" \"$@\"";
}

// The command line is right and the output fails, hence exit code 1, not 2, and a message that
// opens with the program's name.
void TstGenCommand::outputThatCannotBeWritten()
{
    QFETCH(QStringList, args);
    QFETCH(QString, shell);
    SimFixture fx;
    const Run r = gen(fx, args, shell);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("vrt520: ")), qPrintable(r.err));
    const QFileInfo folder(fx.dir() + QStringLiteral("/w.dir"));
    // Only the row that makes w.dir gets here. Had the command replaced the folder by a file, the
    // name would still exist and isDir() would fail.
    if (folder.exists())
        QVERIFY2(folder.isDir() && r.err.contains(QStringLiteral("it is not a regular file")),
                 qPrintable(r.err));
    if (args.contains(QLatin1String("w.fifo")))
        QVERIFY2(r.err.contains(QStringLiteral("a FIFO that nobody reads")), qPrintable(r.err));
}

void TstGenCommand::streamsAreWrittenInto_data()
{
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("shell");
    // The script writes around the program into run.log through the same descriptor; the
    // waveform must land between its lines, and the lines after it in the same file.
    const QString around =
        QStringLiteral("exec %1> run.log; echo before >&%1; \"$0\" -q \"$@\"; echo \"rc=$?\" >&%1; "
                       "echo after >&%1");
    // arg() fills in every %1, giving "exec 1> run.log; echo before >&1; ...". Opening the name
    // afresh with truncation would wipe out "before", so the program has to write on through the
    // open descriptor.
    QTest::newRow("/dev/stdout") << "/dev/stdout" << around.arg(1);
    // The quiet option -q matters most here: the figures go to standard error and would land in
    // run.log among the samples.
    QTest::newRow("/dev/stderr") << "/dev/stderr" << around.arg(2);
    QTest::newRow("/dev/fd/3") << "/dev/fd/3" << around.arg(3);
    QTest::newRow("/proc/self/fd/3") << "/proc/self/fd/3" << around.arg(3);
    // Replacing run.log by a new file under the same name would leave the shell's descriptor on
    // the old one, and the lines around the waveform would be lost.
    QTest::newRow("the file standard output was opened on") << "run.log" << around.arg(1);
    // The names differ, so the match with standard output has to be made on the file behind the
    // link.
    QTest::newRow("a link to standard output's file")
        << "log.link" << QStringLiteral("ln -s run.log log.link; ") + around.arg(1);
    // The exit code is saved before wait, which sets $? anew. The wait lets cat finish copying, or
    // "rc=" could land ahead of the samples.
    QTest::newRow("a FIFO") << "w.fifo"
                            << QStringLiteral(
                                   "echo before > run.log; mkfifo w.fifo; cat w.fifo >> run.log & "
                                   "\"$0\" -q \"$@\"; rc=$?; wait; echo \"rc=$rc\" >> run.log; "
                                   "echo after >> run.log");
}

void TstGenCommand::streamsAreWrittenInto()
{
    QFETCH(QString, out);
    QFETCH(QString, shell);
    SimFixture fx;
    const Run r = gen(fx, {"sine", "--samples", "8", "-o", out}, shell);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QFile log(fx.dir() + QStringLiteral("/run.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // One compare of the whole log shows that nothing was truncated, that the waveform lies
    // between the script's lines and that the program returned 0.
    QCOMPARE(log.readAll(),
             "before\n" + waveformText(generate(params(Shape::Sine, 8)).samples) + "rc=0\nafter\n");
    // The name must still be a FIFO; a regular file here would mean it had been replaced.
    if (out == QLatin1String("w.fifo"))
        QVERIFY(!QFileInfo(fx.dir() + QStringLiteral("/w.fifo")).isFile());
}

// A waveform written over the record would destroy the serial number and port that --set-clock
// needs, so the name is refused however it is spelt: plain, with a folder, or through a link.
void TstGenCommand::portRecordIsNoOutput_data()
{
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("shell");
    QTest::newRow("the record's name") << "vrt520_com_sn.lumivane" << QString();
    QTest::newRow("the record by its folder") << "./vrt520_com_sn.lumivane" << QString();
    QTest::newRow("a link to the record")
        << "rec.link"
        << "ln -s vrt520_com_sn.lumivane rec.link && exec \"$0\" \"$@\"";
}

void TstGenCommand::portRecordIsNoOutput()
{
    QFETCH(QString, out);
    QFETCH(QString, shell);
    SimFixture fx;
    const QByteArray record("SN0001\r\nCOM1\r\n");
    fx.writeRecord(record);
    const Run r = gen(fx, {"sine", "-o", out}, shell);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QStringLiteral("the name of the port record")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("usage: vrt520 [OPTIONS] gen SHAPE")),
             qPrintable(r.err));
    // The refusal must come before the file is touched, so the record keeps its exact bytes.
    QCOMPARE(fx.record(), record);
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included
// because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TstGenCommand)
#include "tst_gencommand.moc"
