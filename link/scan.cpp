#include "scan.h"

#include "atomicfile.h"
#include "conversions.h"
#include "formats.h"
#include "modeprobe.h"
#include "portkinds.h"
#include "portlist.h"
#include "portnames.h"
#include "portrecord.h"
#include "serialcomponent.h"
#include "serialport.h"
#include "stopwatch.h"
#include "textutil.h"
#include "waits.h"

#include <QSet>

namespace {
// The command-line program as the system names its file.
#ifdef Q_OS_WIN
const QString kProgramFile = QStringLiteral("vrt520.exe");
#else
const QString kProgramFile = QStringLiteral("vrt520");
#endif
} // namespace

namespace {
const QString kModel = QStringLiteral("VRT52000");

QString stripped(SerialComponent &serial, QByteArray &raw)
{
    const QByteArray bytes = serial.readData();
    raw += bytes;
    return Strip(QString::fromLatin1(bytes));
}
} // namespace

namespace {
void sleepFor(const ScanContext &ctx, int ms)
{
    waits::sleepFor(ctx.sleep, ms);
}

// "get_model", and its reply: one more wait for a slow one. `raw` gets the bytes as they came.
QString askModel(ScanContext &ctx, QByteArray &raw)
{
    ctx.serial.writeText(QByteArrayLiteral("get_model\n"));
    sleepFor(ctx, waits::kQuery);
    QString reply = stripped(ctx.serial, raw);
    if (reply.isEmpty()) {
        sleepFor(ctx, waits::kQuery);
        reply = stripped(ctx.serial, raw);
    }
    return cut255(reply);
}

// "get_sn", and the serial number as the record keeps it.
QString askSerialNumber(ScanContext &ctx)
{
    SerialComponent &serial = ctx.serial;
    serial.writeText(QByteArrayLiteral("get_sn\n"));
    sleepFor(ctx, waits::kQuery);
    QString reply = QString::fromLatin1(serial.readData());
    if (reply.isEmpty()) {
        sleepFor(ctx, waits::kReply);
        reply = QString::fromLatin1(serial.readData());
    }
    // It has just answered as the instrument: a busy one gets a little longer before an empty
    // serial number is recorded.
    for (int waited = 0; Strip(reply).isEmpty() && waited < waits::kLateSerial;
         waited += waits::kReply) {
        sleepFor(ctx, waits::kReply);
        reply += QString::fromLatin1(serial.readData());
    }
    if (Strip(reply).count(QLatin1Char('\n')) == 0)
        return recordSerialNumber(reply);
    // An instrument that prints unasked mixes its output with the answer (or has not sent the
    // answer yet): the serial number is the line that a second question brings back again.
    // Taken for the first line, a line of output would become the number every later command
    // expects the instrument to answer.
    serial.writeText(QByteArrayLiteral("get_sn\n"));
    QString both = reply;
    for (int waited = 0; waited < waits::kLateSerial; waited += waits::kQuery) {
        sleepFor(ctx, waits::kQuery);
        both += QString::fromLatin1(serial.readData());
        QStringList lines = both.split(QLatin1Char('\n'));
        lines.removeLast(); // not ended yet
        QSet<QString> seen;
        for (const QString &line : std::as_const(lines)) {
            const QString text = Strip(line);
            if (text.isEmpty())
                continue;
            if (seen.contains(text))
                return recordSerialNumber(text);
            seen.insert(text);
        }
    }
    return recordSerialNumber(reply);
}

struct Candidate
{
    QString port;
    QString serialNumber;
};

enum class PortAnswer
{
    Nothing,    // absent, busy, or not the instrument
    Instrument, // the instrument looked for
    Another,    // an instrument, not the one asked for or recorded
};

// Asks one port; the port stays open only when it holds the instrument looked for.
PortAnswer askPort(ScanContext &ctx, const QString &portName, Candidate &first)
{
    SerialComponent &serial = ctx.serial;
    try {
        serial.open();
        QByteArray raw;
        if (!ContainsText(kModel, askModel(ctx, raw))) {
            ctx.asked.append(portInWords(portName));
            ctx.askedNames.append(portName);
            // MicroPython's editor echoed the query: taken back, so that the operator's next
            // line there (or a soft reboot, which works only on an empty line) is not spoiled.
            if (takeBackTypedQuery(serial, raw, QByteArrayLiteral("get_model"), ctx.sleep)) {
                ctx.atPrompt.append(portName);
                if (ctx.showActive())
                    ctx.log(portName + QStringLiteral(" is at MicroPython's prompt."));
            } else if (ctx.showActive()) {
                ctx.log(portName + QStringLiteral(" is active but not VRT52000."));
            }
            serial.close();
            return PortAnswer::Nothing;
        }
        // Only the command loop answers get_model.
        serial.commandLoopAnswered();
        const QString sn = askSerialNumber(ctx);
        ctx.answered.append(portName + QStringLiteral(": VRT52000 [") + sn + QLatin1Char(']'));
        if (!ctx.preferredSerial.isEmpty() && sn != ctx.preferredSerial) {
            if (first.port.isEmpty())
                first = {portName, sn};
            serial.close();
            return PortAnswer::Another;
        }
        if (!ctx.wantedSerial.isEmpty() && sn != ctx.wantedSerial) {
            ctx.log(portName + QStringLiteral(": VRT52000 [SN:") + sn +
                    QStringLiteral("] is not the one asked for."));
            serial.close();
            return PortAnswer::Another;
        }
        ctx.foundPortName = portName;
        ctx.serialNumber = sn;
        return PortAnswer::Instrument;
    } catch (const HandlerError &) {
        // An absent or busy port: remember the ones that could hold the instrument but would
        // not open.
        const QString why = serial.openFailure();
        if (!why.isEmpty() && serial.openError() != PortError::NoSuchDevice)
            ctx.unopened.append(portInWords(portName) + QStringLiteral(": ") + why);
        return PortAnswer::Nothing;
    }
}

// The recorded instrument is not attached: the first one found takes its place, and the log
// says so, since commands go there from now on.
bool takeInPlace(ScanContext &ctx, const Candidate &first)
{
    ctx.serial.Device = first.port;
    try {
        ctx.serial.open();
    } catch (const HandlerError &) {
        return false;
    }
    ctx.foundPortName = first.port;
    ctx.serialNumber = first.serialNumber;
    ctx.log(QStringLiteral("The recorded VRT52000 [SN:") + ctx.preferredSerial +
            QStringLiteral("] did not answer; VRT52000 [SN:") + first.serialNumber +
            QStringLiteral("] on ") + first.port + QStringLiteral(" is recorded in its place."));
    return true;
}

void recordFound(ScanContext &ctx, const QString &portName)
{
    const QString sn = ctx.serialNumber.text();
    ctx.log(QStringLiteral("\r\n 1) VRT52000 [SN:") + sn + QStringLiteral("] detected on ") +
            portName + QLatin1Char('.'));
    // "Stored" only once it is: a record that cannot be written raises its error here. A USB
    // device's stable name follows the instrument when it comes back under another ttyACM
    // number; the COM name stays what the operator sees.
    const QString stable = stablePathFor(resolvePortPath(portName));
    const double t0 = ctx.stopwatch.elapsed();
    SavePortRecord(sn, stable.isEmpty() ? portName : stable);
    const double t1 = ctx.stopwatch.elapsed();
    ctx.log(QStringLiteral(" 2) S/N and COM port stored in \"vrt520_com_sn.lumivane\"."));
    ctx.log(QStringLiteral(" 3) %1 will use this file for all command line commands.")
                .arg(kProgramFile));
    ctx.log(QStringLiteral("\r\nTime to write \"vrt520_com_sn.lumivane\" = ") +
            millisecondsText3((t1 - t0) * 1000.0) + QStringLiteral(" msec"));
    ctx.setStatus(QStringLiteral("VRT52000 [") + sn + QStringLiteral("] CONNECTED on ") + portName +
                      QLatin1Char('.'),
                  CaptionTone::Teal);
}
} // namespace

