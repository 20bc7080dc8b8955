#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct ClockState;
struct CommandContext;

// One command word: what the command sender does with it and what the command line accepts.
// Adding a word is one row here plus, where its wire text is new, the function that builds it.
struct CommandWord
{
    // How the sender logs the words after "Command = ": not at all, "words(i) = " or
    // "words[i] = ", for the first `loggedWords` of them.
    enum class WordLog
    {
        None,
        Parentheses,
        Brackets,
    };
    // How the sender turns the split command line into the bytes for the port: checks and
    // log lines come first; the returned function makes the bytes once the port is open (an
    // error there is a port error, dropped like one). An empty function (after logging why)
    // sends nothing. Null for a word the sender does not know.
    using Wire = std::function<QByteArray()>;
    using Build = Wire (*)(CommandContext &ctx, const QStringList &words);

    QString word = {};

    // The command sender.
    Build build = nullptr;
    WordLog wordLog = WordLog::None;
    int loggedWords = 0;
    bool logsWireText = false;     // the wire text itself is a log line (set_clock)
    bool drainsInputFirst = false; // what waits unread is dropped before the write
    bool readsReply = false;       // "write_ser = ", 50 ms, the reply, once more after 50 ms
    int waitAfterMs = 0;           // a wait after the write
    bool closesUnlessKept = false; // closes the port unless KeepPortOpen

    // The command line: `vrt520 WORD ARGS...`.
    bool onCommandLine = false;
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
    // Where the command line's word does something other than the sender's word of the same
    // name.
    QString differs = {};
};

// Every word, in the order --help lists them and the sender compares them.
const QList<CommandWord> &commandWords();
// The row of a word (compared case-sensitively), or null.
const CommandWord *findCommandWord(const QString &word);
// The words of the command line, in --help's order.
QStringList commandLineWords();
