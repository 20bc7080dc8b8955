// The port record as found on disk, and the port name it gives.
#include "networkname.h"
#include "portnames.h"
#include "portrecord.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString name = portNameFromRecord(bytes);
    if (name.size() > 255)
        std::abort();
    const QString path = resolvePortPath(name, QStringLiteral("/tmp/ports"));
    // A recorded name reaches only the port folder, a COM device, a path it spells out, or the
    // network port it names.
    if (!path.isEmpty() && !name.startsWith(QLatin1Char('/')) &&
        path != QStringLiteral("/tmp/ports/") + name && !(isNetworkPortName(name) && path == name))
        std::abort();
    const int n = comPortNumber(name);
    if (n < 0 || n > 255)
        std::abort();
    return 0;
}
