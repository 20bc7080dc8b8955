#pragma once

#include "textutil.h"

// State the handlers share for the whole run. Only the port record outlives the program.
extern bool KeepPortOpen;
extern ShortString FoundPortName;
extern ShortString InstrumentSerialNumber;
extern ShortString LoadedWfmSize;

// Back to the values at program start (used between tests).
void resetProgramState();
