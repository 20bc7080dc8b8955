#include "setuptext.h"

#include "conversions.h"

QString gapLevelWord(const QString &editText)
{
    const qint32 v = StrToInt(editText, QStringLiteral("Gap Level"));
    return (v < 0 || v > 511) ? QStringLiteral("255") : editText;
}

bool gapLevelRestarts(const QString &editText)
{
    if (editText.isEmpty())
        return false;
    const qint32 v = StrToInt(editText, QStringLiteral("Gap Level"));
    return v >= 0 && v <= 511;
}

QString loopWord(int loopIndex)
{
    return loopIndex == 1 ? QStringLiteral("loop_inf") : QStringLiteral("loop_1");
}

QString triggerWord(TriggerMode mode)
{
    switch (mode) {
    case TriggerMode::Auto:
        return QStringLiteral("trig_auto");
    case TriggerMode::Once:
        return QStringLiteral("trig_once");
    case TriggerMode::External:
        return QStringLiteral("trig_ext");
    case TriggerMode::None:
        break;
    }
    return QString();
}

QString setupText(const QString &size, const QString &loop, const QString &gap,
                  const QString &trigger)
{
    return QStringLiteral("setup ") + size + QLatin1Char(' ') + loop + QLatin1Char(' ') + gap +
           QLatin1Char(' ') + trigger + QStringLiteral(" run");
}
