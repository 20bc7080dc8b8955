#pragma once

#include <QString>
#include <QStringList>

// The setup words the instrument knows, as the window builds them: the command line accepts
// these and no others.
namespace setup_words {
// The sample count: the instrument's block holds 10,000 samples.
constexpr int kMinSize = 0;
constexpr int kMaxSize = 10000;
// The level the output holds between repeats, in the codes Scale_WFM produces.
constexpr int kMinGapLevel = 0;
constexpr int kMaxGapLevel = 511;
// In the order of Loop_ComboBox's items.
const QStringList &loopWords();
// In the order of TriggerMode.
const QStringList &triggerWords();
// The word that starts playback at the end of the setup line.
inline const QString kRunWord = QStringLiteral("run");

// Why the command line's setup words (size, loop, gap, trigger and an optional run word) are
// not ones the window would build, or an empty text.
QString problem(const QStringList &words);
} // namespace setup_words

// Word 4 of the setup command: the edit's own text when it is an integer from 0 to 511,
// "255" for any other integer. Throws HandlerError when the text is not an integer.
QString gapLevelWord(const QString &editText);
// Whether a gap edit text should restart playback: a non-empty integer within 0..511.
// Throws HandlerError for a non-empty text that is not an integer.
bool gapLevelRestarts(const QString &editText);

QString loopWord(int loopIndex);

enum class TriggerMode
{
    Auto,
    Once,
    External,
    None
};
QString triggerWord(TriggerMode mode);

// "setup <size> <loop> <gap> <trigger> run"
QString setupText(const QString &size, const QString &loop, const QString &gap,
                  const QString &trigger);
