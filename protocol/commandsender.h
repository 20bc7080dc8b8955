#pragma once

#include "clocksearch.h"
#include "waits.h"

#include <QString>
#include <functional>

class SerialComponent;

// What the command sender needs of the program around it.
struct CommandContext
{
    SerialComponent &serial;
    std::function<void(const QString &)> log;
    // When false, set_clock, setup, run and stop close the port at their end.
    bool keepPortOpen;
    std::function<void(int ms)> sleep = {};
    // A port named by the caller (a COM name or a device path) in place of the recorded one.
    QString portOverride = {};
    // The clock in force, which set_clock sets as it builds its wire text; none: not kept.
    ClockState *clock = nullptr;
};

// Sends one command line ("run", "setup 512 loop_1 255 trig_auto run", ...) to the port named
// by the port record, with its log lines, waits and reply reads. Port errors are dropped;
// errors in the command line itself (a number that is not one, an unreadable file) are thrown
// before anything is sent. Returns whether the command's wire text went out whole.
bool SendCommand(CommandContext &ctx, const QString &commandLine);

// Sleeps through the context's sleep (a test's, or the real one).
void sleepFor(const CommandContext &ctx, int ms);

// The wait after a command before its reply is read (and before a retry), and after run and
// stop.
constexpr int kReplyWaitMs = waits::kReply;

// "Clock rate <rate> refused: the rate must lie within 2.500000E+7 and 2.000000E+9 Hz. Nothing
// sent.", the limits taken from the clock search.
QString clockRefusal(const QString &rate);

// The line the instrument receives for a split command line, LF included: set_clock takes its
// numbers from the clock state. Empty for load_wfm3 (its samples come from a file, see
// loadWfmWireText) and for words that are no command.
QByteArray wireText(const QStringList &words, const ClockState &clock);
