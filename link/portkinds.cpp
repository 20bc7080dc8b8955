/*
 * Sorts port names into kinds and gives each kind one table entry of function pointers for its
 * path, its error wording, its scan rules and its device. portKindOf() tries the entries in table
 * order, and the first whose claims() accepts the name wins. The table is constant, so the entries
 * share no state that changes.
 */
#include "portkinds.h"

#include "localport.h"
#include "networkname.h"
#include "networkport.h"
#include "portlist.h"
#include "portnames.h"

#include <array>

namespace {

QString localPath(const QString &name, const QString &portDir)
{
    // Zero means the name is no COMn: COM1 gives 1 and goes to comPortPath(), while COM300 gives 0
    // and goes to otherPortPath().
    const int n = comPortNumber(name);
    return n ? comPortPath(n, portDir) : otherPortPath(name);
}

QString localProblem(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("an empty port name");
    if (trimmed != name && !resolvePortPath(trimmed).isEmpty())
        return QStringLiteral("blanks around the port name %1").arg(trimmed);
    // com1 becomes COM1, number 1, and gets this hint; com300 gives 0 even in capitals and falls
    // through to the last message.
    if (trimmed.startsWith(QLatin1String("com"), Qt::CaseInsensitive) &&
        comPortNumber(trimmed.toUpper()) != 0 && trimmed != trimmed.toUpper())
        return QStringLiteral("port names are written in capitals, %1").arg(trimmed.toUpper());
    if (comPortNumber(trimmed) != 0)
        return QStringLiteral("no device stands for %1 here (%2)").arg(trimmed, portPlaces());
    return QStringLiteral("no port name: COM1 to COM255, a device path beginning with /, or "
                          "rfc2217://HOST:PORT or socket://HOST:PORT");
}

QString networkPath(const QString &name, const QString &)
{
    // A port shared on the network is opened by its name.
    return networkPortNameProblem(name).isEmpty() ? name : QString();
}

bool networkMayBeBack(const QString &path, PortDevice &device)
{
    // The cast is unchecked: `device` must come from this entry's makeDevice, which builds a
    // NetworkPort.
    return static_cast<NetworkPort &>(device).connectAhead(path);
}

template <NetworkPortName::Kind kind> bool claimsNetwork(const QString &name)
{
    return isNetworkPortName(name, kind);
}

template <class Device> PortDevice *make(QObject *parent)
{
    return new Device(parent);
}

// The network kinds differ only in what their name begins with; the device tells them apart
// again by the name at its open.
template <PortKind::Id id, NetworkPortName::Kind kind> constexpr PortKind networkKind()
{
    return {.id = id,
            .claims = &claimsNetwork<kind>,
            .path = &networkPath,
            .problem = &networkPortNameProblem,
            .askedWhenRecorded = true,
            .scannable = [](const QString &, const QString &) { return true; },
            .followsDevice = [](const QString &) { return false; },
            .mayBeBack = &networkMayBeBack,
            .makeDevice = &make<NetworkPort>};
}

// An entry placed after Local would never be chosen by portKindOf(). The order differs from the Id
// values (Local is 0 there), so an Id can't serve as an index here. An Id added without an entry
// would leave one full of null pointers at the end.
constexpr std::array<PortKind, PortKind::Count> kKinds = {
    networkKind<PortKind::Rfc2217, NetworkPortName::Rfc2217>(),
    networkKind<PortKind::RawTcp, NetworkPortName::Raw>(),
    PortKind{.id = PortKind::Local,
             .claims = [](const QString &) { return true; },
             .path = &localPath,
             .problem = &localProblem,
             .askedWhenRecorded = false,
             .scannable =
                 [](const QString &name, const QString &sysRoot) {
                     return isScannablePort(resolvePortPath(name), sysRoot);
                 },
             .followsDevice = &isDevicePathName,
             .mayBeBack = [](const QString &path, PortDevice &) { return portPresent(path); },
             .makeDevice = &make<LocalPort>},
};

} // namespace

std::span<const PortKind> portKinds()
{
    return kKinds;
}

const PortKind &portKindOf(const QString &name)
{
    for (const PortKind &kind : kKinds) {
        if (kind.claims(name))
            return kind;
    }
    // No name gets this far while the last entry claims them all.
    return kKinds.back();
}

bool isDevicePathName(const QString &name)
{
    return name.startsWith(QLatin1Char('/'));
}
