#include "portnames.h"

#include <QDir>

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
#ifdef Q_OS_WIN
    Q_UNUSED(portDir);
    const int n = comPortNumber(device);
    return n ? QStringLiteral("\\\\.\\COM%1").arg(n) : device;
#else
    if (device.startsWith(QLatin1Char('/')))
        return device;
    const int n = comPortNumber(device);
    if (n == 0)
        return QString();
    // A folder given relative to the working folder, as the record is: the serial component
    // opens only absolute paths.
    if (!portDir.isEmpty())
        return QDir(portDir).absoluteFilePath(device);
    // A MicroPython board is nearly always USB CDC, so those come first in a scan.
    if (n <= 64)
        return QStringLiteral("/dev/ttyACM%1").arg(n - 1);
    if (n <= 128)
        return QStringLiteral("/dev/ttyUSB%1").arg(n - 65);
    if (n <= 160)
        return QStringLiteral("/dev/ttyS%1").arg(n - 129);
    return QString();
#endif
}

QString portPlaces()
{
#ifdef Q_OS_WIN
    return QStringLiteral("the system's COM1 to COM255");
#else
    const QString portDir = qEnvironmentVariable("VRT520_PORT_DIR");
    if (!portDir.isEmpty())
        return QStringLiteral("COMn is the entry COMn of %1").arg(QDir(portDir).absolutePath());
    return QStringLiteral("COM1 to COM64 are /dev/ttyACM*, COM65 to COM128 /dev/ttyUSB*, COM129 "
                          "to COM160 /dev/ttyS*");
#endif
}

QString portNameProblem(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("an empty port name");
    if (trimmed != name && !resolvePortPath(trimmed).isEmpty())
        return QStringLiteral("blanks around the port name %1").arg(trimmed);
    if (trimmed.startsWith(QLatin1String("com"), Qt::CaseInsensitive) &&
        comPortNumber(trimmed.toUpper()) != 0 && trimmed != trimmed.toUpper())
        return QStringLiteral("port names are written in capitals, %1").arg(trimmed.toUpper());
    if (comPortNumber(trimmed) != 0)
        return QStringLiteral("no device stands for %1 here (%2)").arg(trimmed, portPlaces());
    return QStringLiteral("no port name: COM1 to COM255, or a device path beginning with /");
}
