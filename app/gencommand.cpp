// `vrt520 gen`: a waveform made by the generator, written as a waveform file, with the output
// frequency and the clock on standard error. The port is opened only to set the clock.
#include "clocksearch.h"
#include "commandline.h"
#include "commandlinewords.h"
#include "commandrunner.h"
#include "conversions.h"
#include "formats.h"
#include "frequencyplan.h"
#include "generator.h"
#include "outputfile.h"
#include "portrecord.h"
#include "serialcomponent.h"
#include "waveformplot.h"
#include "words.h"

#include <QCommandLineParser>
#include <QDir>
#include <cmath>
#include <cstdio>
#include <optional>

using namespace generator;

namespace {
// The window's first preset: the clock the instrument is set to at the window's start.
constexpr double kStartClock = 1.5e9;

struct Usage
{
    QString message;
};

[[noreturn]] void refuse(const QString &message)
{
    throw Usage{message};
}

// How far a block's frequency may lie from the one asked for, as a fraction of it.
constexpr double kFarOff = 0.01;

double optionNumber(const QCommandLineParser &p, const QString &name)
{
    double v = 0;
    const QString text = p.value(name);
    if (!tryStrToFloat(text, &v))
        refuse(QStringLiteral("--%1: \"%2\" is not a number").arg(name, visibleText(text)));
    if (!std::isfinite(v))
        refuse(QStringLiteral("--%1: \"%2\" is too large").arg(name, visibleText(text)));
    return v;
}

// A whole number in the range of the option's row.
qint64 whole(const QCommandLineParser &p, const QString &name)
{
    const GenOption &o = *findGenOption(name);
    const QString text = p.value(name);
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < o.low || v > o.high)
        refuse(QStringLiteral("--%1: \"%2\" is not a whole number from %3 to %4")
                   .arg(name, visibleText(text))
                   .arg(o.low)
                   .arg(o.high));
    return v;
}

QString hz(double value)
{
    return QString::number(value, 'g', 12) + QStringLiteral(" Hz");
}

void say(const QString &line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
}
} // namespace

