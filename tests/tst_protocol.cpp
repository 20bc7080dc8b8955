/*
 * Checks the waveform tool's text and byte handling with Qt Test, from splitting a command line up
 * to what a simulated instrument receives from SendCommand. The first tests call plain functions
 * on words, samples, scaling, line ends and sample counts, mostly through tables of rows. The
 * later ones build a SimFixture, attach a simulated port, write a record that names the port and
 * then run SendCommand with a CommandContext. They compare four results: the logged lines, the
 * bytes on the wire, the return value and whether the port is still open. Expected texts are
 * compared whole, so a changed space or line end in a message fails a test.
 */
#include "clocksearch.h"
#include "commandsender.h"
#include "conversions.h"
#include "serialcomponent.h"
#include "setuptext.h"
#include "testfixture.h"
#include "waveform.h"
#include "words.h"

#include <QtTest>

namespace {
// Builds file contents with CR LF after the last value too, so lines({1, 2}) gives "1\r\n2\r\n"
// and counts as two lines, not three.
QByteArray lines(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += QByteArray::number(v) + "\r\n";
    return out;
}

// The first log entry of a command that gets past the record lookup. Expected logs are built by
// appending to it; a run without a record logs nothing, not even this.
const QStringList kCommon = {QStringLiteral("\r\n=====> SEND MODE")};
} // namespace

// Qt Test pairs slots by name: X_data() fills the table and X() then runs once for each row. A new
// table needs that exact suffix, and the column names and types must match the QFETCH lines in
// X().
class TstProtocol : public QObject
{
    Q_OBJECT

private slots:
    void splitting_data();
    void splitting();
    void hexSamples_data();
    void hexSamples();
    void encoding();
    void encodingRejectsNonIntegers();
    void sampleErrorsNameFileAndLine_data();
    void sampleErrorsNameFileAndLine();
    void fieldErrorsNameTheField_data();
    void fieldErrorsNameTheField();
    void scaling_data();
    void scaling();
    void scalingKeepsEveryLine();
    void readingLineEnds_data();
    void readingLineEnds();
    void sampleCounts_data();
    void sampleCounts();

    void sendCommand_data();
    void sendCommand();
    void sendCommandErrorsBeforeSending_data();
    void sendCommandErrorsBeforeSending();
    void sendCommandWithoutRecordIsSilent();
    void sendCommandToAbsentPort();
};

// Splitting happens at single spaces and keeps empty words, so n spaces give n + 1 words.
// SendCommand depends on this: the word count it logs and the positions of the setup arguments
// include the empty ones.
void TstProtocol::splitting_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("one word") << "run" << QStringList{"run"};
    // An empty line still yields one empty word, so code that takes the first word has something
    // to take.
    QTest::newRow("empty line") << "" << QStringList{""};
    QTest::newRow("trailing space") << "run " << QStringList{"run", ""};
    QTest::newRow("leading space") << " run" << QStringList{"", "run"};
    QTest::newRow("double space") << "setup a  b" << QStringList{"setup", "a", "", "b"};
    QTest::newRow("tab is no separator") << "a\tb c" << QStringList{"a\tb", "c"};
}

void TstProtocol::splitting()
{
    QFETCH(QString, line);
    QFETCH(QStringList, words);
    QCOMPARE(splitWords(line), words);
    // The index just past the end must give an empty string instead of failing. Words a short
    // command lacks show up as empty in the expected logs below in the same way.
    QCOMPARE(wordAt(words, int(words.size())), QString());
}

// The text form is upper-case hex, padded to at least three digits but never cut. 10 becomes 00A,
// 4096 grows to four digits, and a negative value appears as its 32-bit two's complement, eight
// digits long.
void TstProtocol::hexSamples_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("0") << 0 << QByteArray("000");
    QTest::newRow("2048") << 2048 << QByteArray("800");
    QTest::newRow("4095") << 4095 << QByteArray("FFF");
    QTest::newRow("4096") << 4096 << QByteArray("1000");
    QTest::newRow("-1") << -1 << QByteArray("FFFFFFFF");
    QTest::newRow("10") << 10 << QByteArray("00A");
}

void TstProtocol::hexSamples()
{
    QFETCH(int, value);
    QFETCH(QByteArray, text);
    QCOMPARE(hexSample(value), text);
}

