#pragma once

#include "clocksearch.h"
#include "generator.h"
#include "waveformplot.h"

#include <QString>

// The sample counts and clock rates that give a wanted output frequency, from the settings
// the synthesiser's own search can reach.
namespace generator {

// A block's output frequency: clock rate x periods / samples.
double outputFrequency(double clock, int samples, int periods);

struct Proposal
{
    bool found = false;
    int samples = 0;
    int periods = 0;
    double clock = 0;
    // What the synthesiser is set to for that clock (the clock search's own setting).
    ClockState setting;
    double frequency = 0;
    double errorHz = 0;
    double errorPpm = 0;
};

// At this clock rate, the samples (2 to 10,000) and periods (1 to samples / 2) whose frequency
// comes closest to the wanted one; of equally close ones, the fewest samples.
Proposal proposeAtClock(double wanted, double clock);
// With this many periods, the samples and the clock rate from the synthesiser's search
// (25 MHz to 2 GHz) whose frequency comes closest to the wanted one; of equally close ones,
// the most samples.
Proposal proposeClock(double wanted, int periods);
// Whether a differs from b by more than rounding: errors closer than this are equal.
bool closer(double errorA, double errorB, double wanted);

// A 7-digit clock text (as the clock panel shows it) whose search gives this very setting,
// or an empty text when none does.
QString clockText(double clock);

// Whether the block a proposal would make of these parameters lies on one level (see
// unshownShape()): such a proposal is named so and cannot be taken.
bool flatProposal(const Proposal &proposal, const Params &params);
// What the panel says of the proposal at the clock in force (0 while none is set):
// "At 1.5 GHz: 1500 samples, 1 period, error 0 Hz (0 ppm)".
QString atClockText(const Proposal &proposal, double clock, const Params &params);
// What the panel says of the proposal with a clock of its own:
// "1500 samples at 1.5 GHz, error 0 Hz (0 ppm)".
QString withClockText(const Proposal &proposal, const Params &params);
// What a block made of these parameters plays at the clock in force (0 while none is set), its
// clipped samples and the samples the control-byte adjustment changes on the wire.
QString playsText(const Params &params, const Block &block, double clock,
                  const WireChanges &changes);

} // namespace generator
