#pragma once

#include "commandline.h"
#include "commandlinewords.h"
#include "commandsender.h"
#include "instrumentsession.h"
#include "rawrepl.h"
#include "stopwatch.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class SerialComponent;

// Command mode: one command from the command line, carried out on the recorded port, without
// a window. Log lines go to the sink (none with the quiet option), errors to standard error.
class CommandRunner
{
public:
    using LogSink = std::function<void(const QString &text)>;

    // arguments: the command word and what follows it.
    CommandRunner(SerialComponent &serial, QStringList arguments, CommandOptions options,
                  LogSink log);
    ~CommandRunner();
    CommandRunner(const CommandRunner &) = delete;
    CommandRunner &operator=(const CommandRunner &) = delete;

    // Carries out the command and releases the port; returns the exit status.
    int run();

    // Sleeps of the command's waits; tests and benchmarks may count them.
    std::function<void(int ms)> sleep;

    // Whether the command line has steps for this word.
    static bool handles(const QString &word);

private:
    // The steps of the command line's words, which its table names.
    friend const QList<CommandLineWord> &commandLineTable();
    int initCommand();
    int setClockCommand();
    int setupCommand();
    int loadWfmCommand();
    int loadWfm3Command();
    int wordCommand();
    int portsCommand();
    int genCommand();
    int execCommand();
    int fsCommand();
    // Opens the port the command names (or the record) for a MicroPython word, with the raw
    // REPL on it that asks for the instrument expected; says why not.
    bool openForMicroPython(std::optional<RawRepl> &repl);
    int CommandMode();
    // Argument i of the command line, counted from the command word as 1; empty past the end.
    QString argument(int i) const;
    // The exit status of a command SendCommand carried: a failure says where it did not go.
    int sent(bool ok);
    bool scanFromCommandLine();
    bool sendFromCommandLine(const QString &commandLine);
    // Opens the port and says why `what` must not go there (the instrument is not at its
    // command loop, or not the one expected); false when it may go, or when the port does not
    // open (the send then says why).
    bool heldBack(const QString &what);
    // A log line of command mode: to the sink, unless the quiet option is given.
    void print(const QString &text);
    bool commandFailed(const QString &message);
    // Says why and gives true when the command has no port to go to: no record, a name that
    // maps to no device, or one of the system's own terminals.
    bool portUnusable();
    // "COM1 (/dev/ttyACM0)": the port as the operator names it and the device behind it.
    QString portInWords() const;
    // "<what> did not reach the instrument on <port>: <why>"
    QString notReached(const QString &what) const;

    SerialComponent *Serial;
    InstrumentSession m_session;
    QStringList m_arguments;
    CommandOptions m_options;
    LogSink m_log;
    Stopwatch m_stopwatch;
    QStringList m_scanFailure;
    QMetaObject::Connection m_writeIncomplete;
};