void TstProtocol::encoding()
{
    // Each sample becomes two bytes, high byte first, from its low 16 bits. Bytes equal to 3, 4 or
    // 10 are then shifted by one: 3 to 2, 4 to 5, 10 to 9. So 772, which is 0x0304, goes out as 02
    // 05, and 2570, 0x0A0A, as 09 09. The adjustment covers high and low bytes alike, while 511
    // (01 FF) and -1 (FF FF) pass unchanged.
    const QStringList samples = {"0", "3", "4", "10", "772", "2570", "511", "-1"};
    const QByteArray expected = QByteArray::fromHex("0000000200050009020509090"
                                                    "1FFFFFF");
    QCOMPARE(EncodeSampleBlock(samples, 8), expected);
    // A count of zero gives an empty block even though samples are there.
    QCOMPARE(EncodeSampleBlock(samples, 0), QByteArray());
    // The last byte is adjusted like any other.
    QCOMPARE(EncodeSampleBlock(QStringList{"1", "10"}, 2), QByteArray::fromHex("00010009"));
    // Leading spaces and a plus sign are accepted. 65540 is 0x10004: the bits above 16 are
    // dropped, which leaves 00 04, and the 4 then becomes 5.
    QCOMPARE(EncodeSampleBlock(QStringList{" +65540"}, 1), QByteArray::fromHex("0005"));
}

void TstProtocol::encodingRejectsNonIntegers()
{
    // The bad entry is the second one, so a count of 2 reaches it and throws, while the count of 1
    // below stops before it.
    QVERIFY_THROWS_EXCEPTION(HandlerError, EncodeSampleBlock(QStringList{"1", "x"}, 2));
    // Only the lines sent are read.
    QCOMPARE(EncodeSampleBlock(QStringList{"1", "x"}, 1), QByteArray::fromHex("0001"));
}

void TstProtocol::sampleErrorsNameFileAndLine_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message");
    // 2000 good lines and then a bare line end: the empty line is number 2001. The row shows that
    // line numbers start at 1 and that an empty last line is an error, not something trimmed away.
    QTest::newRow("empty last line")
        << QByteArray(QByteArray("100\r\n").repeated(2000) + "\r\n")
        << "\"\" is an invalid integer in sine.txt, line 2001: empty line";
    QTest::newRow("header")
        << QByteArray("sample\r\n1\r\n2\r\n")
        << "\"sample\" is an invalid integer in sine.txt, line 1: a header? the "
           "file holds only samples, one integer a line";
    QTest::newRow("decimal") << QByteArray("1\n2.5\n3\n")
                             << "\"2.5\" is an invalid integer in sine.txt, line 2: not a whole "
                                "number; samples are integers";
    // The comma case gets its own explanation, as does the blank between two numbers in the next
    // row. A blank with nothing after it is reported differently, as a trailing blank.
    QTest::newRow("CSV column") << QByteArray("0,100\r\n1,200\r\n")
                                << "\"0,100\" is an invalid integer in sine.txt, line 1: more than "
                                   "one column; the file holds one integer a line";
    QTest::newRow("two columns, blank")
        << QByteArray("1\r\n2 200\r\n")
        << "\"2 200\" is an invalid integer in sine.txt, line 2: "
           "more than one column; the file holds one integer a line";
    QTest::newRow("blank after the number")
        << QByteArray("1\r\n2\r\n3 \r\n")
        << "\"3 \" is an invalid integer in sine.txt, line 3: a blank or control character after "
           "the number";
    // 4294967296 is 2 to the power 32, one more than even an unsigned 32-bit value can hold. It is
    // all digits, so the message speaks of the range and not of the form.
    QTest::newRow("beyond 32 bits") << QByteArray("1\r\n4294967296\r\n")
                                    << "\"4294967296\" is an invalid integer in sine.txt, line 2: "
                                       "outside the 32-bit integer range";
    // The literal is split after \xBF because a hex escape takes in all hex digits that follow, so
    // the "1" would otherwise become part of it. The expected text is built with fromLatin1 since
    // the three mark bytes come back in the message as three separate characters.
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBF"
                      "1\r\n2\r\n")
        << QString::fromLatin1("\"\xEF\xBB\xBF"
                               "1\" is an invalid integer in sine.txt, line 1: a "
                               "UTF-8 byte-order mark before the number; save the file as UTF-8 "
                               "without BOM (or ANSI)");
    // The counterpart of the " +65540" case in encoding(): spaces may come before a number, a tab
    // may not.
    QTest::newRow("tab before the number")
        << QByteArray("1\r\n\t2\r\n")
        << "\"\t2\" is an invalid integer in sine.txt, line 2: a tab or control character before "
           "the number; only spaces may lead";
    QTest::newRow("word after samples") << QByteArray("1\r\nend\r\n")
                                        << "\"end\" is an invalid integer in sine.txt, line 2: not "
                                           "an integer";
}

