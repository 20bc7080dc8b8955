#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class SerialComponent;
class Stopwatch;
class ShortString;

// How a status caption reads: teal for a state, red for a failure. The window picks the colour.
enum class CaptionTone
{
    Teal,
    Red
};

// What the discovery scan reads and writes outside the port.
struct ScanContext
{
    SerialComponent &serial;
    Stopwatch &stopwatch;
    ShortString &foundPortName;
    ShortString &serialNumber;
    std::function<void(const QString &, CaptionTone)> setStatus;
    std::function<void()> clearLogs;
    std::function<void(const QString &)> log;
    std::function<bool()> showActive;
    // Sleeps between a query and its read; tests and benchmarks may count them.
    std::function<void(int ms)> sleep;
    // Only this port (a COM name or a device path) instead of COM1..COM255.
    QString onlyPort = {};
    // Go on past instruments with another serial number.
    QString wantedSerial = {};
    // Keep to the instrument with this serial number when it answers on any port; only
    // without it is the first one found recorded.
    QString preferredSerial = {};
    // Filled by the scan: the ports that exist but would not open, each with its reason.
    QStringList unopened = {};
    // Told each port name before it is tried (optional).
    std::function<void(const QString &portName, int number)> progress = {};
    // Filled by the scan: "COM2: VRT52000 [SN0001]" for each instrument that answered.
    QStringList answered = {};
    // Filled by the scan: "COM1 (/dev/ttyS0)" for each port that opened but did not answer as
    // the instrument.
    QStringList asked = {};
    // Filled by the scan: the names of those ports, in the same order.
    QStringList askedNames = {};
    // Filled by the scan: the ports where MicroPython's prompt took the query as typed text
    // (an instrument that left its command loop); the query is taken back there.
    QStringList atPrompt = {};
};

// After a scan that found nothing: what it tried and the likely causes, one line each (no
// device, no answer, another program with a silent port open, no permission, another program
// holding a port, a modem prober).
QStringList scanFailureLines(const ScanContext &ctx);

// Asks COM1..COM255 in order for their model and stops at the first VRT52000, leaving its port
// open and recording it. Returns whether it was found. Errors writing the record propagate.
bool ScanForDevice(ScanContext &ctx);
