#include "programstate.h"

#include "clocksearch.h"

bool KeepPortOpen = true;
ShortString FoundPortName;
ShortString InstrumentSerialNumber;
ShortString LoadedWfmPath;
ShortString LoadedWfmSize;

void resetProgramState()
{
    KeepPortOpen = true;
    FoundPortName = QString();
    InstrumentSerialNumber = QString();
    LoadedWfmPath = QString();
    LoadedWfmSize = QString();
    ClockSettings = ClockState();
}
