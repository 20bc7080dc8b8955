/*
 * Defines the command words and the options of gen as two tables, with the lookups and help texts
 * made from them. Command mode reaches a word's steps through the CommandRunner member pointer in
 * its row, and the same row supplies the argument limits, the refusal text and the help. The help
 * of setup and gen is put together from the limits, names and options that setup_words, the
 * generator and genOptions() provide. Both tables are built on the first call and not changed
 * afterwards, so references and row pointers handed out stay valid while the program runs.
 */
#include "commandlinewords.h"

#include "commandrunner.h"
#include "generator.h"
#include "setuptext.h"

namespace {
// A word after a word that takes none is most likely an option meant for it ("stop --port
// COM9"), which must not send anything to the recorded port instead.
QString noArgument(const QString &word)
{
    return word + QStringLiteral(" takes no argument; options go before it");
}

QString setupHelp()
{
    using namespace setup_words;
    // Each arg() fills the lowest-numbered marker left, so the calls have to stay in the order of
    // the numbers. The line breaks get their indent later, in commandsHelp().
    return QStringLiteral("set up playback: SIZE %1 to %2, LOOP %3,\nGAP %4 to %5, TRIG %6\n"
                          "(e.g. setup 512 loop_1 255 trig_auto run)")
        .arg(kMinSize)
        .arg(kMaxSize)
        .arg(loopWords().join(QLatin1Char('|')))
        .arg(kMinGapLevel)
        .arg(kMaxGapLevel)
        .arg(triggerWords().join(QLatin1Char('|')));
}

// The text in lines of at most `width` characters, broken between words.
QString flowed(const QString &text, int width)
{
    QString lines;
    QString line;
    // Empty parts are skipped, so several spaces in a row become one and none ends up at the start
    // of a line.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word. At width 61, a line of 57 characters still takes a
        // word of 3 (57 + 1 + 3 = 61) but not one of 4. A word longer than the width gets a line
        // of its own, and the test for an empty line keeps a blank one from appearing before it.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines += line + QLatin1Char('\n');
            line.clear();
        }
        if (!line.isEmpty())
            line += QLatin1Char(' ');
        line += word;
    }
    // The last line carries no line break; commandsHelp() adds the one that ends the entry.
    return lines + line;
}

// An option with its value: "--samples N", "--codes".
QString optionUsage(const GenOption &o)
{
    // An empty valueName marks a flag, which is shown as the bare option.
    const QString word = genOptionWord(o.name);
    return o.valueName.isEmpty() ? word : word + QLatin1Char(' ') + o.valueName;
}

// The shapes and options are the generator's and gen's own, so that a new one shows here by
// itself; the text is flowed, not broken by hand, so that a longer list still fits the help
// column.
QString genHelp()
{
    // The help column's widest lines, 93 columns with the usage before them.
    constexpr int kWidth = 61;
    // The output has its place in the sentence; the rest follow the shapes.
    const QString output = QStringLiteral("o");
    // Collects the options as the help shows them: one with a value as it is ("--samples N"), a
    // flag in brackets ("[--codes]").
    QStringList options;
    for (const GenOption &o : genOptions()) {
        if (o.name == output)
            continue;
        const QString usage = optionUsage(o);
        // Joins the option to the one collected just before it: "--clock RATE" and "--set-clock"
        // become "[--clock RATE|--set-clock]". An alternative therefore has to follow its partner
        // directly in genOptions() and can't be the first row, as last() needs an entry.
        if (!o.alternativeTo.isEmpty())
            options.last() = QStringLiteral("[%1|%2]").arg(options.last(), usage);
        else
            options.append(o.valueName.isEmpty() ? QStringLiteral("[%1]").arg(usage) : usage);
    }
    // The lookup of the output option is dereferenced unchecked, so the "o" row has to stay in
    // genOptions().
    return flowed(QStringLiteral("write a waveform file (standard output, or %1) of a shape: ")
                          .arg(optionUsage(*findGenOption(output))) +
                      generator::shapeNames().join(QLatin1Char(' ')) +
                      QStringLiteral("; options ") + options.join(QLatin1Char(' ')) +
                      QStringLiteral("; the output frequency and clock go to standard error; "
                                     "only --set-clock opens a port"),
                  kWidth);
}
} // namespace

