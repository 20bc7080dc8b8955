#include "portlist.h"
#include "serialport.h"

#include "portkinds.h"
#include "portnames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

QString comPortPath(int n, const QString &portDir)
{
    // A folder given relative to the working folder, as the record is: the serial component
    // opens only absolute paths.
    if (!portDir.isEmpty())
        return QDir(portDir).absoluteFilePath(QStringLiteral("COM%1").arg(n));
    // A MicroPython board is nearly always USB CDC, so those come first in a scan.
    if (n <= 64)
        return QStringLiteral("/dev/ttyACM%1").arg(n - 1);
    if (n <= 128)
        return QStringLiteral("/dev/ttyUSB%1").arg(n - 65);
    if (n <= 160)
        return QStringLiteral("/dev/ttyS%1").arg(n - 129);
    return QString();
}

QString otherPortPath(const QString &device)
{
    return isDevicePathName(device) ? device : QString();
}

QString comPortPlaces()
{
    const QString portDir = qEnvironmentVariable("VRT520_PORT_DIR");
    if (!portDir.isEmpty())
        return QStringLiteral("COMn is the entry COMn of %1").arg(QDir(portDir).absolutePath());
    return QStringLiteral("COM1 to COM64 are /dev/ttyACM*, COM65 to COM128 /dev/ttyUSB*, COM129 "
                          "to COM160 /dev/ttyS*");
}

QString sysfsRoot()
{
    const QString root = qEnvironmentVariable("VRT520_SYSFS_ROOT");
    return root.isEmpty() ? QStringLiteral("/sys") : root;
}

namespace {
QByteArray readSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(4096).trimmed();
}
} // namespace

bool isScannablePort(const QString &path, const QString &sysRoot)
{
    struct stat st
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 ||
        !S_ISCHR(st.st_mode))
        return false;
    return portRefusal(path, sysRoot).isEmpty();
}

QString portRefusal(const QString &path, const QString &sysRoot)
{
    struct stat st
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 ||
        !S_ISCHR(st.st_mode))
        return QString();
    // /dev/tty, /dev/console and /dev/ptmx (major 5) and the virtual consoles tty0..63 are the
    // system's own terminals under other names, never an instrument.
    const unsigned maj = major(st.st_rdev);
    const unsigned min = minor(st.st_rdev);
    if (maj == 5) {
        if (min == 0)
            return QStringLiteral("the controlling terminal");
        if (min == 1)
            return QStringLiteral("the system console");
        if (min == 2)
            return QStringLiteral("the pseudo-terminal multiplexer");
        return QStringLiteral("a system terminal");
    }
    if (maj == 4 && min < 64)
        return min == 0 ? QStringLiteral("the active virtual terminal")
                        : QStringLiteral("a virtual terminal");
    // sysfs names a tty by its device number; a pseudo-terminal has no entry there.
    const QString entry = sysRoot + QStringLiteral("/dev/char/%1:%2").arg(maj).arg(min);
    const QFileInfo info(entry);
    if (!info.exists())
        return QString();
    const QString name = QFileInfo(info.canonicalFilePath()).fileName();
    // The kernel's console (a serial console on a server or a VM): a "get_model" there is
    // typed into a login prompt or a kernel debugger.
    const QList<QByteArray> consoles =
        readSmallFile(sysRoot + QStringLiteral("/class/tty/console/active")).split(' ');
    if (consoles.contains(QFile::encodeName(name)))
        return QStringLiteral("the kernel's console (%1)").arg(name);
    // PCs create ttyS0..31 whether or not a UART is there; type 0 says there is none.
    if (name.startsWith(QLatin1String("ttyS")) &&
        readSmallFile(entry + QStringLiteral("/type")) == "0")
        return QStringLiteral("%1, which has no UART behind it").arg(name);
    return QString();
}

QString stableNameDir()
{
    const QString portDir = qEnvironmentVariable("VRT520_PORT_DIR");
    if (!portDir.isEmpty())
        return QDir(portDir).absoluteFilePath(QStringLiteral("by-id"));
    return QStringLiteral("/dev/serial/by-id");
}

QString stablePathFor(const QString &path)
{
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty())
        return QString();
    const QDir dir(stableNameDir());
    const QFileInfoList entries =
        dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &e : entries) {
        if (e.canonicalFilePath() == device)
            return e.absoluteFilePath();
    }
    return QString();
}

namespace {
bool heldByAnother(const QString &path)
{
    // Without opening the device: an open raises DTR and the close drops it, which resets
    // boards wired for auto-reset. Programs hold a port by flock (the kernel lists it in
    // /proc/locks by device and inode) or by a lock file in /run/lock (Qt, minicom).
    return serialport::flockHolder(path) > 0 || serialport::lockFileHolder(path) > 0;
}
} // namespace

QList<PortInfo> listPorts()
{
    const QList<QSerialPortInfo> system = QSerialPortInfo::availablePorts();
    const QString root = sysfsRoot();
    QList<PortInfo> ports;
    for (int n = 1; n <= 255; ++n) {
        const QString com = QStringLiteral("COM%1").arg(n);
        const QString path = resolvePortPath(com);
        if (!isScannablePort(path, root))
            continue;
        PortInfo p;
        p.com = com;
        p.path = path;
        p.stablePath = stablePathFor(path);
        const QString device = QFileInfo(path).canonicalFilePath();
        for (const QSerialPortInfo &s : system) {
            if (QFileInfo(s.systemLocation()).canonicalFilePath() != device)
                continue;
            takeDeviceFields(p, s);
        }
        p.busy = heldByAnother(path);
        ports.append(p);
    }
    // One pass over the processes for the ports that are free: a program that opened one
    // without a lock does not make it busy, yet takes the instrument's replies.
    QStringList unheld;
    for (const PortInfo &p : std::as_const(ports)) {
        if (!p.busy)
            unheld.append(p.path);
    }
    const QList<QStringList> holders = serialport::openElsewhere(unheld);
    qsizetype next = 0;
    for (PortInfo &p : ports) {
        if (!p.busy)
            p.openElsewhere = holders.at(next++);
    }
    return ports;
}

QString portProberRunning()
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : pids) {
        if (entry.isEmpty() || !entry.at(0).isDigit())
            continue;
        QFile comm(QStringLiteral("/proc/") + entry + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "ModemManager")
            return QStringLiteral("ModemManager");
    }
    return QString();
}

bool portPresent(const QString &path)
{
    // A stat: the port folder's entry or the stable USB name points to the device once it is
    // back.
    return QFileInfo::exists(path);
}