void TstProtocol::sampleErrorsNameFileAndLine()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);
    // The fixture has to exist before the file is written. The file is written under a relative
    // name and then read through fx.dir(), so both must lead to the same directory.
    SimFixture fx;
    writeFile(QStringLiteral("sine.txt"), contents);
    // Every reader of the samples says the same: the binary block, the text transfer and the
    // rewrite of a scaling, which leaves the file as it was.
    const WaveformFile wave = readWaveformHead(fx.dir() + QStringLiteral("/sine.txt"), 10000);
    // Passing the full count makes the readers go through to the bad line; with a smaller n they
    // could stop before it, as encodingRejectsNonIntegers() shows. The head limit of 10000 lies
    // above the longest file here, 2001 lines.
    const int n = int(wave.head.size());
    // The first four work on the lines already in memory; only the last opens the file itself, and
    // by its relative name. The expected message names just "sine.txt" in both cases, so the
    // directory used for reading must not show up in it.
    const QList<std::function<void()>> readers = {
        [&] { EncodeSampleBlock(wave.head, n); },
        [&] { loadWfmWireText(wave.head, n); },
        [&] { scaledWaveformText(wave.head); },
        [&] { requireSamples(wave.head, n); },
        [] { scaleWaveformFile(QStringLiteral("sine.txt")); },
    };
    for (const auto &read : readers) {
        try {
            read();
            // QFAIL ends the slot at once, so the first reader that accepts the bad line stops the
            // loop and the later readers are not tried for that row.
            QFAIL("not refused");
        } catch (const HandlerError &e) {
            QCOMPARE(e.message(), message);
        }
    }
    // Comes after the loop because scaleWaveformFile() is the one reader that would write. A
    // refusal has to happen before the file is touched, or the user's samples would be lost
    // halfway through.
    QCOMPARE(readFile(QStringLiteral("sine.txt")), contents);
}

void TstProtocol::fieldErrorsNameTheField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("gap level, blank after") << "Gap Level"
                                            << "25 ";
    QTest::newRow("gap level, empty") << "Gap Level"
                                      << "";
    QTest::newRow("override count") << "Override Size count"
                                    << "12a";
}

void TstProtocol::fieldErrorsNameTheField()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    // No file or line is given here, unlike the sample errors: these values come from an input
    // field, so the message ends with the field's name.
    const QString message = "\"" + text + "\" is an invalid integer in " + field;
    try {
        // The override count is passed with the tick set, since an unticked override ignores the
        // text. Text that is no integer throws, whereas a well-formed but unusable number such as
        // -5 comes back as a refusal; see sampleCounts().
        if (field == QLatin1String("Gap Level"))
            gapLevelWord(text);
        else
            windowSampleCount(true, text, 100);
        QFAIL("not refused");
    } catch (const HandlerError &e) {
        QCOMPARE(e.message(), message);
    }
    // gapLevelRestarts() is checked against the same bad text, but this test makes no statement
    // about what it does with an empty level.
    if (field == QLatin1String("Gap Level") && !text.isEmpty())
        QVERIFY_THROWS_EXCEPTION(HandlerError, gapLevelRestarts(text));
}

// The results fit value * 511 / 4095 rounded to the nearest integer: 2048 gives 255.56, so 256; 5
// gives 0.62, so 1; 4 gives 0.499, so 0. Dividing by 8 would not do, as 4095 / 8 is 511.9 and
// would round to 512.
void TstProtocol::scaling_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<qint64>("scaled");
    QTest::newRow("4095") << 4095 << qint64(511);
    QTest::newRow("2048") << 2048 << qint64(256);
    QTest::newRow("5") << 5 << qint64(1);
    QTest::newRow("4") << 4 << qint64(0);
    QTest::newRow("0") << 0 << qint64(0);
    // Negative samples mirror positive ones; there is no clamping to zero.
    QTest::newRow("-4095") << -4095 << qint64(-511);
    // 2147483647 * 511 is about 1.1e12, far beyond 32 bits, so the product needs a wider type
    // before the division. The quotient is 267976591.85, which rounds up to the expected value.
    QTest::newRow("int max, no overflow") << 2147483647 << qint64(267976592);
}