int CommandRunner::genCommand()
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // A slip as near to two options names them in this order: those with a value first.
    QStringList valued;
    QStringList flags;
    for (const GenOption &o : genOptions())
        (o.value == GenOption::Value::Flag ? flags : valued).append(o.name);
    for (const QString &name : valued)
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("VALUE")));
    for (const QString &name : flags)
        parser.addOption(QCommandLineOption(name));

    Params params;
    double clock = kStartClock;
    ClockState setting;
    std::optional<Proposal> proposal;
    double wanted = 0;
    try {
        // Numbers may be negative ("--offset -0.2", "--phase -90"): an option's value is taken
        // as it stands.
        if (!parser.parse(m_arguments))
            refuse(parser.errorText() +
                   optionSuggestion(parser.unknownOptionNames(), valued + flags));
        const QStringList positional = parser.positionalArguments();
        if (positional.size() != 1)
            refuse(positional.isEmpty()
                       ? QStringLiteral("gen needs a shape: %1").arg(shapeNames().join(", "))
                       : QStringLiteral("gen takes one shape, not \"%1\"")
                             .arg(visibleText(positional.join(QLatin1Char(' ')))));
        if (!shapeFromName(positional.first(), &params.shape)) {
            QString message =
                QStringLiteral("\"%1\" is no shape; shapes: %2")
                    .arg(visibleText(positional.first()), shapeNames().join(QStringLiteral(", ")));
            const QStringList meant = nearestWords(positional.first(), shapeNames());
            if (!meant.isEmpty())
                message += QStringLiteral("; did you mean %1?").arg(meant.join(" or "));
            refuse(message);
        }
        const bool formulaGiven = parser.isSet(QStringLiteral("formula"));
        if (shapeRow(params.shape).reads(ShapeParam::Formula) != formulaGiven)
            refuse(formulaGiven ? QStringLiteral("--formula goes with the shape formula")
                                : QStringLiteral("formula needs --formula EXPR"));
        if (parser.isSet(QStringLiteral("o"))) {
            const QString out = parser.value(QStringLiteral("o"));
            if (out.isEmpty())
                refuse(QStringLiteral("-o needs a file name (- for standard output)"));
            if (isPortRecordPath(out))
                refuse(QStringLiteral("-o %1: that is the name of the port record, not of a "
                                      "waveform file")
                           .arg(visibleText(out)));
        }
        // The range and the unit before the level: its defaults follow them.
        int bits = params.bits;
        if (parser.isSet(QStringLiteral("bits")))
            bits = int(whole(parser, QStringLiteral("bits")));
        params = defaultParams(params.shape, bits, parser.isSet(QStringLiteral("codes")));
        params.formula = parser.value(QStringLiteral("formula"));
        for (const GenOption &o : genOptions()) {
            if (o.set && parser.isSet(o.name))
                o.set(params, o.value == GenOption::Value::Whole ? double(whole(parser, o.name))
                                                                 : optionNumber(parser, o.name));
        }
        if (parser.isSet(QStringLiteral("periods")))
            params.periods = int(whole(parser, QStringLiteral("periods")));
        if (parser.isSet(QStringLiteral("samples")))
            params.samples = int(whole(parser, QStringLiteral("samples")));

        for (const GenOption &o : genOptions()) {
            if (!o.alternativeTo.isEmpty() && parser.isSet(o.name) && parser.isSet(o.alternativeTo))
                refuse(QStringLiteral("%1 and %2: one or the other")
                           .arg(genOptionWord(o.alternativeTo), genOptionWord(o.name)));
        }
        const bool clockGiven = parser.isSet(QStringLiteral("clock"));
        const bool setClock = parser.isSet(QStringLiteral("set-clock"));
        if (clockGiven) {
            const double rate = optionNumber(parser, QStringLiteral("clock"));
            if (!clock_search::searchFast(rate, setting))
                refuse(QStringLiteral("--clock: %1 lies outside 25e6 to 2e9")
                           .arg(parser.value(QStringLiteral("clock"))));
            clock = setting.ActualFrequency;
        } else {
            clock_search::searchFast(clock, setting);
        }
        if (parser.isSet(QStringLiteral("frequency"))) {
            wanted = optionNumber(parser, QStringLiteral("frequency"));
            if (wanted <= 0)
                refuse(QStringLiteral("--frequency must be above 0 Hz"));
            if (parser.isSet(QStringLiteral("samples")))
                refuse(QStringLiteral("--samples and --frequency: the frequency chooses the "
                                      "samples"));
            // At a given clock the samples and periods; otherwise the samples and the clock.
            proposal =
                clockGiven ? proposeAtClock(wanted, clock) : proposeClock(wanted, params.periods);
            if (!proposal->found)
                refuse(QStringLiteral("--periods: %1 periods need more than %2 samples")
                           .arg(params.periods)
                           .arg(kMaxSamples));
            // A block far from the frequency asked for would play something else than meant,
            // and with --set-clock change the instrument's clock for it.
            if (std::abs(proposal->errorHz) > kFarOff * wanted)
                refuse(QStringLiteral("--frequency %1: no block comes within 1% of it; the "
                                      "nearest plays %2")
                           .arg(hz(wanted), hz(proposal->frequency)));
            params.samples = proposal->samples;
            params.periods = proposal->periods;
            if (!clockGiven) {
                clock = proposal->clock;
                setting = proposal->setting;
            }
        } else if (setClock) {
            refuse(QStringLiteral("--set-clock needs --frequency"));
        }
        try {
            checkParams(params);
        } catch (const HandlerError &e) {
            refuse(QStringLiteral("--") + e.message());
        }
        // A flat block would play a level, not the frequency printed for it.
        if (const QString unshown = unshownShape(params); !unshown.isEmpty())
            refuse(proposal ? QStringLiteral("--frequency %1 at a clock of %2: ")
                                      .arg(hz(wanted), hz(clock)) +
                                  unshown
                            : unshown);
    } catch (const Usage &u) {
        return usageError(u.message, QStringLiteral("gen"));
    }

    Block block;
    try {
        block = generate(params);
    } catch (const HandlerError &e) {
        return usageError(QStringLiteral("--formula: ") + e.message(), QStringLiteral("gen"));
    }

    // A clock that cannot be set is found out before the waveform is written: a run that
    // fails then leaves nothing behind.
    if (parser.isSet(QStringLiteral("set-clock")) && portUnusable())
        return ExitFailed;
    const QByteArray text = waveformText(block.samples);
    const QString out = parser.value(QStringLiteral("o"));
    const bool toStandardOutput = out.isEmpty() || out == QStringLiteral("-");
    if (!(toStandardOutput ? writeResult(text) : writeOutputFile(out, text)))
        return ExitFailed;

    if (!m_options.quiet) {
        say(QStringLiteral("%1: %2 samples, %3 period%4, %5-bit%6")
                .arg(shapeName(params.shape))
                .arg(params.samples)
                .arg(params.periods)
                .arg(params.periods == 1 ? QString() : QStringLiteral("s"))
                .arg(params.bits)
                .arg(block.clipped ? QStringLiteral(", %1 samples clipped").arg(block.clipped)
                                   : QString()));
        say(QStringLiteral("output frequency = %1")
                .arg(hz(outputFrequency(clock, params.samples, params.periods))));
        say(QStringLiteral("clock = %1 (%2)%3")
                .arg(hz(clock), settingsText(setting),
                     parser.isSet(QStringLiteral("clock")) || proposal
                         ? QString()
                         : QStringLiteral(", the window's first preset; --clock for another")));
        if (proposal)
            say(QStringLiteral("error = %1 (%2 ppm)")
                    .arg(hz(proposal->errorHz))
                    .arg(proposal->errorPpm, 0, 'g', 6));
        // The line feed, Ctrl-C and Ctrl-D bytes the sample block may not hold are moved off:
        // what plays differs from the file by that much.
        if (const QString changes = wireChangesText(wireChanges(block.samples), params.samples);
            !changes.isEmpty())
            say(changes);
    } else if (block.clipped) {
        say(QStringLiteral("%1 samples clipped").arg(block.clipped));
    }

    if (!parser.isSet(QStringLiteral("set-clock")))
        return ExitOk;
    if (heldBack(QStringLiteral("set_clock")))
        return ExitFailed;
    // The log goes where the messages go: standard output may be the waveform itself.
    CommandContext ctx = m_session.commandContext(m_options.port);
    ctx.log = [this](const QString &t) {
        if (!m_options.quiet)
            say(t);
    };
    // Every digit, so that the search here comes back to the very setting proposed.
    const bool ok =
        ::SendCommand(ctx, QStringLiteral("set_clock ") + QString::number(clock, 'g', 17));
    if (!ok || m_session.ClockSettings.ActualFrequency != clock) {
        sent(false);
        say(QStringLiteral("the waveform was written to %1; the clock was not set")
                .arg(toStandardOutput ? QStringLiteral("standard output") : out));
        return ExitFailed;
    }
    return ExitOk;
}
