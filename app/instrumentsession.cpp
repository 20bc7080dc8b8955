/*
 * Wires the session's state into the contexts the libraries work with, and decides whether a
 * command may go to the instrument. commandHold() stops at a standing sendHold; otherwise it opens
 * the port and hands over to modeHoldOnOpenPort(), which probes with the number from
 * expectedSerialNumber() when the port does not know its mode. The command context carries a
 * pointer to ClockSettings, so the session must outlive it.
 */
#include "instrumentsession.h"

#include "handlererror.h"
#include "portrecord.h"
#include "serialcomponent.h"

#include <algorithm>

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

namespace {
// A serial number that can be answered alone on a line; the scan keeps whatever came back to
// get_sn, which on an instrument that prints unasked may be lines of that output.
bool answerable(const QString &serialNumber)
{
    // Line ends lie below 32, so "A1\r\nB2" is turned down as more than one line.
    return !serialNumber.isEmpty() && std::none_of(serialNumber.begin(), serialNumber.end(),
                                                   [](QChar c) { return c.unicode() < 32; });
}
} // namespace

QString InstrumentSession::expectedSerialNumber() const
{
    // A wantedSerial that is set but empty still wins: neither the scan nor the record is asked.
    if (wantedSerial)
        return *wantedSerial;
    if (answerable(InstrumentSerialNumber))
        return InstrumentSerialNumber;
    QString recorded;
    // A record that cannot be read counts as one without a number.
    try {
        recorded = recordedSerialNumber();
    } catch (const HandlerError &) {
    }
    // None known: the probe asks for the model instead.
    return answerable(recorded) ? recorded : QString();
}

QString InstrumentSession::modeHoldOnOpenPort(HoldFor audience)
{
    ProbeResult probe;
    // Only an unknown or rebooting mode costs a probe, whose result then replaces this one whole.
    probe.mode = serial.mode();
    if (probe.mode == InstrumentMode::Unknown || probe.mode == InstrumentMode::Rebooting)
        probe = probeMode(serial, expectedSerialNumber().toLatin1(), sleep);
    return modeHold(probe.mode, serial.Device, &probe, audience);
}

QString InstrumentSession::commandHold(const QString &portOverride, HoldFor audience)
{
    // Returns before the port's name is changed or the port opened.
    if (!sendHold.isEmpty())
        return sendHold;
    serial.Device = portOverride.isEmpty() ? LoadPortRecord() : portOverride;
    try {
        serial.open();
    } catch (const HandlerError &) {
        return QStringLiteral("%1 could not be opened: %2")
            .arg(serial.Device, serial.openFailure());
    }
    return modeHoldOnOpenPort(audience);
}