void TstProtocol::scaling()
{
    QFETCH(int, value);
    QFETCH(qint64, scaled);
    QCOMPARE(scaleSample(value), scaled);
}

void TstProtocol::scalingKeepsEveryLine()
{
    QStringList in;
    for (int i = 0; i < 8000; ++i)
        in.append(QString::number(4095));
    const QByteArray out = scaledWaveformText(in);
    // Counting the lines and checking the total size together rule out both lost lines and extra
    // bytes: "511\r\n" is 5 bytes, so 8000 lines make 40000. The last line has its line end too.
    QCOMPARE(out.count("511\r\n"), 8000);
    QCOMPARE(out.size(), 8000 * 5);
    QVERIFY_THROWS_EXCEPTION(HandlerError, scaledWaveformText(QStringList{"1", "1.5"}));
}

// CR LF, LF and CR each end a line. An end at the very end of the file opens no further line, so
// "1\n2" and "1\r\n2\r\n" both hold two lines, and an empty file holds none.
void TstProtocol::readingLineEnds_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF") << QByteArray("1\r\n2\r\n") << QStringList{"1", "2"};
    QTest::newRow("LF") << QByteArray("1\n2") << QStringList{"1", "2"};
    QTest::newRow("CR") << QByteArray("1\r2\r") << QStringList{"1", "2"};
    QTest::newRow("empty line inside") << QByteArray("1\n\n2\n") << QStringList{"1", "", "2"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    // The file is read in 64 KiB pieces: a CR LF split between two pieces is one line end.
    const QByteArray pad(65535 - 2, '7');
    // "1\n" plus 65533 digits fill offsets 0 to 65534. The CR is then the last byte of the first
    // 65536-byte piece, and the LF is the first byte of the next. A reader that forgot the CR
    // between pieces would report an extra empty line.
    QTest::newRow("CR LF across pieces")
        << QByteArray("1\n" + pad + "\r\n2") << QStringList{"1", QString::fromLatin1(pad), "2"};
    // Same position, but the next piece starts with a second CR. Only an LF may be swallowed after
    // a CR, so this one ends an empty line of its own.
    QTest::newRow("CR at the end of a piece")
        << QByteArray("1\n" + pad + "\r\r2") << QStringList{"1", QString::fromLatin1(pad), "", "2"};
}

void TstProtocol::readingLineEnds()
{
    QFETCH(QByteArray, contents);
    // This local hides the helper function lines() for the rest of the slot.
    QFETCH(QStringList, lines);
    SimFixture fx;
    writeFile(QStringLiteral("w.txt"), contents);
    // The splitter for contents in memory and the reader that works from the file must agree on
    // the number of lines.
    QCOMPARE(splitWaveformLines(contents).size(), lines.size());
    const WaveformFile all = readWaveformHead(QStringLiteral("w.txt"), 100);
    QCOMPARE(all.lineCount, lines.size());
    QCOMPARE(all.head.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        // A kept line is cut to a few hundred characters; no sample is that long.
        if (lines.at(i).size() > 256)
            QVERIFY(all.head.at(i).startsWith(lines.at(i).left(64)) &&
                    all.head.at(i).endsWith(QChar(0x2026)));
        else
            QCOMPARE(all.head.at(i), lines.at(i));
    }
    // With a limit of 1 only one line is kept, yet lineCount still covers the whole file, so the
    // count rules can rely on it without holding all the text. For the empty file mid(0, 1) is an
    // empty list, which is what head must be.
    const WaveformFile first = readWaveformHead(QStringLiteral("w.txt"), 1);
    QCOMPARE(first.lineCount, lines.size());
    QCOMPARE(first.head, lines.mid(0, 1));
    QVERIFY_THROWS_EXCEPTION(HandlerError, readWaveformHead(QStringLiteral("missing.txt"), 1));
}

