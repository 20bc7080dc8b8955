#include "frequencyplan.h"

#include "conversions.h"
#include "formats.h"
#include "generator.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace generator {

double outputFrequency(double clock, int samples, int periods)
{
    return clock * double(periods) / double(samples);
}

bool closer(double errorA, double errorB, double wanted)
{
    // Blocks of the same ratio, or settings that meet the wanted frequency from either side,
    // differ only in the last bits of a double.
    const double tolerance = 1e-12 * std::max(1.0, std::abs(wanted));
    return std::abs(errorA) < std::abs(errorB) - tolerance;
}

namespace {
QString errorText(const Proposal &p)
{
    return QStringLiteral("error %1 Hz (%2 ppm)")
        .arg(p.errorHz, 0, 'g', 4)
        .arg(p.errorPpm, 0, 'g', 4);
}

QString periodsText(int periods)
{
    return periods == 1 ? QStringLiteral("1 period") : QStringLiteral("%1 periods").arg(periods);
}

QString flatNote(const Proposal &proposal, const Params &params)
{
    return flatProposal(proposal, params)
               ? QStringLiteral(" (one level only: no %1)").arg(shapeName(params.shape))
               : QString();
}

void fill(Proposal &p, double wanted, double clock, int samples, int periods)
{
    p.found = true;
    p.clock = clock;
    p.samples = samples;
    p.periods = periods;
    p.frequency = outputFrequency(clock, samples, periods);
    p.errorHz = p.frequency - wanted;
    p.errorPpm = wanted != 0 ? p.errorHz / wanted * 1e6 : 0;
}

bool usableWanted(double wanted)
{
    return std::isfinite(wanted) && wanted > 0;
}

// A setting by its row and its index in the row (N - 300) * M + F.
struct Setting
{
    quint32 d = 0;
    quint32 k = 0;
    double hz = 0;
};

// The highest frequency of each row.
const std::array<double, clock_search::kDMax + 1> &rowTops()
{
    static const auto tops = [] {
        std::array<double, clock_search::kDMax + 1> t{};
        for (quint32 d = 0; d <= clock_search::kDMax; ++d)
            t[d] = clock_search::frequencyAt(d, clock_search::kRowSize - 1);
        return t;
    }();
    return tops;
}

// The search's own answer for a rate within 25 MHz to 2 GHz.
Setting firstReaching(double rate)
{
    ClockState c;
    clock_search::searchFast(rate, c);
    return {c.D, (c.N - clock_search::kNMin) * clock_search::kM + c.F, c.ActualFrequency};
}

// The settings the search gives nearest below and at or above a rate within 25 MHz to 2 GHz:
// the clocks that rate can be set to. `below` is 0 Hz when there is none.
struct Neighbours
{
    Setting below;
    Setting atOrAbove;
};

Neighbours neighbours(double rate)
{
    using namespace clock_search;
    Neighbours n;
    n.atOrAbove = firstReaching(rate);
    const Setting &up = n.atOrAbove;
    // The setting before it in its row, unless the row above ends between that one and the
    // rate: then the row above's top is both nearer and what the search gives there.
    if (up.k > 0)
        n.below = {up.d, up.k - 1, frequencyAt(up.d, up.k - 1)};
    if (up.d < kDMax) {
        const double top = rowTops()[up.d + 1];
        if (top < rate && top >= n.below.hz)
            n.below = {up.d + 1, kRowSize - 1, top};
    }
    if (n.below.hz < kMinTarget)
        n.below = Setting();
    return n;
}
} // namespace

Proposal proposeAtClock(double wanted, double clock)
{
    Proposal best;
    if (!usableWanted(wanted) || !std::isfinite(clock) || clock <= 0)
        return best;
    for (int s = kMinSamplesPerPeriod; s <= kMaxSamples; ++s) {
        const int most = s / kMinSamplesPerPeriod;
        const double k = std::floor(wanted * s / clock);
        for (double kk : {k, k + 1}) {
            const int periods = int(std::clamp(kk, 1.0, double(most)));
            const double error = outputFrequency(clock, s, periods) - wanted;
            if (!best.found || closer(error, best.errorHz, wanted))
                fill(best, wanted, clock, s, periods);
        }
    }
    return best;
}

