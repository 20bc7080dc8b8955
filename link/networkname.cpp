/*
 * Recognises network port names and splits them into kind, host, port and open timeout. The prefix
 * tests look at the scheme alone, while the problem text and the parts both come from one parser,
 * so a name reported as usable is also one that splits fully.
 */
#include "networkname.h"

#include <QUrl>
#include <QUrlQuery>

namespace {
constexpr int kDefaultTimeoutMs = 3000;
constexpr double kLongestTimeoutS = 600;

QString scheme(const QString &name)
{
    // The end must lie past 0, so a name that starts with "://" has no scheme; lower case here is
    // what lets callers compare exactly.
    const qsizetype end = name.indexOf(QStringLiteral("://"));
    return end > 0 ? name.left(end).toLower() : QString();
}

// The problem, or empty with `out` filled.
QString parse(const QString &name, NetworkPortName &out)
{
    const QString kind = scheme(name);
    const QString form = kind + QStringLiteral("://HOST:PORT");
    if (kind != QLatin1String("rfc2217") && kind != QLatin1String("socket"))
        return QStringLiteral(
            "not a network port name (rfc2217://HOST:PORT or socket://HOST:PORT)");
    // Strict mode refuses malformed text instead of repairing it, and a port above 65535 already
    // makes the URL invalid here.
    const QUrl url(name, QUrl::StrictMode);
    if (!url.isValid())
        return QStringLiteral("%1 is no %2 (PORT from 1 to 65535)").arg(name, form);
    if (url.host().isEmpty())
        return QStringLiteral("no host in %1 (%2)").arg(name, form);
    if (!url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/")) ||
        url.hasFragment())
        return QStringLiteral("%1 holds more than %2").arg(name, form);
    // QUrl gives -1 for an absent port, so this catches both that and an explicit 0.
    if (url.port() <= 0)
        return QStringLiteral("no port number in %1 (%2, PORT from 1 to 65535)").arg(name, form);
    // From here `out` is written, so a bad query still leaves host and port filled beside the
    // problem.
    out.kind = kind == QLatin1String("rfc2217") ? NetworkPortName::Rfc2217 : NetworkPortName::Raw;
    out.host = url.host();
    out.port = quint16(url.port());
    out.timeoutMs = kDefaultTimeoutMs;
    if (url.hasQuery()) {
        const QUrlQuery query(url);
        const auto items = query.queryItems();
        for (const auto &[key, value] : items) {
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            if (key != QLatin1String("timeout"))
                return QStringLiteral("unknown setting \"%1\" in %2 (only timeout=SECONDS)")
                    .arg(key, name);
            // Written as !(seconds > 0) so that NaN, which fails every comparison, is refused too.
            if (!ok || !(seconds > 0) || seconds > kLongestTimeoutS)
                return QStringLiteral("timeout=%1 in %2 is no time in seconds (more than 0, at "
                                      "most %3)")
                    .arg(value, name)
                    .arg(kLongestTimeoutS);
            // 2.5 becomes 2500 ms; 0.0004 would truncate to 0 and is raised to 1. With timeout
            // given twice, the last one counts.
            out.timeoutMs = qMax(1, int(seconds * 1000));
        }
    }
    return QString();
}
} // namespace

bool isNetworkPortName(const QString &name)
{
    const QString kind = scheme(name);
    return kind == QLatin1String("rfc2217") || kind == QLatin1String("socket");
}

bool isNetworkPortName(const QString &name, NetworkPortName::Kind kind)
{
    return scheme(name) ==
           (kind == NetworkPortName::Rfc2217 ? QLatin1String("rfc2217") : QLatin1String("socket"));
}

QString networkPortNameProblem(const QString &name)
{
    NetworkPortName parts;
    return parse(name, parts);
}

NetworkPortName parseNetworkPortName(const QString &name)
{
    NetworkPortName parts;
    // The problem text is dropped: a name refused early returns the defaults, with an empty host
    // and port 0.
    parse(name, parts);
    return parts;
}
