#include "instrumentsession.h"

#include "conversions.h"
#include "portrecord.h"
#include "serialcomponent.h"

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

QString InstrumentSession::expectedSerialNumber() const
{
    if (wantedSerial)
        return *wantedSerial;
    if (!InstrumentSerialNumber.isEmpty())
        return InstrumentSerialNumber;
    try {
        return recordedSerialNumber();
    } catch (const HandlerError &) {
        return QString();
    }
}

QString InstrumentSession::modeHoldOnOpenPort(HoldFor audience)
{
    ProbeResult probe;
    probe.mode = serial.mode();
    if (probe.mode == InstrumentMode::Unknown || probe.mode == InstrumentMode::Rebooting)
        probe = probeMode(serial, expectedSerialNumber().toLatin1(), sleep);
    return modeHold(probe.mode, serial.Device, &probe, audience);
}

QString InstrumentSession::commandHold(const QString &portOverride, HoldFor audience)
{
    if (!sendHold.isEmpty())
        return sendHold;
    serial.Device = portOverride.isEmpty() ? LoadPortRecord() : portOverride;
    try {
        serial.open();
    } catch (const HandlerError &) {
        return QStringLiteral("%1 could not be opened: %2").arg(serial.Device, serial.openFailure());
    }
    return modeHoldOnOpenPort(audience);
}
