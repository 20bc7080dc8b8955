/*
 * Fills the USB details of a PortInfo from what Qt reports, and turns a finished list of ports
 * into text.
 */
#include "portlist.h"

#include <QSerialPortInfo>
#include <QStringList>

void takeDeviceFields(PortInfo &port, const QSerialPortInfo &info)
{
    // Both numbers or none: vendor 0x1a2b with product 0x5 becomes 1a2b:0005.
    if (info.hasVendorIdentifier() && info.hasProductIdentifier())
        port.usbId = QStringLiteral("%1:%2")
                         .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                         .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
    port.manufacturer = info.manufacturer();
    port.product = info.description();
    port.serialNumber = info.serialNumber();
}

QString portListText(const QList<PortInfo> &ports)
{
    QString out;
    for (const PortInfo &p : ports) {
        QStringList fields{p.com, p.path};
        // Empty fields are dropped, so only the COM name and the path have a fixed place in the
        // line.
        for (const QString &f : {p.stablePath, p.usbId, p.manufacturer, p.product, p.serialNumber})
            if (!f.isEmpty())
                fields.append(f);
        if (p.busy)
            fields.append(QStringLiteral("busy"));
        else if (!p.openElsewhere.isEmpty())
            fields.append(QStringLiteral("open in ") + p.openElsewhere.join(QStringLiteral(", ")));
        out += fields.join(QStringLiteral("  ")) + QLatin1Char('\n');
    }
    return out;
}
