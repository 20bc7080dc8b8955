#pragma once

#include <QString>
#include <QStringList>

// Splits a command line at every single space: empty words are kept, and there is always at
// least one word.
QStringList splitWords(const QString &commandLine);
// Word i, or the empty text beyond the last word.
QString wordAt(const QStringList &words, int i);

// Sample text of the load_wfm command: uppercase hexadecimal of the 32-bit two's-complement
// value, at least 3 digits.
QByteArray hexSample(qint32 value);

// Throws HandlerError naming the word when it holds a space or a control character: such a
// word would shift the words of its command line or add lines for the instrument's
// interpreter to run. `what` says where the word came from ("setup word", "gap level").
void requireSingleWord(const QString &what, const QString &word);
// The text with every control character written as \xNN, for messages.
QString visibleText(const QString &text);