bool ScanForDevice(ScanContext &ctx)
{
    SerialComponent &serial = ctx.serial;
    // A record that names a device or a FIFO could not be replaced by what the scan finds:
    // refuse before a byte is sent.
    requireRegularFile(kPortRecordName, QStringLiteral("the port record"));
    ctx.setStatus(QStringLiteral("Scanning COM ports ..."), CaptionTone::Teal);
    ctx.stopwatch.clear();
    ctx.stopwatch.start();
    ctx.clearLogs();
    ctx.unopened.clear();
    ctx.answered.clear();
    ctx.asked.clear();
    ctx.askedNames.clear();
    ctx.atPrompt.clear();
    serial.Device = QStringLiteral("COM1");
    serial.setLineParams(115200, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop);
    // A port named by the caller is the only one asked.
    ctx.log(ctx.onlyPort.isEmpty()
                ? QStringLiteral("Scanning 255 COM ports for VRT52000 ...")
                : QStringLiteral("Scanning %1 for VRT52000 ...").arg(ctx.onlyPort));

    bool found = false;
    QString portName;
    // The first instrument met while the preferred one is looked for.
    Candidate first;
    const QString sysRoot = sysfsRoot();
    QStringList names;
    if (!ctx.onlyPort.isEmpty()) {
        names.append(ctx.onlyPort);
    } else {
        // A port shared on the network is asked only by name: the one the record holds comes
        // before the local ones.
        try {
            const QString recorded = LoadPortRecord();
            if (portKindOf(recorded).askedWhenRecorded)
                names.append(recorded);
        } catch (const HandlerError &) {
        }
        for (int n = 1; n <= 255; ++n)
            names.append(QStringLiteral("COM%1").arg(n));
    }
    for (qsizetype i = 0; i < names.size() && !found; ++i) {
        portName = names.at(i);
        const int n = comPortNumber(portName) != 0 ? comPortNumber(portName) : 1;
        serial.Device = portName;
        if (ctx.progress)
            ctx.progress(portName, n);
        if (serial.Active())
            serial.close();
        // A name with no device, the kernel's console and a ttyS with no UART get no byte; a
        // port the operator names himself is asked all the same.
        if (ctx.onlyPort.isEmpty() && !portKindOf(portName).scannable(portName, sysRoot))
            continue;
        found = askPort(ctx, portName, first) == PortAnswer::Instrument;
    }
    if (!found && !first.port.isEmpty()) {
        found = takeInPlace(ctx, first);
        if (found)
            portName = first.port;
    }
    if (found) {
        recordFound(ctx, portName);
    } else {
        ctx.log(QStringLiteral("VRT52000 Not found."));
        ctx.setStatus(QStringLiteral("VRT52000 NOT FOUND !!"), CaptionTone::Red);
    }
    ctx.log(QStringLiteral("\r\nScan Time = ") +
            millisecondsText0(ctx.stopwatch.elapsed() * 1000.0) + QStringLiteral(" msec."));
    ctx.log(QString(40, QLatin1Char('-')));
    return found;
}

