#pragma once

#include "instrumentmode.h"

#include <functional>

class SerialComponent;

// What a probe found: the mode, and what came back that proved nothing (output of running code,
// another instrument's answer), for the operator.
struct ProbeResult
{
    InstrumentMode mode = InstrumentMode::Unknown;
    QByteArray seen;
    // The serial number asked for; empty: the model was asked for instead.
    QByteArray serialNumber;
};

// Finds out where the instrument on the open port is when nobody knows, in a way that harms
// neither of its usual states: "get_sn" is a query at the command loop, and at MicroPython's
// prompt it is only typed, never run (the editor runs a line on CR and ignores the LF), so a
// Ctrl-C takes it back there. Only the instrument's own answer proves the command loop: the
// serial number `serialNumber`, alone on its line; where none is known, "get_model" is asked
// and a line naming the model counts. Any other output (code that prints) proves nothing: the
// probe waits out its time, and the question waits in the code's input, followed by backspaces
// that take it back out of MicroPython's editor once the code ends. Returns the mode found.
ProbeResult probeMode(SerialComponent &serial, const QByteArray &serialNumber,
                      const std::function<void(int ms)> &sleep);

// When `reply` is MicroPython's editor echoing `query` (typed, not run), takes the typed text
// back with Ctrl-C and reads the fresh prompt; returns whether it did.
bool takeBackTypedQuery(SerialComponent &serial, const QByteArray &reply, const QByteArray &query,
                        const std::function<void(int ms)> &sleep);

// True when `reply` is MicroPython's editor echoing `query` back (after its prompt, without a
// line end: it waits for a CR; or in paste mode, which echoes the LF as it is) rather than an
// answer to it.
bool isPromptEcho(const QByteArray &reply, const QByteArray &query);

// Whether `reply` holds `serialNumber` alone on a line of its own (or, with no serial number, a
// line that names the model): the command loop's answer, not a line of someone's output.
bool isCommandLoopAnswer(const QByteArray &reply, const QByteArray &serialNumber);
// Where in `reply` the line with that answer starts; -1 where there is none.
qsizetype commandLoopAnswerAt(const QByteArray &reply, const QByteArray &serialNumber);

// Who is told how to bring the instrument back: the window's operator (its console's keys) or
// the caller of a command.
enum class HoldFor
{
    Window,
    CommandLine,
};

// Why a command line must not go to an instrument in `mode` on `port`, with what brings it back
// to its command loop; empty at the command loop. `probe`, when given, says what a probe saw.
QString modeHold(InstrumentMode mode, const QString &port, const ProbeResult *probe = nullptr,
                 HoldFor audience = HoldFor::Window);
