#pragma once

#include "clocksearch.h"
#include "commandsender.h"
#include "modeprobe.h"
#include "scan.h"
#include "textutil.h"

#include <QString>
#include <functional>
#include <optional>

class SerialComponent;
class Stopwatch;

// What the program knows and keeps about the instrument, one for the window and one for a
// command from the command line: the port it talks through (which also follows where the
// instrument is: its command loop or MicroPython), the clock in force, the port and serial
// number the scan found, whether the port stays open between commands, why commands are held
// back, and the size of the waveform chosen. The libraries take what they need of it through
// the contexts made here, and nowhere else.
class InstrumentSession
{
public:
    explicit InstrumentSession(SerialComponent &port) : serial(port) {}

    SerialComponent &serial;
    // The synthesiser's state as last sent; all zero until a rate is accepted.
    ClockState ClockSettings;
    // When false, set_clock, setup, run and stop close the port at their end.
    bool KeepPortOpen = true;
    ShortString FoundPortName;
    ShortString InstrumentSerialNumber;
    // The line count of the waveform chosen, as a text ("" until one is chosen).
    ShortString LoadedWfmSize;
    // Why commands are held back (the instrument is lost, or another one answers on its
    // name); empty when they may go. Only a scan or an open on purpose lifts it.
    QString sendHold;
    // The serial number whose answer proves the instrument's command loop, when the owner
    // knows better than the scan and the record (the command line's --sn, or a port named
    // on the command line that the record does not name: none, so the model is asked for).
    std::optional<QString> wantedSerial;

    // Where the session's log lines and waits go; the owner sets them.
    std::function<void(const QString &text)> log;
    std::function<void(int ms)> sleep;

    CommandContext commandContext(const QString &portOverride = QString());

    // The one gate before anything goes to the instrument's command loop, from the window and
    // the command line alike: opens the port commands go to (`portOverride`, else the
    // recorded one), finds out where the instrument is (asking when nobody knows) and says why
    // nothing may go there, worded for `audience`; empty when the command loop listens. A port
    // that will not open is said with its cause.
    QString commandHold(const QString &portOverride, HoldFor audience);
    // The same on the port already open.
    QString modeHoldOnOpenPort(HoldFor audience);
    // The serial number that proves the command loop: wantedSerial, the scan's, the record's.
    QString expectedSerialNumber() const;
    // The scan's context; what it shows (the headline, cleared logs, the Active check box) is
    // the owner's to say.
    ScanContext scanContext(Stopwatch &stopwatch,
                            std::function<void(const QString &, CaptionTone)> setStatus,
                            std::function<void()> clearLogs, std::function<bool()> showActive);
};
