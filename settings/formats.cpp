/*
 * Turns frequencies, clock settings and times into display text; each function stands alone and
 * keeps no state.
 */
#include "formats.h"

#include "clocksearch.h"

#include <QLocale>
#include <cmath>
#include <cstdio>

QString frequencyText(double hz)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6E", hz);
    QString s = QString::fromLatin1(buf);
    const qsizetype e = s.indexOf(QLatin1Char('E'));
    // Infinity and NaN print as INF and NAN, without an exponent, and go back as they are.
    if (e < 0 || e + 1 >= s.size())
        return s;
    const QChar sign = s.at(e + 1);
    QString digits = s.mid(e + 2);
    // One digit has to stay: E+09 becomes E+9, and E+00 becomes E+0.
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    return s.left(e + 1) + sign + digits;
}

QString frequencyUnitText(double hz)
{
    static const char *const units[] = {"Hz", "kHz", "MHz", "GHz"};
    int u = 0;
    double v = hz;
    // 1500000000 is divided three times and gives 1.5 GHz; larger values stay in GHz.
    while (u < 3 && std::abs(v) >= 1000) {
        v /= 1000;
        ++u;
    }
    return QString::number(v, 'g', 10) + QLatin1Char(' ') + QLatin1String(units[u]);
}

QString settingsText(const ClockState &state)
{
    return QStringLiteral("D=%1, N=%2, F=%3, M=%4")
        .arg(state.D)
        .arg(state.N)
        .arg(state.F)
        .arg(state.M);
}

QString millisecondsText3(double ms)
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(ms, 'f', 3);
}

QString millisecondsText0(double ms)
{
    return QString::number(std::llround(ms));
}
