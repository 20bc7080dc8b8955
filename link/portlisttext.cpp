#include "portlist.h"

#include <QStringList>

QString portListText(const QList<PortInfo> &ports)
{
    QString out;
    for (const PortInfo &p : ports) {
        QStringList fields{p.com, p.path};
        for (const QString &f : {p.stablePath, p.usbId, p.manufacturer, p.product, p.serialNumber})
            if (!f.isEmpty())
                fields.append(f);
        if (p.busy)
            fields.append(QStringLiteral("busy"));
        out += fields.join(QStringLiteral("  ")) + QLatin1Char('\n');
    }
    return out;
}