QStringList scanFailureLines(const ScanContext &ctx)
{
    QStringList lines;
    if (!ctx.answered.isEmpty())
        lines.append(QStringLiteral("answered: ") + ctx.answered.join(QStringLiteral("; ")));
    if (!ctx.asked.isEmpty())
        lines.append(QStringLiteral("no answer as VRT52000 from ") +
                     ctx.asked.join(QStringLiteral(", ")));
    // Only now, and only for the ports that kept silent: a program that opened one without a
    // lock let this one open it too, and may have taken the replies from under it.
    QStringList paths;
    for (const QString &name : ctx.askedNames)
        paths.append(resolvePortPath(name));
    const QList<QStringList> holders = serialport::openElsewhere(paths);
    for (qsizetype i = 0; i < holders.size() && i < ctx.asked.size(); ++i) {
        if (!holders.at(i).isEmpty())
            lines.append(ctx.asked.at(i) + QStringLiteral(" is also open in ") +
                         holders.at(i).join(QStringLiteral(", ")) +
                         QStringLiteral(", which may be reading the instrument's replies"));
    }
    for (const QString &port : ctx.unopened)
        lines.append(QStringLiteral("would not open: ") + port);
    if (lines.isEmpty())
        lines.append(QStringLiteral("no serial device to ask: is the instrument plugged in and "
                                    "switched on? (\"vrt520 ports\" lists the serial ports)"));
    const bool acm =
        (ctx.asked + ctx.unopened).join(QLatin1Char(' ')).contains(QStringLiteral("ttyACM"));
    const QString prober = portProberRunning();
    if (!prober.isEmpty() && (acm || ctx.asked.isEmpty()))
        lines.append(prober + QStringLiteral(" is running: it opens a new USB serial device for "
                                             "a while after it appears; try again in a few "
                                             "seconds, or stop it"));
    return lines;
}
