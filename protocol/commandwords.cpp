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
    if (!ComputeClockSettings(target)) {
        // Settings left over from another rate must never reach the synthesiser.
        ctx.log(clockRefusal(wordAt(words, 1)));
        return {};
    }
    return [bytes = clockWire(words, ClockSettings)] { return bytes; };
}

template <QByteArray (*Make)(const QStringList &, const ClockState &)>
Wire buildPlain(CommandContext &, const QStringList &words)
{
    return [bytes = Make(words, ClockSettings)] { return bytes; };
}

Wire buildLoadWfm3(CommandContext &ctx, const QStringList &words)
{
    const QString fileName = wordAt(words, 1);
    if (!QFileInfo::exists(fileName)) {
        ctx.log(fileName + QStringLiteral("File Not Found."));
        return {};
    }
    const QString limitWord = wordAt(words, 2);
    const qint32 limit = limitWord.isEmpty() ? 0 : StrToInt(limitWord);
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

struct Row
{
    CommandWord word;
    WireFn wire;
};

const QList<Row> &rows()
{
    using WL = CommandWord::WordLog;
    static const QList<Row> table = [] {
        QList<Row> t;
        auto add = [&t](CommandWord w, WireFn wire) { t.append(Row{std::move(w), wire}); };
        {
            CommandWord w;
            w.word = QStringLiteral("init");
            w.onCommandLine = true;
            w.usage = QStringLiteral("init");
            w.help = QStringLiteral("find the instrument and record its port");
            add(w, nullptr);
        }
        {
            CommandWord w;
            w.word = QStringLiteral("set_clock");
            w.build = buildClock;
            w.wordLog = WL::Parentheses;
            w.loggedWords = 2;
            w.logsWireText = true;
            w.drainsInputFirst = true;
            w.closesUnlessKept = true;
            w.onCommandLine = true;
            w.minArgs = w.maxArgs = 1;
            w.usage = QStringLiteral("set_clock RATE");
            w.help = QStringLiteral("set the D/A clock, 25e6 to 2e9 Hz (e.g. 1.500e9)");
            add(w, clockWire);
        }
        {
            CommandWord w;
            w.word = QStringLiteral("setup");
            w.build = buildPlain<setupWire>;
            w.wordLog = WL::Brackets;
            w.loggedWords = 6;
            w.readsReply = true;
            w.closesUnlessKept = true;
            w.onCommandLine = true;
            w.minArgs = 4;
            w.maxArgs = 5;
            w.usage = QStringLiteral("setup SIZE LOOP GAP TRIG [run]");
            w.help = QStringLiteral("set up playback (e.g. setup 512 loop_1 255 trig_auto run)");
            add(w, setupWire);
        }
        {
            CommandWord w;
            w.word = QStringLiteral("load_wfm");
            w.onCommandLine = true;
            w.minArgs = 1;
            w.maxArgs = 2;
            w.usage = QStringLiteral("load_wfm FILE [COUNT]");
            w.help = QStringLiteral("send a waveform as a binary block (at most 10000 samples)");
            w.differs = QStringLiteral("the command line's load_wfm is the binary block "
                                       "(binary, the block, write_binary_wfm_to_fpga)");
            add(w, nullptr);
        }
        {
            CommandWord w;
            w.word = QStringLiteral("load_wfm3");
            w.build = buildLoadWfm3;
            w.wordLog = WL::Brackets;
            w.loggedWords = 3;
            w.onCommandLine = true;
            w.minArgs = w.maxArgs = 1;
            w.usage = QStringLiteral("load_wfm3 FILE");
            w.help = QStringLiteral("send the first 2048 samples of a waveform as text");
            w.differs = QStringLiteral("the command line sends exactly the first 2048 samples "
                                       "itself; the sender sends the file's lines up to its "
                                       "count word");
            add(w, nullptr);
        }
        {
            CommandWord w;
            w.word = QStringLiteral("run");
            w.build = buildPlain<wordWire>;
            w.waitAfterMs = kReplyWaitMs;
            w.closesUnlessKept = true;
            w.onCommandLine = true;
            w.usage = QStringLiteral("run");
            w.help = QStringLiteral("start playback");
            add(w, wordWire);
        }
        {
            CommandWord w;
            w.word = QStringLiteral("stop");
            w.build = buildPlain<wordWire>;
            w.waitAfterMs = kReplyWaitMs;
            w.closesUnlessKept = true;
            w.onCommandLine = true;
            w.usage = QStringLiteral("stop");
            w.help = QStringLiteral("stop playback");
            add(w, wordWire);
        }
        {
            CommandWord w;
            w.word = QStringLiteral("ports");
            w.onCommandLine = true;
            w.usage = QStringLiteral("ports");
            w.help = QStringLiteral("list the serial ports the scan would consider (sends\n"
                                    "nothing)");
            add(w, nullptr);
        }
        {
            CommandWord w;
            w.word = QStringLiteral("binary");
            w.build = buildPlain<wordAndArgumentWire>;
            w.wordLog = WL::Parentheses;
            w.loggedWords = 2;
            add(w, wordAndArgumentWire);
        }
        {
            CommandWord w;
            w.word = QStringLiteral("write_binary_wfm_to_fpga");
            w.build = buildPlain<wordWire>;
            w.wordLog = WL::Parentheses;
            w.loggedWords = 2;
            add(w, wordWire);
        }
        {
            CommandWord w;
            w.word = QStringLiteral("write_offset");
            w.build = buildPlain<wordAndArgumentWire>;
            w.wordLog = WL::Parentheses;
            w.loggedWords = 3;
            add(w, wordAndArgumentWire);
        }
        return t;
    }();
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
