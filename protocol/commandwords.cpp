/*
 * Holds the table of known commands and turns split command lines into the bytes the instrument
 * receives. A row's CommandWord goes through commandWords() and findCommandWord() to the sender,
 * which calls its build function to check the words and get a function that yields the bytes. The
 * row's wire function serves wireText(), which makes the line without checks or log entries. A
 * plain row names the same wire function in both places, and the two must stay alike for
 * wireText() to show what is sent.
 */
#include "commandwords.h"

#include "clocksearch.h"
#include "commandsender.h"
#include "conversions.h"
#include "formats.h"
#include "waveform.h"
#include "words.h"

#include <QFileInfo>

namespace {
QByteArray line(const QString &text)
{
    return (text + QLatin1Char('\n')).toUtf8();
}

// The typed rate is not sent, only the four settings computed from it.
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
    // Always five separators: "setup 512 loop_1" goes out with three spaces after loop_1, and a
    // seventh word is left out.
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
    // A missing argument still leaves the space: "binary" goes out as "binary " and LF.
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
    // Only an accepted rate gets here, so a refused one leaves the kept clock as it was.
    if (ctx.clock)
        *ctx.clock = *clock;
    // The bytes are fixed now, so the sender's log line and its write, which each call the
    // function, get the same text.
    return [bytes = clockWire(words, *clock)] { return bytes; };
}

// Makes a build function out of a wire function that ignores the clock, hence the default
// ClockState; it checks nothing and never refuses.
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
    // No count, or 0, asks for every line of the file.
    const qint32 limit =
        limitWord.isEmpty() ? 0 : StrToInt(limitWord, QStringLiteral("the load_wfm3 sample count"));
    // More samples than the instrument's block holds are of no use to it; reading only
    // that many keeps a huge file from filling the memory.
    const WaveformFile file = readWaveformHead(fileName, waveform::kMaxSamples);
    // Must come before head.first(), which needs at least one line.
    if (file.lineCount == 0)
        throw HandlerError(QStringLiteral("EStringListError"),
                           QStringLiteral("The waveform file \"%1\" has no lines.").arg(fileName));
    ctx.log(QStringLiteral("First line = ") + file.head.first());
    ctx.log(QStringLiteral("wfm_data.Count = %1").arg(file.lineCount));
    qint64 n = file.lineCount;
    // 1000 lines with a count of 200 give 200 samples; a count of 5000 gives 1000.
    if (limit != 0 && file.lineCount >= limit)
        n = limit;
    // Tested on the number to send, so a longer file passes when its count fits the block.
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

struct Row
{
    CommandWord word;
    // Null where the samples come from a file; wireText() then returns an empty array.
    WireFn wire;
};

// Built on first use and constant after that. The designated initialisers must keep the member
// order of CommandWord, and members left out keep their defaults.
const QList<Row> &rows()
{
    using WL = CommandWord::WordLog;
    // clang-format off
    static const QList<Row> table = {
        {{.word = QStringLiteral("set_clock"), .build = buildClock,
          .wordLog = WL::Parentheses, .loggedWords = 2, .logsWireText = true,
          .drainsInputFirst = true, .closesUnlessKept = true},
         clockWire},
        {{.word = QStringLiteral("setup"), .build = buildPlain<setupWire>,
          .wordLog = WL::Brackets, .loggedWords = 6, .readsReply = true,
          .closesUnlessKept = true},
         setupWire},
        {{.word = QStringLiteral("load_wfm3"), .build = buildLoadWfm3,
          .wordLog = WL::Brackets, .loggedWords = 3},
         nullptr},
        {{.word = QStringLiteral("run"), .build = buildPlain<wordWire>,
          .waitAfterMs = waits::kReply, .closesUnlessKept = true},
         wordWire},
        {{.word = QStringLiteral("stop"), .build = buildPlain<wordWire>,
          .waitAfterMs = waits::kReply, .closesUnlessKept = true},
         wordWire},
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
    // Copied once into a static list, so the pointers findCommandWord() gives out stay valid until
    // the program ends.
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
    // The rate is joined on, not passed through arg(), so a %1 in it stays as typed.
    return QStringLiteral("Clock rate ") + rate +
           QStringLiteral(" refused: the rate must lie within %1 and %2. Nothing sent.")
               .arg(frequencyUnitText(clock_search::kMinTarget),
                    frequencyUnitText(clock_search::kMaxTarget));
}
