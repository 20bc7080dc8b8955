#pragma once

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
