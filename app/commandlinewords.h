#pragma once

#include "generator.h"

#include <QList>
#include <QString>
#include <QStringList>

class CommandRunner;

// One word of the command line, `vrt520 WORD ARGS...`: what it accepts, how --help shows it
// and the steps command mode takes for it. What the command sender does with a word of the
// same name is that word's row in commandwords.h.
struct CommandLineWord
{
    // The word's steps, after the common checks and log lines; each gives the exit status.
    using Handler = int (CommandRunner::*)();

    QString word = {};
    Handler handler = nullptr;
    int minArgs = 0;
    int maxArgs = 0;
    // The usage error for a count of arguments outside minArgs..maxArgs; where it is empty,
    // arguments past maxArgs are ignored and missing ones read as empty.
    QString countRefusal = {};
    // Command mode logs "ParamCount = n" before it checks the count.
    bool logsParamCount = false;
    // Words after it that begin with "-" are its own options, not options put after the
    // command word by mistake.
    bool ownOptions = false;
    // Command mode logs its common lines ("COMMAND MODE", "ParamStr(i) = "); a word whose
    // result is standard output itself logs nothing.
    bool logsCommandMode = true;
    QString usage = {}; // the word and its arguments, as --help shows them
    QString help = {};  // what it does, for --help
    // Where the word does something other than the instrument's or the sender's word of the
    // same name.
    QString differs = {};
};

// Every word of the command line, in the order --help lists them.
const QList<CommandLineWord> &commandLineTable();
// The row of a word (compared case-sensitively), or null.
const CommandLineWord *findCommandLineWord(const QString &word);
// The words alone, in --help's order.
QStringList commandLineWords();

// One option of `vrt520 gen`, after the shape. The parser, the suggestion for a mistyped
// option and --help are made from these rows; tests/tst_words.cpp checks the bash completion
// and the manual page against them.
struct GenOption
{
    enum class Value
    {
        Flag,
        Number,
        Whole,
        Text,
    };

    // Without its dashes: one for a single letter ("-o"), two for a longer name.
    QString name = {};
    Value value = Value::Flag;
    // The value as --help and the manual page name it ("N", "9|12|16"); empty for a flag.
    QString valueName = {};
    // A whole number's range: what reads as one, before the generator's own checks.
    qint64 low = 0;
    qint64 high = 0;
    // Where the value goes, for an option that sets one of the generator's parameters and
    // nothing else; null for the options gen's own steps read: the shape's formula, the range
    // and unit the defaults follow, the block's size and clock that --frequency may choose,
    // the output.
    void (*set)(generator::Params &params, double value) = nullptr;
    // The option just before this one, which it cannot go with; --help shows the two as
    // alternatives.
    QString alternativeTo = {};
};

// gen's options in the order --help lists them.
const QList<GenOption> &genOptions();
// The row of an option by its name without dashes, or null.
const GenOption *findGenOption(const QString &name);
// The option as typed: "--samples", "-o".
QString genOptionWord(const QString &name);