void TstProtocol::sampleCounts_data()
{
    // The window and the command line share the capacity checks but not the count rules.
    QTest::addColumn<bool>("window");
    QTest::addColumn<bool>("override");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("n"); // -1: refused
    QTest::newRow("window: edit within file") << true << true << "100" << 512 << 100;
    QTest::newRow("window: edit above file") << true << true << "512" << 10 << 10;
    QTest::newRow("window: edit zero") << true << true << "0" << 10 << 0;
    // An empty edit stands for 64 samples. With only 10 lines in the file that default cannot be
    // met, and the next row expects a refusal instead of a shorter block.
    QTest::newRow("window: edit empty") << true << true << "" << 100 << 64;
    QTest::newRow("window: edit empty, short file") << true << true << "" << 10 << -1;
    QTest::newRow("window: negative") << true << true << "-5" << 100 << -1;
    // Without the tick the edit's "7" is ignored and the file's 300 lines decide.
    QTest::newRow("window: unticked") << true << false << "7" << 300 << 300;
    QTest::newRow("window: over capacity") << true << false << "" << 10001 << -1;
    // Capacity limits the samples sent, not the length of the file: 10000 out of 20000 lines is
    // accepted, while 10001 samples in the row above are refused.
    QTest::newRow("window: capacity") << true << true << "10000" << 20000 << 10000;
    QTest::newRow("command: no count") << false << false << "" << 512 << 512;
    QTest::newRow("command: count within file") << false << false << "100" << 512 << 100;
    // The rules differ here. A count above the file length falls back to 64 on the command line,
    // where the window would take the whole file (512 asked, 10 lines, 10 sent). If the file is
    // shorter than 64 lines, as in the next row, the fallback is refused.
    QTest::newRow("command: count above file") << false << false << "600" << 512 << 64;
    QTest::newRow("command: count above short file") << false << false << "600" << 10 << -1;
    QTest::newRow("command: zero") << false << false << "0" << 512 << 0;
    QTest::newRow("command: negative") << false << false << "-1" << 512 << -1;
    QTest::newRow("command: over capacity") << false << false << "" << 12000 << -1;
}

void TstProtocol::sampleCounts()
{
    QFETCH(bool, window);
    QFETCH(bool, override);
    QFETCH(QString, count);
    QFETCH(int, lineCount);
    QFETCH(int, n);
    const SampleCount c = window ? windowSampleCount(override, count, lineCount)
                                 : commandLineSampleCount(count, lineCount);
    // A refusal is returned as text in the result and not thrown. For rows with n = -1 only the
    // presence of the text is checked, not its wording.
    if (n < 0) {
        QVERIFY(!c.refusal.isEmpty());
    } else {
        QVERIFY2(c.refusal.isEmpty(), qPrintable(c.refusal));
        QCOMPARE(c.n, n);
    }
}

