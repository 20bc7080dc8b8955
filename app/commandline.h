#pragma once

#include <QString>
#include <QStringList>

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

// What the command line asks for.
struct ParsedCommandLine
{
    enum Action
    {
        Window,  // no command word: the window opens
        Command, // a command word: carried out without a window
        Help,
        Version,
        UsageError
    };
    Action action = Window;
    CommandOptions options;
    QStringList command; // the command word and every argument after it, unchanged
    QString error;       // for UsageError
};

// Options stand before the command word; from the command word on, every argument is the
// command's (the command refuses one that can only be an option, see looksLikeOption()).
ParsedCommandLine parseCommandLine(const QStringList &arguments);

QString usageText();
// The line that follows a usage error: the command word's own usage (the general one for
// none) and where the whole help is.
QString usageHint(const QString &commandWord);
// "vrt520: MESSAGE" on standard error, control characters shown.
void printError(const QString &message);
// A usage error: the message, then usageHint(commandWord); gives ExitUsage.
int usageError(const QString &message, const QString &commandWord);
// The candidates nearest to a mistyped word, at one or two slips (case aside), the nearest
// first in the candidates' order; none when nothing is that near.
QStringList nearestWords(const QString &word, const QStringList &candidates);

// " Did you mean --frequency?" for a single unknown option (as QCommandLineParser names it,
// without dashes) that lies near one of the option names; an empty text otherwise.
QString optionSuggestion(const QStringList &unknown, const QStringList &names);

// A word after the command word that can only be meant as an option: it begins with "-" and is
// no number ("-5", "-1e9" and "-.5" are numbers; "-q", "--port" and "-" are not).
bool looksLikeOption(const QString &word);

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null. A program started with
// them closed (<&- >&- 2>&-) would otherwise get the serial port as one of them, and its error
// messages would go to the instrument. Call it before anything opens a file.
void reopenClosedStandardDescriptors();

// For output that is the command's whole result (a listing, the version, the help): writes it
// to standard output and tells whether it got there (a full disk, a closed pipe). Prints the
// error on standard error when it did not.
bool writeResult(const QByteArray &text);
// "vrt520 0.2.0"
QString versionText();
QString programVersion();
// The desktop entry's name without ".desktop", also the AppStream id and the icon's name.
QString desktopId();