// The order of the rows is the order of --help. A field left out keeps the default from the
// struct, so a row without minArgs and maxArgs takes no arguments; those that are named have to
// follow the order of their declaration. run and stop share one handler. setupHelp() and genHelp()
// run while this table is being built, so neither they nor anything they call may use
// commandLineTable(), which would enter its own unfinished initialization.
const QList<CommandLineWord> &commandLineTable()
{
    using R = CommandRunner;
    // clang-format off
    static const QList<CommandLineWord> table = {
        {.word = QStringLiteral("init"), .handler = &R::initCommand,
         .countRefusal = noArgument(QStringLiteral("init")),
         .usage = QStringLiteral("init"),
         .help = QStringLiteral("find the instrument and record its port")},
        {.word = QStringLiteral("set_clock"), .handler = &R::setClockCommand,
         .minArgs = 1, .maxArgs = 1,
         .countRefusal = QStringLiteral("set_clock takes one rate in Hz"),
         .logsParamCount = true, .usage = QStringLiteral("set_clock RATE"),
         .help = QStringLiteral("set the D/A clock, 25e6 to 2e9 Hz (e.g. 1.500e9)")},
        {.word = QStringLiteral("setup"), .handler = &R::setupCommand,
         .minArgs = 4, .maxArgs = 5,
         .countRefusal = QStringLiteral("setup takes 4 or 5 words"),
         .usage = QStringLiteral("setup SIZE LOOP GAP TRIG [run]"),
         .help = setupHelp()},
        {.word = QStringLiteral("load_wfm"), .handler = &R::loadWfmCommand,
         .minArgs = 1, .maxArgs = 2,
         .usage = QStringLiteral("load_wfm FILE [COUNT]"),
         .help = QStringLiteral("send a waveform as a binary block (at most 10000 samples)"),
         .differs = QStringLiteral("the command line's load_wfm is the binary block (binary, "
                                   "the block, write_binary_wfm_to_fpga)")},
        {.word = QStringLiteral("load_wfm3"), .handler = &R::loadWfm3Command,
         .minArgs = 1, .maxArgs = 1,
         .usage = QStringLiteral("load_wfm3 FILE"),
         .help = QStringLiteral("send the first 2048 samples of a waveform as text"),
         .differs = QStringLiteral("the command line sends exactly the first 2048 samples "
                                   "itself; the sender sends the file's lines up to its count "
                                   "word")},
        {.word = QStringLiteral("run"), .handler = &R::wordCommand,
         .countRefusal = noArgument(QStringLiteral("run")),
         .usage = QStringLiteral("run"),
         .help = QStringLiteral("start playback")},
        {.word = QStringLiteral("stop"), .handler = &R::wordCommand,
         .countRefusal = noArgument(QStringLiteral("stop")),
         .usage = QStringLiteral("stop"),
         .help = QStringLiteral("stop playback")},
        {.word = QStringLiteral("ports"), .handler = &R::portsCommand,
         .countRefusal = QStringLiteral("ports takes no argument"),
         .logsCommandMode = false, .usage = QStringLiteral("ports"),
         .help = QStringLiteral("list the serial ports the scan would consider (sends\n"
                                "nothing)")},
        {.word = QStringLiteral("gen"), .handler = &R::genCommand,
         .minArgs = 1, .maxArgs = 64,
         .countRefusal = QStringLiteral("gen takes a shape and its options"),
         .ownOptions = true, .logsCommandMode = false,
         .usage = QStringLiteral("gen SHAPE [OPTIONS]"),
         .help = genHelp()},
        {.word = QStringLiteral("exec"), .handler = &R::execCommand,
         .minArgs = 1, .maxArgs = 2,
         .countRefusal = QStringLiteral("exec takes MicroPython code, or -f FILE.py"),
         .ownOptions = true, .logsCommandMode = false,
         .usage = QStringLiteral("exec CODE | -f FILE.py"),
         .help = QStringLiteral("run MicroPython code on the instrument: its output to\n"
                                "standard output as it comes, an exception's traceback to\n"
                                "standard error (status 1); Ctrl-C interrupts the code there\n"
                                "(status 130); the instrument goes back to its command loop")},
        {.word = QStringLiteral("fs"), .handler = &R::fsCommand,
         .minArgs = 1, .maxArgs = 3,
         .countRefusal = QStringLiteral("fs takes ls [DIR], cat PATH, get REMOTE [LOCAL], "
                                        "put LOCAL [REMOTE], rm PATH or mkdir PATH"),
         .logsCommandMode = false,
         .usage = QStringLiteral("fs ACTION PATH..."),
         .help = QStringLiteral("the instrument's files: ls [DIR], cat PATH, get REMOTE\n"
                                "[LOCAL], put LOCAL [REMOTE], rm PATH, mkdir PATH; a put\n"
                                "replaces the file only once all of it arrived and was\n"
                                "checked; progress on standard error (none with -q)")},
    };
    // clang-format on
    return table;
}