// An empty wire column means that nothing may be sent, and it is also the expected return value:
// SendCommand returns true exactly in the rows with bytes on the wire. openAfter depends on the
// command as well as on keep, so set it for each new row by the kind of command.
void TstProtocol::sendCommand_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QByteArray>("file"); // contents of w.txt, if any
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("openAfter");

    const QStringList w1 = kCommon + QStringList{"Length of words = 1"};
    const QStringList w2 = kCommon + QStringList{"Length of words = 2"};
    QTest::newRow("run, kept open")
        << "run" << true << QByteArray() << false << w1 + QStringList{"Command = run"}
        << QByteArray("run\n") << true;
    QTest::newRow("run, closed") << "run" << false << QByteArray() << false
                                 << w1 + QStringList{"Command = run"} << QByteArray("run\n")
                                 << false;
    QTest::newRow("stop, closed") << "stop" << false << QByteArray() << false
                                  << w1 + QStringList{"Command = stop"} << QByteArray("stop\n")
                                  << false;
    // The trailing space adds an empty second word to the count and stays in the logged command,
    // but only the first word is sent.
    QTest::newRow("trailing space")
        << "run " << true << QByteArray() << false << w2 + QStringList{"Command = run "}
        << QByteArray("run\n") << true;
    // The leading space makes the first word empty, so no command matches. Nothing is sent and the
    // port ends up closed although keep is true. Unknown spelling such as "Run" behaves the same,
    // since matching respects case.
    QTest::newRow("leading space") << " run" << true << QByteArray() << false
                                   << w2 + QStringList{"Command =  run"} << QByteArray() << false;
    QTest::newRow("other case") << "Run" << true << QByteArray() << false
                                << w1 + QStringList{"Command = Run"} << QByteArray() << false;
    QTest::newRow("empty line") << "" << true << QByteArray() << false
                                << w1 + QStringList{"Command = "} << QByteArray() << false;
    // The rate is turned into four numbers before sending, and the converted line is logged with
    // its line feed, exactly as it goes out.
    QTest::newRow("set_clock 1e9")
        << "set_clock 1e9" << false << QByteArray() << false
        << w2 + QStringList{"Command = set_clock 1e9", "words(0) = set_clock", "words(1) = 1e9",
                            "set_clock 2 400 0 2095\n"}
        << QByteArray("set_clock 2 400 0 2095\n") << false;
    // A rate out of range is logged and sends nothing, whereas text that is no number throws; see
    // sendCommandErrorsBeforeSending_data().
    QTest::newRow("set_clock refused")
        << "set_clock 3e9" << true << QByteArray() << false
        << w2 + QStringList{"Command = set_clock 3e9", "words(0) = set_clock", "words(1) = 3e9",
                            "Clock rate 3e9 refused: the rate must lie within 25 MHz and 2 GHz. "
                            "Nothing sent."}
        << QByteArray() << false;
    const QStringList setupWords = {"words[0] = setup", "words[1] = 512",       "words[2] = loop_1",
                                    "words[3] = 255",   "words[4] = trig_auto", "words[5] = run"};
    QTest::newRow("setup with reply")
        << "setup 512 loop_1 255 trig_auto run" << true << QByteArray() << false
        << kCommon +
               QStringList{"Length of words = 6", "Command = setup 512 loop_1 255 trig_auto run"} +
               setupWords +
               QStringList{"write_ser = setup 512 loop_1 255 trig_auto run\n",
                           "COM1 response = \"OK\r\n\""}
        << QByteArray("setup 512 loop_1 255 trig_auto run\n") << true;
    // With a silent instrument the log gains a "Retry" entry and an empty response, but the
    // command appears on the wire once. The call still counts as sent and returns true.
    QTest::newRow("setup without reply")
        << "setup 512 loop_1 255 trig_auto run" << false << QByteArray() << true
        << kCommon +
               QStringList{"Length of words = 6", "Command = setup 512 loop_1 255 trig_auto run"} +
               setupWords +
               QStringList{"write_ser = setup 512 loop_1 255 trig_auto run\n", "Retry",
                           "COM1 response = \"\""}
        << QByteArray("setup 512 loop_1 255 trig_auto run\n") << false;
    // setup is always rebuilt from six words. Missing ones are empty but keep their separating
    // space, so four words become "setup a  b" plus two trailing spaces.
    QTest::newRow("setup a  b") << "setup a  b" << true << QByteArray() << true
                                << kCommon + QStringList{"Length of words = 4",
                                                         "Command = setup a  b",
                                                         "words[0] = setup",
                                                         "words[1] = a",
                                                         "words[2] = ",
                                                         "words[3] = b",
                                                         "words[4] = ",
                                                         "words[5] = ",
                                                         "write_ser = setup a  b  \n",
                                                         "Retry",
                                                         "COM1 response = \"\""}
                                << QByteArray("setup a  b  \n") << true;
    // The counterpart to the padding above: the seventh word is counted and appears in the logged
    // command, but it is neither listed nor sent.
    QTest::newRow("setup with six arguments")
        << "setup 1 2 3 4 5 6" << true << QByteArray() << true
        << kCommon + QStringList{"Length of words = 7",
                                 "Command = setup 1 2 3 4 5 6",
                                 "words[0] = setup",
                                 "words[1] = 1",
                                 "words[2] = 2",
                                 "words[3] = 3",
                                 "words[4] = 4",
                                 "words[5] = 5",
                                 "write_ser = setup 1 2 3 4 5\n",
                                 "Retry",
                                 "COM1 response = \"\""}
        << QByteArray("setup 1 2 3 4 5\n") << true;
    // Here keep is false and the port must stay open all the same, as for the write and load_wfm3
    // rows that follow. Closing it would fail these rows even though the bytes were right.
    QTest::newRow("binary stays open")
        << "binary 512" << false << QByteArray() << false
        << w2 + QStringList{"Command = binary 512", "words(0) = binary", "words(1) = 512"}
        << QByteArray("binary 512\n") << true;
    QTest::newRow("write_binary_wfm_to_fpga")
        << "write_binary_wfm_to_fpga" << false << QByteArray() << false
        << w1 + QStringList{"Command = write_binary_wfm_to_fpga",
                            "words(0) = write_binary_wfm_to_fpga", "words(1) = "}
        << QByteArray("write_binary_wfm_to_fpga\n") << true;
    QTest::newRow("write_offset 2")
        << "write_offset 2" << false << QByteArray() << false
        << w2 + QStringList{"Command = write_offset 2", "words(0) = write_offset", "words(1) = 2",
                            "words(2) = "}
        << QByteArray("write_offset 2\n") << true;

    const QByteArray three = lines({0, 2048, 4095});
    // Expected log of a load_wfm3 run that found its file. "First line = 0" is fixed, so the
    // helper fits only files that start with 0. count is the number of lines in the file, not of
    // samples sent: with limit 2 it is still "3".
    auto wfm3 = [&](const QString &line, int words, const QString &limit, const QString &count) {
        return kCommon + QStringList{QStringLiteral("Length of words = %1").arg(words),
                                     "Command = " + line,
                                     "words[0] = load_wfm3",
                                     "words[1] = w.txt",
                                     "words[2] = " + limit,
                                     "First line = 0",
                                     "wfm_data.Count = " + count};
    };
    // The samples follow the command name as hexSample() text with nothing between them: 0, 2048
    // and 4095 give 000, 800 and FFF. The wire says load_wfm, without the 3.
    QTest::newRow("load_wfm3") << "load_wfm3 w.txt" << false << three << false
                               << wfm3("load_wfm3 w.txt", 2, "", "3")
                               << QByteArray("load_wfm000800FFF\n") << true;
    QTest::newRow("load_wfm3 limit 2")
        << "load_wfm3 w.txt 2" << false << three << false << wfm3("load_wfm3 w.txt 2", 3, "2", "3")
        << QByteArray("load_wfm000800\n") << true;
    QTest::newRow("load_wfm3 limit 10")
        << "load_wfm3 w.txt 10" << false << three << false
        << wfm3("load_wfm3 w.txt 10", 3, "10", "3") << QByteArray("load_wfm000800FFF\n") << true;
    // A negative limit is no error: it sends the bare command with no samples. A limit above the
    // file length, as in the row before, sends what the file has.
    QTest::newRow("load_wfm3 limit -1")
        << "load_wfm3 w.txt -1" << false << three << false
        << wfm3("load_wfm3 w.txt -1", 3, "-1", "3") << QByteArray("load_wfm\n") << true;
    // Values wider than three digits are not cut, so the samples take 3, 4 and 8 characters on the
    // wire.
    QTest::newRow("load_wfm3 wide samples")
        << "load_wfm3 w.txt" << false << lines({0, 4096, -1}) << false
        << wfm3("load_wfm3 w.txt", 2, "", "3") << QByteArray("load_wfm0001000FFFFFFFF\n") << true;
    // A bad sample comes to light later than a bad limit. The call returns false without throwing
    // or sending, but the port is open by then and stays open.
    QTest::newRow("load_wfm3 not a number")
        << "load_wfm3 w.txt" << false << QByteArray("0\r\n1.5\r\n") << false
        << wfm3("load_wfm3 w.txt", 2, "", "2") << QByteArray() << true;
    // No file is written for this row, and the name is not w.txt either. The missing file ends the
    // command with the port closed.
    QTest::newRow("load_wfm3 missing file")
        << "load_wfm3 none.txt" << false << QByteArray() << false
        << w2 + QStringList{"Command = load_wfm3 none.txt", "words[0] = load_wfm3",
                            "words[1] = none.txt", "words[2] = ", "none.txtFile Not Found."}
        << QByteArray() << false;
    // With this many words only the count is logged and the "Command =" entry is left out, yet the
    // first word is still carried out.
    QStringList many(100, QStringLiteral("run"));
    QTest::newRow("100 words") << many.join(QLatin1Char(' ')) << true << QByteArray() << false
                               << kCommon + QStringList{"Length of words = 100"}
                               << QByteArray("run\n") << true;
}