Proposal proposeClock(double wanted, int periods)
{
    using namespace clock_search;
    Proposal best;
    const int fewest = periods * kMinSamplesPerPeriod;
    if (!usableWanted(wanted) || periods < 1 || fewest > kMaxSamples)
        return best;
    auto consider = [&](const Setting &clock, int s) {
        const double error = outputFrequency(clock.hz, s, periods) - wanted;
        if (!best.found || closer(error, best.errorHz, wanted)) {
            fill(best, wanted, clock.hz, s, periods);
            best.setting = clock_search::stateAt(clock.d, clock.k);
        }
    };
    // The sample counts whose ideal clock lies within the search's range; below it the lowest
    // clock, above it the highest is all there is, and of those blocks the one nearest the
    // range comes closest.
    const double lowest = std::ceil(kMinTarget * periods / wanted);
    const double highest = std::floor(kMaxTarget * periods / wanted);
    const int first = int(std::clamp(lowest, double(fewest), double(kMaxSamples + 1)));
    const int last = int(std::clamp(highest, double(fewest - 1), double(kMaxSamples)));
    // From the most samples down: of equally close blocks the finest is kept.
    if (last + 1 <= kMaxSamples)
        consider(firstReaching(kMaxTarget), last + 1);
    for (int s = last; s >= first; --s) {
        const double rate = wanted * s / periods;
        // The range's ends, where rounding puts the rate just outside it.
        if (rate < kMinTarget || rate > kMaxTarget) {
            consider(firstReaching(rate < kMinTarget ? kMinTarget : kMaxTarget), s);
            continue;
        }
        const Neighbours n = neighbours(rate);
        consider(n.atOrAbove, s);
        if (n.below.hz > 0)
            consider(n.below, s);
    }
    if (first - 1 >= fewest)
        consider(firstReaching(kMinTarget), first - 1);
    return best;
}

QString clockText(double clock)
{
    // Rounded down to 7 digits, a rate lies between its setting and the one before, so the
    // search comes back to the setting; the next text up is tried as well for the rare
    // setting too close to a higher row's top.
    ClockState want;
    if (!clock_search::searchFast(clock, want) || want.ActualFrequency != clock)
        return {};
    const double digits = std::pow(10.0, std::floor(std::log10(clock)) - 6);
    for (double value : {std::floor(clock / digits) * digits, std::ceil(clock / digits) * digits}) {
        const QString text = frequencyText(value);
        ClockState got;
        if (clock_search::searchFast(StrToFloat(text), got) &&
            got.ActualFrequency == want.ActualFrequency)
            return text;
    }
    return {};
}
bool flatProposal(const Proposal &proposal, const Params &params)
{
    Params q = params;
    q.samples = proposal.samples;
    q.periods = proposal.periods;
    return proposal.found && !unshownShape(q).isEmpty();
}

QString atClockText(const Proposal &proposal, double clock, const Params &params)
{
    if (!proposal.found)
        return clock > 0 ? QStringLiteral("At the clock now: no frequency wanted.")
                         : QStringLiteral("At the clock now: no clock set yet.");
    return QStringLiteral("At %1: %2 samples, %3, %4")
               .arg(frequencyUnitText(clock))
               .arg(proposal.samples)
               .arg(periodsText(proposal.periods), errorText(proposal)) +
           flatNote(proposal, params);
}

QString withClockText(const Proposal &proposal, const Params &params)
{
    if (!proposal.found)
        return QStringLiteral("Clock and samples: no frequency wanted.");
    return QStringLiteral("%1 samples at %2, %3")
               .arg(proposal.samples)
               .arg(frequencyUnitText(proposal.clock), errorText(proposal)) +
           flatNote(proposal, params);
}

QString playsText(const Params &params, const Block &block, double clock,
                  const WireChanges &changes)
{
    QString text =
        clock > 0
            ? QStringLiteral("Plays %1 at a clock of %2.")
                  .arg(frequencyUnitText(outputFrequency(clock, params.samples, params.periods)),
                       frequencyUnitText(clock))
            : QStringLiteral("No clock set yet.");
    if (block.clipped > 0)
        text += QStringLiteral(" %1 samples clipped.").arg(block.clipped);
    // Said before the block is saved: the WAVE view marks the samples only once it is.
    const QString changed = wireChangesText(changes, block.samples.size());
    if (!changed.isEmpty())
        text += QLatin1Char(' ') + changed + QLatin1Char('.');
    return text;
}

} // namespace generator
