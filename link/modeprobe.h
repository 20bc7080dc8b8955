#pragma once

#include "instrumentmode.h"

#include <functional>

class SerialComponent;

// Finds out where the instrument on the open port is when nobody knows, in a way that harms
// neither of its usual states: "get_sn" is a query at the command loop, and at MicroPython's
// prompt it is only typed, never run (the editor runs a line on CR and ignores the LF), so a
// Ctrl-C takes it back there. Code running in MicroPython reads nothing from the line until it
// asks; it gets no Ctrl-C, and the probe ends as not known. Returns the mode found.
InstrumentMode probeMode(SerialComponent &serial, const std::function<void(int ms)> &sleep);

// When `reply` is MicroPython's editor echoing `query` (typed, not run), takes the typed text
// back with Ctrl-C and reads the fresh prompt; returns whether it did.
bool takeBackTypedQuery(SerialComponent &serial, const QByteArray &reply, const QByteArray &query,
                        const std::function<void(int ms)> &sleep);

// True when `reply` is MicroPython's editor echoing `query` back (after its prompt, without a
// line end: it waits for a CR) rather than an answer to it.
bool isPromptEcho(const QByteArray &reply, const QByteArray &query);

// Why a command line must not go to an instrument in `mode` on `port`, with what brings it back
// to its command loop; empty at the command loop.
QString modeHold(InstrumentMode mode, const QString &port);
