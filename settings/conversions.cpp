#include "conversions.h"

#include <algorithm>
#include <charconv>
#include <limits>

bool tryStrToInt(const QString &text, qint32 *value)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= n)
        return false;
    qint64 magnitude = 0;
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        magnitude = magnitude * 10 + (c.unicode() - '0');
        if (magnitude > qint64(std::numeric_limits<qint32>::max()) + 1)
            return false;
    }
    const qint64 v = negative ? -magnitude : magnitude;
    if (v > std::numeric_limits<qint32>::max())
        return false;
    if (value)
        *value = qint32(v);
    return true;
}

qint32 StrToInt(const QString &text)
{
    qint32 v = 0;
    if (!tryStrToInt(text, &v))
        throw HandlerError(QStringLiteral("EConvertError"),
                           QStringLiteral("\"%1\" is an invalid integer").arg(text));
    return v;
}

qint32 StrToInt(const QString &text, const QString &field)
{
    qint32 v = 0;
    if (!tryStrToInt(text, &v))
        throw HandlerError(QStringLiteral("EConvertError"),
                           QStringLiteral("\"%1\" is an invalid integer in %2").arg(text, field));
    return v;
}

namespace {
// The value of a decimal number that a double cannot hold: infinity for one too large, zero
// for one too small, with its sign. Its order of magnitude decides: the exponent, plus the
// place of the first significant digit against the point.
double outOfRangeValue(QByteArray digits)
{
    const bool negative = digits.startsWith('-');
    if (negative || digits.startsWith('+'))
        digits.remove(0, 1);
    qint64 exponent = 0;
    const qsizetype e = std::max(digits.indexOf('e'), digits.indexOf('E'));
    if (e >= 0) {
        const QByteArray text = digits.mid(e + 1);
        bool ok = false;
        exponent = text.toLongLong(&ok);
        if (!ok)
            exponent = text.startsWith('-') ? std::numeric_limits<qint32>::min()
                                            : std::numeric_limits<qint32>::max();
        digits.truncate(e);
    }
    qsizetype point = digits.indexOf('.');
    if (point < 0)
        point = digits.size();
    else
        digits.remove(point, 1);
    qsizetype first = 0;
    while (first < digits.size() && digits.at(first) == '0')
        ++first;
    const double magnitude =
        exponent + point - first > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}
} // namespace

bool tryStrToFloat(const QString &text, double *value)
{
    const QByteArray t = text.trimmed().toLatin1();
    if (t.isEmpty() || text.trimmed().size() != t.size())
        return false;
    // Only plain decimal notation: strtod would also take hexadecimal, "inf" and "nan".
    for (char c : t) {
        const bool ok =
            (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        if (!ok)
            return false;
    }
    // from_chars is locale-independent: the decimal separator is always '.'.
    const char *first = t.constData();
    const char *last = first + t.size();
    if (*first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+')
        ++first;
    double v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (end != last)
        return false;
    if (ec == std::errc::result_out_of_range) {
        // A number all the same, only too large or too small for a double ("1e309",
        // "1e-400"): it becomes infinity or zero, so that a range check refuses it as out of
        // range rather than taking it for a small value.
        v = outOfRangeValue(t);
    } else if (ec != std::errc()) {
        return false;
    }
    if (value)
        *value = v;
    return true;
}

double StrToFloat(const QString &text)
{
    double v = 0;
    if (!tryStrToFloat(text, &v))
        throw HandlerError(QStringLiteral("EConvertError"),
                           QStringLiteral("\"%1\" is an invalid float").arg(text));
    return v;
}