void TstProtocol::sendCommand()
{
    QFETCH(QString, line);
    QFETCH(bool, keep);
    QFETCH(QByteArray, file);
    QFETCH(bool, silent);
    QFETCH(QStringList, log);
    QFETCH(QByteArray, wire);
    QFETCH(bool, openAfter);

    SimFixture fx;
    SimInstrument::Options options;
    options.silent = silent;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"), options);
    // The port name is taken from the second line of the record, so it must match the name given
    // to addSim().
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    // Empty contents mean that w.txt is not created at all. A test that needs an existing but
    // empty file belongs in sendCommandErrorsBeforeSending(), which writes it every time.
    if (!file.isEmpty())
        writeFile(QStringLiteral("w.txt"), file);

    SerialComponent serial;
    QStringList logged;
    // The log callback holds a reference to the local list, so logged has to be declared before
    // the context and outlive the call.
    CommandContext ctx{serial, [&logged](const QString &t) { logged.append(t); }, keep};
    QCOMPARE(SendCommand(ctx, line), !wire.isEmpty());
    QCOMPARE(logged, log);
    QCOMPARE(settled(sim, wire), wire);
    QCOMPARE(serial.Active(), openAfter);
}

// These rows throw out of SendCommand instead of returning false. They cover input that can be
// judged before the port is needed: the rate, the sample limit and a file without lines.
void TstProtocol::sendCommandErrorsBeforeSending_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("rate not a number")
        << "set_clock abc" << QByteArray() << "\"abc\" is an invalid float";
    QTest::newRow("limit not an integer")
        << "load_wfm3 w.txt 2x" << lines({1, 2})
        << "\"2x\" is an invalid integer in the load_wfm3 sample count";
    QTest::newRow("file without lines")
        << "load_wfm3 w.txt" << QByteArray("") << "The waveform file \"w.txt\" has no lines.";
}

