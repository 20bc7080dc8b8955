#include "commandwords.h"

#include "clocksearch.h"
#include "commandsender.h"
#include "conversions.h"
#include "formats.h"
#include "setuptext.h"
#include "waveform.h"
#include "words.h"

#include <QFileInfo>

namespace {
QByteArray line(const QString &text)
{
    return (text + QLatin1Char('\n')).toUtf8();
}

QByteArray clockWire(const QStringList &, const ClockState &clock)
{
    return line(QStringLiteral("set_clock %1 %2 %3 %4")
                    .arg(clock.D)
                    .arg(clock.N)
                    .arg(clock.F)
                    .arg(clock.M));
}

// The instrument reads six words: missing ones go as empty words.
QByteArray setupWire(const QStringList &words, const ClockState &)
{
    QStringList six;
    for (int i = 0; i < 6; ++i)
        six.append(wordAt(words, i));
    return line(six.join(QLatin1Char(' ')));
}

QByteArray wordWire(const QStringList &words, const ClockState &)
{
    return line(wordAt(words, 0));
}

QByteArray wordAndArgumentWire(const QStringList &words, const ClockState &)
{
    return line(wordAt(words, 0) + QLatin1Char(' ') + wordAt(words, 1));
}

using Wire = CommandWord::Wire;

Wire buildClock(CommandContext &ctx, const QStringList &words)
{
    const double target = StrToFloat(wordAt(words, 1));
    const std::optional<ClockState> clock = ComputeClockSettings(target);
    if (!clock) {
        // Settings left over from another rate must never reach the synthesiser.
        ctx.log(clockRefusal(wordAt(words, 1)));
        return {};
    }
    if (ctx.clock)
        *ctx.clock = *clock;
    return [bytes = clockWire(words, *clock)] { return bytes; };
}

template <QByteArray (*Make)(const QStringList &, const ClockState &)>
Wire buildPlain(CommandContext &, const QStringList &words)
{
    return [bytes = Make(words, ClockState())] { return bytes; };
}

Wire buildLoadWfm3(CommandContext &ctx, const QStringList &words)
{
    const QString fileName = wordAt(words, 1);
    if (!QFileInfo::exists(fileName)) {
        ctx.log(fileName + QStringLiteral("File Not Found."));
        return {};
    }
    const QString limitWord = wordAt(words, 2);
    const qint32 limit =
        limitWord.isEmpty() ? 0 : StrToInt(limitWord, QStringLiteral("the load_wfm3 sample count"));
    // More samples than the instrument's block holds are of no use to it; reading only
    // that many keeps a huge file from filling the memory.
    const WaveformFile file = readWaveformHead(fileName, waveform::kMaxSamples);
    if (file.lineCount == 0)
        throw HandlerError(QStringLiteral("EStringListError"),
                           QStringLiteral("The waveform file \"%1\" has no lines.").arg(fileName));
    ctx.log(QStringLiteral("First line = ") + file.head.first());
    ctx.log(QStringLiteral("wfm_data.Count = %1").arg(file.lineCount));
    qint64 n = file.lineCount;
    if (limit != 0 && file.lineCount >= limit)
        n = limit;
    if (n > waveform::kMaxSamples)
        throw HandlerError(QStringLiteral("Exception"),
                           QStringLiteral("Waveform not written: %1 samples are more than "
                                          "the instrument's block holds (%2).")
                               .arg(n)
                               .arg(waveform::kMaxSamples));
    // A sample that is no integer fails inside the port step, as a port error does.
    return [head = file.head, n] { return loadWfmWireText(head, int(n)); };
}

using WireFn = QByteArray (*)(const QStringList &, const ClockState &);

// A word after a word that takes none is most likely an option meant for it ("stop --port
// COM9"), which must not send anything to the recorded port instead.
QString noArgument(const QString &word)
{
    return word + QStringLiteral(" takes no argument; options go before it");
}

QString setupHelp()
{
    using namespace setup_words;
    return QStringLiteral("set up playback: SIZE %1 to %2, LOOP %3,\nGAP %4 to %5, TRIG %6\n"
                          "(e.g. setup 512 loop_1 255 trig_auto run)")
        .arg(kMinSize)
        .arg(kMaxSize)
        .arg(loopWords().join(QLatin1Char('|')))
        .arg(kMinGapLevel)
        .arg(kMaxGapLevel)
        .arg(triggerWords().join(QLatin1Char('|')));
}

struct Row
{
    CommandWord word;
    WireFn wire;
};

const QList<Row> &rows()
{
    using WL = CommandWord::WordLog;
    // clang-format off
    static const QList<Row> table = {
        {{.word = QStringLiteral("init"),
          .onCommandLine = true, .countRefusal = noArgument(QStringLiteral("init")),
          .usage = QStringLiteral("init"),
          .help = QStringLiteral("find the instrument and record its port")},
         nullptr},
        {{.word = QStringLiteral("set_clock"), .build = buildClock,
          .wordLog = WL::Parentheses, .loggedWords = 2, .logsWireText = true,
          .drainsInputFirst = true, .closesUnlessKept = true,
          .onCommandLine = true, .minArgs = 1, .maxArgs = 1,
          .countRefusal = QStringLiteral("set_clock takes one rate in Hz"),
          .logsParamCount = true, .usage = QStringLiteral("set_clock RATE"),
          .help = QStringLiteral("set the D/A clock, 25e6 to 2e9 Hz (e.g. 1.500e9)")},
         clockWire},
        {{.word = QStringLiteral("setup"), .build = buildPlain<setupWire>,
          .wordLog = WL::Brackets, .loggedWords = 6, .readsReply = true,
          .closesUnlessKept = true,
          .onCommandLine = true, .minArgs = 4, .maxArgs = 5,
          .countRefusal = QStringLiteral("setup takes 4 or 5 words"), .usage = QStringLiteral("setup SIZE LOOP GAP TRIG [run]"),
          .help = setupHelp()},
         setupWire},
        {{.word = QStringLiteral("load_wfm"),
          .onCommandLine = true, .minArgs = 1, .maxArgs = 2,
          .usage = QStringLiteral("load_wfm FILE [COUNT]"),
          .help = QStringLiteral("send a waveform as a binary block (at most 10000 samples)"),
          .differs = QStringLiteral("the command line's load_wfm is the binary block (binary, "
                                    "the block, write_binary_wfm_to_fpga)")},
         nullptr},
        {{.word = QStringLiteral("load_wfm3"), .build = buildLoadWfm3,
          .wordLog = WL::Brackets, .loggedWords = 3,
          .onCommandLine = true, .minArgs = 1, .maxArgs = 1,
          .usage = QStringLiteral("load_wfm3 FILE"),
          .help = QStringLiteral("send the first 2048 samples of a waveform as text"),
          .differs = QStringLiteral("the command line sends exactly the first 2048 samples "
                                    "itself; the sender sends the file's lines up to its count "
                                    "word")},
         nullptr},
        {{.word = QStringLiteral("run"), .build = buildPlain<wordWire>,
          .waitAfterMs = waits::kReply, .closesUnlessKept = true,
          .onCommandLine = true, .countRefusal = noArgument(QStringLiteral("run")),
          .usage = QStringLiteral("run"),
          .help = QStringLiteral("start playback")},
         wordWire},
        {{.word = QStringLiteral("stop"), .build = buildPlain<wordWire>,
          .waitAfterMs = waits::kReply, .closesUnlessKept = true,
          .onCommandLine = true, .countRefusal = noArgument(QStringLiteral("stop")),
          .usage = QStringLiteral("stop"),
          .help = QStringLiteral("stop playback")},
         wordWire},
        {{.word = QStringLiteral("ports"),
          .onCommandLine = true, .countRefusal = QStringLiteral("ports takes no argument"),
          .logsCommandMode = false, .usage = QStringLiteral("ports"),
          .help = QStringLiteral("list the serial ports the scan would consider (sends\n"
                                 "nothing)")},
         nullptr},
        {{.word = QStringLiteral("gen"),
          .onCommandLine = true, .minArgs = 1, .maxArgs = 64,
          .countRefusal = QStringLiteral("gen takes a shape and its options"),
          .ownOptions = true, .logsCommandMode = false,
          .usage = QStringLiteral("gen SHAPE [OPTIONS]"),
          .help = QStringLiteral("write a waveform file (standard output, or -o FILE) of a\n"
                                 "shape: sine square triangle saw-up saw-down pulse dc noise\n"
                                 "gauss formula; options --samples N --periods K --frequency F\n"
                                 "[--clock RATE|--set-clock] --amplitude A --offset O [--codes]\n"
                                 "--duty D --phase DEG --bits 9|12|16 --seed S --formula EXPR;\n"
                                 "the output frequency and clock go to standard error; only\n"
                                 "--set-clock opens a port")},
         nullptr},
        {{.word = QStringLiteral("binary"), .build = buildPlain<wordAndArgumentWire>,
          .wordLog = WL::Parentheses, .loggedWords = 2},
         wordAndArgumentWire},
        {{.word = QStringLiteral("write_binary_wfm_to_fpga"), .build = buildPlain<wordWire>,
          .wordLog = WL::Parentheses, .loggedWords = 2},
         wordWire},
        {{.word = QStringLiteral("write_offset"), .build = buildPlain<wordAndArgumentWire>,
          .wordLog = WL::Parentheses, .loggedWords = 3},
         wordAndArgumentWire},
    };
    // clang-format on
    return table;
}
} // namespace

const QList<CommandWord> &commandWords()
{
    static const QList<CommandWord> words = [] {
        QList<CommandWord> w;
        for (const Row &r : rows())
            w.append(r.word);
        return w;
    }();
    return words;
}

const CommandWord *findCommandWord(const QString &word)
{
    for (const CommandWord &w : commandWords()) {
        if (w.word == word)
            return &w;
    }
    return nullptr;
}

QStringList commandLineWords()
{
    QStringList list;
    for (const CommandWord &w : commandWords()) {
        if (w.onCommandLine)
            list.append(w.word);
    }
    return list;
}

QByteArray wireText(const QStringList &words, const ClockState &clock)
{
    for (const Row &r : rows()) {
        if (r.word.word == wordAt(words, 0))
            return r.wire ? r.wire(words, clock) : QByteArray();
    }
    return QByteArray();
}

QString clockRefusal(const QString &rate)
{
    return QStringLiteral("Clock rate ") + rate +
           QStringLiteral(" refused: the rate must lie within %1 and %2 Hz. Nothing sent.")
               .arg(frequencyText(clock_search::kMinTarget),
                    frequencyText(clock_search::kMaxTarget));
}
