#include "portnames.h"

#include "networkname.h"
#include "portlist.h"

int comPortNumber(const QString &device)
{
    if (!device.startsWith(QLatin1String("COM")) || device.size() < 4 || device.size() > 6)
        return 0;
    const QString digits = device.mid(3);
    if (digits.startsWith(QLatin1Char('0')))
        return 0;
    int n = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        n = n * 10 + (c.unicode() - '0');
    }
    return (n >= 1 && n <= 255) ? n : 0;
}

QString resolvePortPath(const QString &device)
{
    return resolvePortPath(device, qEnvironmentVariable("VRT520_PORT_DIR"));
}

QString resolvePortPath(const QString &device, const QString &portDir)
{
    // A port shared on the network is opened by its name.
    if (isNetworkPortName(device))
        return networkPortNameProblem(device).isEmpty() ? device : QString();
    const int n = comPortNumber(device);
    return n ? comPortPath(n, portDir) : otherPortPath(device);
}

QString portPlaces()
{
    return comPortPlaces();
}

QString portNameProblem(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("an empty port name");
    if (isNetworkPortName(name))
        return networkPortNameProblem(name);
    if (trimmed != name && !resolvePortPath(trimmed).isEmpty())
        return QStringLiteral("blanks around the port name %1").arg(trimmed);
    if (trimmed.startsWith(QLatin1String("com"), Qt::CaseInsensitive) &&
        comPortNumber(trimmed.toUpper()) != 0 && trimmed != trimmed.toUpper())
        return QStringLiteral("port names are written in capitals, %1").arg(trimmed.toUpper());
    if (comPortNumber(trimmed) != 0)
        return QStringLiteral("no device stands for %1 here (%2)").arg(trimmed, portPlaces());
    return QStringLiteral("no port name: COM1 to COM255, a device path beginning with /, or "
                          "rfc2217://HOST:PORT or socket://HOST:PORT");
}

QString portInWords(const QString &portName)
{
    const QString path = resolvePortPath(portName);
    if (path.isEmpty() || path == portName)
        return portName;
    return portName + QStringLiteral(" (") + path + QLatin1Char(')');
}
