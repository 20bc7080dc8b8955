#pragma once

#include <QString>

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
