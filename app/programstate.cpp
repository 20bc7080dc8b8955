/*
 * Defines the variables the handlers share; the reset covers ClockSettings too, which is not
 * defined here.
 */
#include "programstate.h"

#include "clocksearch.h"

bool KeepPortOpen = true;
ShortString FoundPortName;
ShortString InstrumentSerialNumber;
ShortString LoadedWfmSize;

void resetProgramState()
{
    KeepPortOpen = true;
    FoundPortName = QString();
    InstrumentSerialNumber = QString();
    LoadedWfmSize = QString();
    ClockSettings = ClockState();
}
