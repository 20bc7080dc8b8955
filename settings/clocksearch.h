#pragma once

#include <QtGlobal>
#include <optional>

// State of the D/A clock synthesiser: output = (N + F / M) * 10 MHz / 2^D.
struct ClockState
{
    quint32 D = 0;
    quint32 N = 0;
    quint32 F = 0;
    quint32 M = 0;
    double TargetFrequency = 0;
    double ActualFrequency = 0;

    bool operator==(const ClockState &) const = default;
};

namespace clock_search {
constexpr double kMinTarget = 25'000'000.0;
constexpr double kMaxTarget = 2'000'000'000.0;
constexpr double kReference = 10'000'000.0;
constexpr quint32 kM = 2095;
constexpr quint32 kNMin = 300;
constexpr quint32 kNMax = 600;
constexpr quint32 kDMax = 7;

// The frequency of one setting, evaluated in the one order every search must use.
inline double frequency(quint32 d, quint32 n, quint32 f)
{
    return (double(f) / double(kM) + double(n)) * kReference / double(1u << d);
}

bool accepts(double target);

// Direct search: computes the candidate of each row and settles it with frequency().
bool searchFast(double target, ClockState &state);
// The full scan in search order, D 7 -> 0, N 300 -> 600, F 0 -> 2094. Reference for tests.
bool searchExhaustive(double target, ClockState &state);
} // namespace clock_search

// Finds the first setting whose frequency reaches the target: the clock state the synthesiser
// takes for it. Nothing for targets outside 25 MHz to 2 GHz or NaN.
std::optional<ClockState> ComputeClockSettings(double target);

namespace clock_search {
// A setting by its row D and its index in the row, (N - 300) * M + F: within a row the
// frequency never falls as the index rises.
constexpr quint32 kRowSize = (kNMax - kNMin + 1) * kM;
double frequencyAt(quint32 d, quint32 k);
// The setting at that place, aimed at its own frequency.
ClockState stateAt(quint32 d, quint32 k);
} // namespace clock_search
