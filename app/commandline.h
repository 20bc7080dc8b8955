#pragma once

#include <QString>

// Exit status of a command run from the command line.
enum ExitCode
{
    ExitOk = 0,
    ExitFailed = 1,
    ExitUsage = 2
};

// Options of command mode, given before the command word.
struct CommandOptions
{
    QString port;         // --port: this port instead of the recorded one
    QString serialNumber; // --sn: init records only the instrument with this serial number
    bool quiet = false;   // -q: errors only, no log lines
};

QString usageText();