const CommandLineWord *findCommandLineWord(const QString &word)
{
    // The loop has to go by reference: the address returned is that of the row in the static
    // table, and a copy would be gone after the return.
    for (const CommandLineWord &w : commandLineTable()) {
        // The case has to match, so "Run" is not found.
        if (w.word == word)
            return &w;
    }
    // An empty word ends here too, which is how usageHint() comes to its general line.
    return nullptr;
}

QStringList commandLineWords()
{
    // Made anew on each call, so the caller may change its copy without touching the table.
    QStringList list;
    for (const CommandLineWord &w : commandLineTable())
        list.append(w.word);
    return list;
}

// The rows' order is that of --help, and set-clock has to stay right behind clock, which it names
// as its alternative. A lambda used for set may not capture anything, since the field is a plain
// function pointer. The seed's upper limit, 4294967295, is the largest quint32; a double holds
// every whole number up to there exactly, so the cast in its setter loses nothing.
const QList<GenOption> &genOptions()
{
    using V = GenOption::Value;
    using generator::Params;
    // clang-format off
    static const QList<GenOption> table = {
        {.name = QStringLiteral("samples"), .value = V::Whole, .valueName = QStringLiteral("N"),
         .low = 1, .high = generator::kMaxSamples},
        {.name = QStringLiteral("periods"), .value = V::Whole, .valueName = QStringLiteral("K"),
         .low = 1, .high = generator::kMaxSamples},
        {.name = QStringLiteral("frequency"), .value = V::Number,
         .valueName = QStringLiteral("F")},
        {.name = QStringLiteral("clock"), .value = V::Number, .valueName = QStringLiteral("RATE")},
        {.name = QStringLiteral("set-clock"), .alternativeTo = QStringLiteral("clock")},
        {.name = QStringLiteral("amplitude"), .value = V::Number,
         .valueName = QStringLiteral("A"),
         .set = [](Params &p, double v) { p.amplitude = v; }},
        {.name = QStringLiteral("offset"), .value = V::Number, .valueName = QStringLiteral("O"),
         .set = [](Params &p, double v) { p.offset = v; }},
        {.name = QStringLiteral("codes")},
        {.name = QStringLiteral("duty"), .value = V::Number, .valueName = QStringLiteral("D"),
         .set = [](Params &p, double v) { p.duty = v; }},
        {.name = QStringLiteral("phase"), .value = V::Number, .valueName = QStringLiteral("DEG"),
         .set = [](Params &p, double v) { p.phase = v; }},
        // Any whole number reads; the generator names the ranges it takes.
        {.name = QStringLiteral("bits"), .value = V::Whole,
         .valueName = [] {
             // Runs once, while the table is built, so the help shows the choices the generator
             // offers, joined as in "9|12|16". The range in this row is wider than those choices
             // on purpose: it only decides what reads as a number.
             QStringList bits;
             for (int b : generator::bitChoices())
                 bits.append(QString::number(b));
             return bits.join(QLatin1Char('|'));
         }(),
         .low = 0, .high = 64},
        {.name = QStringLiteral("seed"), .value = V::Whole, .valueName = QStringLiteral("S"),
         .low = 0, .high = 4294967295LL,
         .set = [](Params &p, double v) { p.seed = quint32(v); }},
        {.name = QStringLiteral("formula"), .value = V::Text,
         .valueName = QStringLiteral("EXPR")},
        {.name = QStringLiteral("o"), .value = V::Text, .valueName = QStringLiteral("FILE")},
    };
    // clang-format on
    return table;
}

// Takes the name without dashes and compares it exactly; genOptionWord() gives the form with
// dashes back.
const GenOption *findGenOption(const QString &name)
{
    for (const GenOption &o : genOptions()) {
        if (o.name == name)
            return &o;
    }
    // Null tells the caller that the name is no option of gen.
    return nullptr;
}

QString genOptionWord(const QString &name)
{
    // One letter gets one dash, anything else two: "o" becomes "-o" and "set-clock" becomes
    // "--set-clock". optionSuggestion() follows the same rule for the program's own options.
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}
