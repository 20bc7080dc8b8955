/*
 * Reads the number out of a COMn name, and hands questions about a name's path or problem to the
 * entry portKindOf() picks for it.
 */
#include "portnames.h"

#include "portkinds.h"
#include "portlist.h"

int comPortNumber(const QString &device)
{
    // Four to six characters leave one to three digits, so n can't pass 999 or overflow; COM256 is
    // refused only by the range test at the end.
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
    return portKindOf(device).path(device, portDir);
}

QString portPlaces()
{
    return comPortPlaces();
}

QString portNameProblem(const QString &name)
{
    return portKindOf(name).problem(name);
}

QString portInWords(const QString &portName)
{
    const QString path = resolvePortPath(portName);
    // A network name resolves to itself, so it isn't printed twice.
    if (path.isEmpty() || path == portName)
        return portName;
    return portName + QStringLiteral(" (") + path + QLatin1Char(')');
}
