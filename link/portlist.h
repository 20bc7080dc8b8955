#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QSerialPortInfo;

// Which serial devices the program may talk to, and the names that stay with a USB device.

// The device path of COMn (n from 1 to 255) on this system, or an empty text when no device
// stands for it. A `portDir` that is not empty holds the ports as entries named COMn, where the
// system has no COM names of its own.
QString comPortPath(int n, const QString &portDir);
// The device path of a port name that is no COMn, or an empty text when it names no device.
QString otherPortPath(const QString &device);
// Where COM1 to COM255 are looked for on this system, in words for the operator.
QString comPortPlaces();

// The root of the kernel's sysfs ("/sys"; VRT520_SYSFS_ROOT replaces it for tests).
QString sysfsRoot();

// Whether the scan may open the device at `path` and write to it: it must exist as a character
// device and portRefusal() must find nothing against it.
bool isScannablePort(const QString &path, const QString &sysRoot);
// What the character device at `path` is when it is no instrument's port, or an empty text:
// the system's own terminals (the console, /dev/tty, the pseudo-terminal multiplexer, a
// virtual terminal), the tty the kernel uses as its console, an on-board ttyS without a UART
// behind it. A device sysfs knows nothing of (a pseudo-terminal) is a port; so, for this test,
// is a path that is no character device (opening it tells what it is).
QString portRefusal(const QString &path, const QString &sysRoot);

// Whether the system has a port under `path` now, so that an open may find it: asked four times
// a second while a lost instrument is waited for, so it must cost next to nothing and send
// nothing.
bool portPresent(const QString &path);

// The folder of stable names: /dev/serial/by-id, or "by-id" inside VRT520_PORT_DIR.
QString stableNameDir();
// The stable name of the same device as `path` (a link in stableNameDir()), or an empty text.
QString stablePathFor(const QString &path);

// A program known to open new serial devices on its own ("ModemManager" probes each new ttyACM
// for a modem), when one runs; an empty text otherwise.
QString portProberRunning();

// One serial port as `vrt520 ports` lists it.
struct PortInfo
{
    QString com;        // COMn, or empty when no COM name maps to it
    QString path;       // the device path
    QString stablePath; // its name under /dev/serial/by-id, when it has one
    QString usbId;      // vendor:product in hexadecimal
    QString manufacturer;
    QString product;
    QString serialNumber;
    bool busy = false; // another program holds it
    // Other programs that have it open without holding it, as "pid 1234 (cat)": one of them
    // may read the instrument's replies before this program does.
    QStringList openElsewhere;
};

// Every port the scan would consider, in scan order. Opens nothing but to test whether it is
// held (a non-blocking lock, no byte written).
QList<PortInfo> listPorts();
// The USB vendor:product, manufacturer, product and serial number the system knows of a port.
void takeDeviceFields(PortInfo &port, const QSerialPortInfo &info);
// One line per port, fields separated by two spaces.
QString portListText(const QList<PortInfo> &ports);
