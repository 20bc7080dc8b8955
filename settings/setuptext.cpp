/*
 * Builds and checks the setup line that starts playback. The window turns its controls into words
 * with loopWord(), gapLevelWord() and triggerWord() and joins them with setupText(), while
 * problem() holds a list of words against the same word lists and limits. A change to those lists
 * or limits therefore reaches both the building and the checking.
 */
#include "setuptext.h"

#include "conversions.h"

namespace setup_words {
const QStringList &loopWords()
{
    static const QStringList words{QStringLiteral("loop_1"), QStringLiteral("loop_inf")};
    return words;
}

const QStringList &triggerWords()
{
    static const QStringList words{QStringLiteral("trig_auto"), QStringLiteral("trig_once"),
                                   QStringLiteral("trig_ext")};
    return words;
}

namespace {
QString numberProblem(const QString &what, const QString &word, int low, int high)
{
    qint32 v = 0;
    if (tryStrToInt(word, &v) && v >= low && v <= high)
        return QString();
    return QStringLiteral("setup %1 \"%2\" is not a whole number from %3 to %4")
        .arg(what, word)
        .arg(low)
        .arg(high);
}

QString wordProblem(const QString &what, const QString &word, const QStringList &known)
{
    if (known.contains(word))
        return QString();
    return QStringLiteral("setup %1 \"%2\" is none the instrument knows; it takes %3")
        .arg(what, word, known.join(QStringLiteral(" or ")));
}
} // namespace

QString problem(const QStringList &words)
{
    // A missing word reads as empty text, so a short list gives a message instead of an index past
    // the end.
    const auto at = [&words](int i) { return i < words.size() ? words.at(i) : QString(); };
    for (const QString &p :
         {numberProblem(QStringLiteral("size"), at(0), kMinSize, kMaxSize),
          wordProblem(QStringLiteral("loop"), at(1), loopWords()),
          numberProblem(QStringLiteral("gap level"), at(2), kMinGapLevel, kMaxGapLevel),
          wordProblem(QStringLiteral("trigger"), at(3), triggerWords()),
          words.size() > 4 ? wordProblem(QStringLiteral("last word"), at(4), {kRunWord})
                           : QString()}) {
        if (!p.isEmpty())
            return p;
    }
    return QString();
}
} // namespace setup_words

using namespace setup_words;

QString gapLevelWord(const QString &editText)
{
    const qint32 v = StrToInt(editText, QStringLiteral("Gap Level"));
    // 511 stays as typed, and 512 becomes "255".
    return (v < kMinGapLevel || v > kMaxGapLevel) ? QStringLiteral("255") : editText;
}

bool gapLevelRestarts(const QString &editText)
{
    // An edit that was just emptied is left alone, as StrToInt() would throw for it.
    if (editText.isEmpty())
        return false;
    const qint32 v = StrToInt(editText, QStringLiteral("Gap Level"));
    return v >= kMinGapLevel && v <= kMaxGapLevel;
}

QString loopWord(int loopIndex)
{
    // No selection, index -1, falls to the first word.
    return loopWords().at(loopIndex == 1 ? 1 : 0);
}

QString triggerWord(TriggerMode mode)
{
    // The mode's number is the index into the list, and None, 3, would lie past its end.
    return mode == TriggerMode::None ? QString() : triggerWords().at(int(mode));
}

QString setupText(const QString &size, const QString &loop, const QString &gap,
                  const QString &trigger)
{
    // An empty trigger leaves two blanks in a row before "run".
    return QStringLiteral("setup ") + size + QLatin1Char(' ') + loop + QLatin1Char(' ') + gap +
           QLatin1Char(' ') + trigger + QLatin1Char(' ') + kRunWord;
}
