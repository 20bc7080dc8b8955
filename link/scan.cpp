#include "scan.h"

#include "conversions.h"
#include "formats.h"
#include "portrecord.h"
#include "serialcomponent.h"
#include "stopwatch.h"
#include "textutil.h"

#include <QThread>

namespace {
const QString kModel = QStringLiteral("VRT52000");

QString stripped(SerialComponent &serial)
{
    return Strip(QString::fromLatin1(serial.readData()));
}
} // namespace

bool ScanForDevice(ScanContext &ctx)
{
    auto sleep = [&ctx](int ms) {
        if (ctx.sleep)
            ctx.sleep(ms);
        else
            QThread::msleep(ms);
    };
    SerialComponent &serial = ctx.serial;

    ctx.setStatus(QStringLiteral("Scanning COM ports ..."), kTeal);
    ctx.stopwatch.clear();
    ctx.stopwatch.start();
    ctx.clearLogs();
    serial.Device = QStringLiteral("COM1");
    serial.setLineParams(115200, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop);
    ctx.log(QStringLiteral("Scanning 255 COM ports for VRT52000 ..."));

    bool found = false;
    QString portName;
    QString snReply;
    for (int n = 1; n <= 255; ++n) {
        portName = QStringLiteral("COM%1").arg(n);
        serial.Device = portName;
        if (ctx.progress)
            ctx.progress(portName, n);
        QString reply;
        if (serial.Active())
            serial.close();
        try {
            serial.open();
            serial.writeText(QByteArrayLiteral("get_model\n"));
            sleep(10);
            reply = stripped(serial);
            if (reply.isEmpty()) {
                sleep(10);
                reply = stripped(serial);
            }
            reply = cut255(reply);
            if (ContainsText(kModel, reply)) {
                found = true;
                ctx.foundPortName = portName;
                serial.writeText(QByteArrayLiteral("get_sn\n"));
                sleep(10);
                snReply = QString::fromLatin1(serial.readData());
                if (snReply.isEmpty()) {
                    sleep(50);
                    snReply = QString::fromLatin1(serial.readData());
                }
                ctx.serialNumber = Strip(snReply);
                break;
            }
            if (ctx.showActive())
                ctx.log(portName + QStringLiteral(" is active but not VRT52000."));
            serial.close();
        } catch (const HandlerError &) {
            // An absent or busy port: try the next one.
        }
    }

    if (found) {
        const QString sn = Strip(snReply);
        ctx.log(QStringLiteral("\r\n 1) VRT52000 [SN:") + sn + QStringLiteral("] detected on ") +
                portName + QLatin1Char('.'));
        ctx.log(QStringLiteral(" 2) S/N and COM port stored in \"vrt520_com_sn.lumivane\"."));
        ctx.log(QStringLiteral(" 3) vrt520.exe will use this file for all command line commands."));
        const double t0 = ctx.stopwatch.elapsed();
        SavePortRecord(sn, portName);
        const double t1 = ctx.stopwatch.elapsed();
        ctx.log(QStringLiteral("\r\nTime to write \"vrt520_com_sn.lumivane\" = ") +
                millisecondsText3((t1 - t0) * 1000.0) + QStringLiteral(" msec"));
        ctx.setStatus(QStringLiteral("VRT52000 [") + ctx.serialNumber.text() +
                          QStringLiteral("] CONNECTED on ") + portName + QLatin1Char('.'),
                      kTeal);
    } else {
        ctx.log(QStringLiteral("VRT52000 Not found."));
        ctx.setStatus(QStringLiteral("VRT52000 NOT FOUND !!"), kRed);
    }
    ctx.log(QStringLiteral("\r\nScan Time = ") +
            millisecondsText0(ctx.stopwatch.elapsed() * 1000.0) + QStringLiteral(" msec."));
    ctx.log(QString(40, QLatin1Char('-')));
    return found;
}
