#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct ClockState;
struct CommandContext;

// One word of the command sender: how it logs the word, builds its wire text, waits and reads.
// Adding a word is one row here plus, where its wire text is new, the function that builds it;
// what the command line accepts is its own table, in app/commandlinewords.h.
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
    // sends nothing.
    using Wire = std::function<QByteArray()>;
    using Build = Wire (*)(CommandContext &ctx, const QStringList &words);

    QString word = {};
    Build build = nullptr;
    WordLog wordLog = WordLog::None;
    int loggedWords = 0;
    bool logsWireText = false;     // the wire text itself is a log line (set_clock)
    bool drainsInputFirst = false; // what waits unread is dropped before the write
    bool readsReply = false;       // "write_ser = ", 50 ms, the reply, once more after 50 ms
    int waitAfterMs = 0;           // a wait after the write
    bool closesUnlessKept = false; // closes the port unless KeepPortOpen
};

// Every word the sender knows.
const QList<CommandWord> &commandWords();
// The row of a word (compared case-sensitively), or null.
const CommandWord *findCommandWord(const QString &word);
