#include "clocksearch.h"

#include <cmath>

namespace clock_search {

double frequencyAt(quint32 d, quint32 k)
{
    return frequency(d, kNMin + k / kM, k % kM);
}

ClockState stateAt(quint32 d, quint32 k)
{
    ClockState state;
    state.M = kM;
    state.D = d;
    state.N = kNMin + k / kM;
    state.F = k % kM;
    state.ActualFrequency = frequencyAt(d, k);
    state.TargetFrequency = state.ActualFrequency;
    return state;
}

namespace {
void store(double target, quint32 d, quint32 k, ClockState &state)
{
    state = stateAt(d, k);
    state.TargetFrequency = target;
}
} // namespace

bool accepts(double target)
{
    return !std::isnan(target) && target >= kMinTarget && target <= kMaxTarget;
}

bool searchFast(double target, ClockState &state)
{
    if (!accepts(target))
        return false;
    for (int d = int(kDMax); d >= 0; --d) {
        // Frequencies within a row never fall as the index rises (every rounding step is
        // monotonic), so the first index that reaches the target is found from any guess
        // by stepping with the very expression the full scan uses.
        if (frequencyAt(quint32(d), kRowSize - 1) < target)
            continue;
        const double exact = (target * double(1u << d) / kReference - double(kNMin)) * kM;
        double guess = std::ceil(exact);
        if (guess < 0)
            guess = 0;
        if (guess > kRowSize - 1)
            guess = kRowSize - 1;
        quint32 k = quint32(guess);
        while (k > 0 && frequencyAt(quint32(d), k - 1) >= target)
            --k;
        while (frequencyAt(quint32(d), k) < target)
            ++k;
        store(target, quint32(d), k, state);
        return true;
    }
    // No row reaches the target: the full scan ends on its last setting.
    store(target, 0, kRowSize - 1, state);
    return true;
}

bool searchExhaustive(double target, ClockState &state)
{
    if (!accepts(target))
        return false;
    state.TargetFrequency = target;
    state.M = kM;
    for (int d = int(kDMax); d >= 0; --d) {
        for (quint32 n = kNMin; n <= kNMax; ++n) {
            for (quint32 f = 0; f < kM; ++f) {
                state.D = quint32(d);
                state.N = n;
                state.F = f;
                state.ActualFrequency = frequency(quint32(d), n, f);
                if (state.ActualFrequency >= target)
                    return true;
            }
        }
    }
    return true;
}

} // namespace clock_search

std::optional<ClockState> ComputeClockSettings(double target)
{
    ClockState state;
    if (!clock_search::searchFast(target, state))
        return std::nullopt;
    return state;
}
