#include "portlist.h"

#include "portnames.h"

#include <QSerialPortInfo>
#include <algorithm>

QString comPortPath(int n, const QString &)
{
    // Past COM9 the system knows the name only in its device namespace.
    return QStringLiteral("\\\\.\\COM%1").arg(n);
}

QString otherPortPath(const QString &device)
{
    return device;
}

QString comPortPlaces()
{
    return QStringLiteral("the system's COM1 to COM255");
}

QString sysfsRoot()
{
    return QString();
}

bool isScannablePort(const QString &path, const QString &)
{
    // Windows names only real ports COMn: a name with no device fails its open at once.
    return !path.isEmpty();
}

QString portRefusal(const QString &, const QString &)
{
    // The system's terminals have no COM name.
    return QString();
}

// Windows keeps the COM number of a USB device across unplugging and other sockets, so the
// COM name itself is the stable name.
QString stableNameDir()
{
    return QString();
}

QString stablePathFor(const QString &)
{
    return QString();
}

QList<PortInfo> listPorts()
{
    // Busy ports are not marked: telling takes an open, and an open raises DTR, which resets
    // boards wired for auto-reset.
    QList<PortInfo> ports;
    const QList<QSerialPortInfo> system = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &s : system) {
        const int n = comPortNumber(s.portName());
        if (n == 0)
            continue;
        PortInfo p;
        p.com = s.portName();
        p.path = resolvePortPath(p.com);
        takeDeviceFields(p, s);
        ports.append(p);
    }
    std::sort(ports.begin(), ports.end(), [](const PortInfo &a, const PortInfo &b) {
        return comPortNumber(a.com) < comPortNumber(b.com);
    });
    return ports;
}

QString portProberRunning()
{
    return QString();
}

bool portPresent(const QString &path)
{
    // "\\.\COM1" is a name in the system's device namespace, not a file: asking for its
    // attributes tells nothing. The system's list of ports does; a port that is listed but
    // not yet usable fails its open, and the next look tries again.
    const QString name = path.startsWith(QLatin1String("\\\\.\\")) ? path.mid(4) : path;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    return std::any_of(ports.begin(), ports.end(), [&](const QSerialPortInfo &p) {
        return p.portName().compare(name, Qt::CaseInsensitive) == 0 ||
               p.systemLocation().compare(path, Qt::CaseInsensitive) == 0;
    });
}