void TstProtocol::sendCommandErrorsBeforeSending()
{
    QFETCH(QString, line);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    fx.writeRecord("SN0001\r\nCOM1\r\n");
    // Written for rows with empty contents too: the last row needs a file that exists but has no
    // lines, otherwise it would meet the "not found" path.
    writeFile(QStringLiteral("w.txt"), file);
    SerialComponent serial;
    const bool keep = true;
    CommandContext ctx{serial, [](const QString &) {}, keep};
    try {
        SendCommand(ctx, line);
        QFAIL("no error raised");
    } catch (const HandlerError &e) {
        QCOMPARE(e.message(), message);
    }
    // keep is true, so a port opened before the error would still be open here. That makes this
    // check prove that the error came first.
    QVERIFY(!serial.Active());
    QCOMPARE(settled(sim, QByteArray(), 20), QByteArray());
}

// The simulated port is there, but no record names it. SendCommand must then return false without
// a log entry, an exception or a byte sent.
void TstProtocol::sendCommandWithoutRecordIsSilent()
{
    SimFixture fx;
    SimInstrument &sim = fx.addSim(QStringLiteral("COM1"));
    SerialComponent serial;
    QStringList logged;
    const bool keep = true;
    CommandContext ctx{serial, [&logged](const QString &t) { logged.append(t); }, keep};
    QVERIFY(!SendCommand(ctx, QStringLiteral("run")));
    QVERIFY(logged.isEmpty());
    QCOMPARE(settled(sim, QByteArray(), 20), QByteArray());
}

void TstProtocol::sendCommandToAbsentPort()
{
    SimFixture fx;
    // The record names COM9, for which no simulated port was added, so the command is valid and
    // only the opening fails.
    fx.writeRecord("SN0001\r\nCOM9\r\n");
    SerialComponent serial;
    QStringList logged;
    const bool keep = false;
    CommandContext ctx{serial, [&logged](const QString &t) { logged.append(t); }, keep};
    QVERIFY(!SendCommand(ctx, QStringLiteral("set_clock 1.5e9")));
    // The converted line is in the log although it never went out, so the conversion and its log
    // entry come before the port is opened. At 1.5e9 the second number is 600, against 400 at 1e9.
    // The failed opening shows only in the return value.
    QCOMPARE(logged, kCommon + QStringList({"Length of words = 2", "Command = set_clock 1.5e9",
                                            "words(0) = set_clock", "words(1) = 1.5e9",
                                            "set_clock 2 600 0 2095\n"}));
    QVERIFY(!serial.Active());
}

// Supplies main(), which runs the slots in the order they are declared. The moc include has to
// stay below the class, because Q_OBJECT stands in a source file and the generated code needs the
// full declaration.
QTEST_MAIN(TstProtocol)
#include "tst_protocol.moc"
