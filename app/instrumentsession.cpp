#include "instrumentsession.h"

CommandContext InstrumentSession::commandContext(const QString &portOverride)
{
    return CommandContext{serial, log, KeepPortOpen, sleep, portOverride, &ClockSettings};
}

ScanContext
InstrumentSession::scanContext(Stopwatch &stopwatch,
                               std::function<void(const QString &, CaptionTone)> setStatus,
                               std::function<void()> clearLogs, std::function<bool()> showActive)
{
    return ScanContext{serial,
                       stopwatch,
                       FoundPortName,
                       InstrumentSerialNumber,
                       std::move(setStatus),
                       std::move(clearLogs),
                       log,
                       std::move(showActive),
                       sleep};
}
