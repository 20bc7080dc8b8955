#pragma once

#include <QString>

// Exit status of a command run from the command line.
enum ExitCode
{
    ExitOk = 0,
    ExitFailed = 1,
    ExitUsage = 2
};

QString usageText();
