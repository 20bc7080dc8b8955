#pragma once

#include <QString>

#include <span>

class PortDevice;
class QObject;

// The kinds of port the instrument is reached through, one entry each in portKinds(): a serial
// device of this computer and the two ways a server shares one on the network. Everything that
// asks what a port name means asks the entry of its kind.
struct PortKind
{
    enum Id
    {
        Local,
        Rfc2217,
        RawTcp,
        Count
    };
    Id id;
    // Whether `name` is of this kind.
    bool (*claims)(const QString &name);
    // The path opened for a name of this kind, COMn looked for in `portDir`; empty when it names
    // no device.
    QString (*path)(const QString &name, const QString &portDir);
    // Why a name of this kind names no port, in words for the operator; empty when it does.
    QString (*problem)(const QString &name);
    // Whether the scan asks a recorded name of this kind before COM1..COM255: such a port is
    // reached only by the name it was recorded under.
    bool askedWhenRecorded;
    // Whether the scan may open the port a name of this kind stands for and write to it
    // (`sysRoot` as sysfsRoot() gives it).
    bool (*scannable)(const QString &name, const QString &sysRoot);
    // Whether a recorded name of this kind stays with its device wherever it comes back after a
    // loss (a stable USB name), so that the replug watch waits for that name.
    bool (*followsDevice)(const QString &name);
    // Whether the port at `path` may be back after a loss, asked through `device` (one this
    // entry made). Never waits.
    bool (*mayBeBack)(const QString &path, PortDevice &device);
    // A device that opens ports of this kind.
    PortDevice *(*makeDevice)(QObject *parent);
};

// Every kind, the local one last: it takes each name no other kind claims.
std::span<const PortKind> portKinds();
// The kind of `name` (a port name or the path it resolves to).
const PortKind &portKindOf(const QString &name);

// Whether `name` spells out a device path of this computer rather than a COM name.
bool isDevicePathName(const QString &name);
