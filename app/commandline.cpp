/*
 * Turns the program's arguments into a ParsedCommandLine and writes the help, the error messages
 * and the results that go to standard output. parseCommandLine() has QCommandLineParser separate
 * options from the command, then makes its own checks in a fixed order and stops at the first that
 * fails. The command words it checks against, the help and the usage hints come from the same
 * table, so a new row there reaches them all. The one shared state is g_outputWasClosed:
 * reopenClosedStandardDescriptors() sets it and writeResult() reads it, so the descriptors have to
 * be dealt with before the first result is written.
 */
#include "commandline.h"

#include "commandlinewords.h"
#include "descriptors.h"
#include "words.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Remembers that a descriptor had to be replaced. Writing to the null device succeeds, so without
// this flag writeResult() would report a result as delivered that nobody can read.
bool g_outputWasClosed = false;

// Why an option's value is none, or an empty text.
QString valueProblem(const QString &option, const QString &what, const QString &value)
{
    // Covers both --port "" and --port=, which the parser accepts as values. It comes first
    // because there is no text to quote in the message.
    if (value.isEmpty())
        return QStringLiteral("%1 needs %2").arg(option, what);
    // The comparison is case-sensitive: "--port run" is refused, while "--port RUN" passes as a
    // port name.
    if (commandLineWords().contains(value))
        return QStringLiteral("%1 needs %2 before the command word; \"%3\" is a command word")
            .arg(option, what, value);
    // QCommandLineParser takes the next argument as the value even when it begins with a dash, so
    // "--port -q run" would otherwise look for a port named "-q".
    if (value.startsWith(QLatin1Char('-')))
        return QStringLiteral("%1 needs %2; \"%3\" is an option").arg(option, what, value);
    // An empty text means the value is usable; the callers test for that.
    return QString();
}
} // namespace

namespace {
// Edits that turn one word into the other: a letter put in, left out, changed, or two letters
// swapped.
int editDistance(const QString &a, const QString &b)
{
    // d[i][j] is the distance between the first i letters of a and the first j letters of b. The
    // extra row and column stand for the empty beginning, which also makes empty words work.
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    QList<QList<int>> d(n + 1, QList<int>(m + 1, 0));
    // Turning i letters into none takes i deletions; the next loop does the same for j insertions.
    for (qsizetype i = 0; i <= n; ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][j] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            // The three ways to get here: a letter left out, one put in, or one changed (free when
            // both are the same).
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two swapped neighbours count as one edit. For "prot" and "port", d[3][3] becomes
            // d[1][1] + 1 = 1 and the equal last letters keep it at 1; without this step it would
            // be 2, past the limit for a word of four letters.
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}
} // namespace

// best starts as the largest distance allowed and shrinks to the smallest one found, so a single
// pass is enough.
QStringList nearestWords(const QString &word, const QStringList &candidates)
{
    const QString lower = word.toLower();
    // One slip in a short word, two in a longer one; a single letter is too short to guess.
    int best = word.size() < 2 ? 0 : (word.size() <= 4 ? 1 : 2);
    QStringList nearest;
    for (const QString &c : candidates) {
        // Both sides are in lower case, so a word that differs only in case is at distance 0. That
        // is the one match a single letter can get: "Q" leads to "q".
        const int d = editDistance(lower, c.toLower());
        if (d > best || (d == 0 && word.size() < 2 && c != word && c.toLower() != lower))
            continue;
        // A nearer candidate drops the farther ones, an equally near one joins them. With
        // distances 2, 1 and 1 the first is cleared and the other two stay.
        if (d < best)
            nearest.clear();
        best = d;
        if (!nearest.contains(c))
            nearest.append(c);
    }
    return nearest;
}

QString optionSuggestion(const QStringList &unknown, const QStringList &names)
{
    // A slip of the keyboard ("--prot") is named with the option meant.
    if (unknown.size() != 1)
        return QString();
    // The names carry no dashes on either side; they are put back below, one for a single letter
    // and two for a longer name.
    QStringList meant = nearestWords(unknown.first(), names);
    for (QString &m : meant)
        m.prepend(m.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"));
    if (meant.isEmpty())
        return QString();
    return QStringLiteral(" Did you mean %1?").arg(meant.join(QStringLiteral(" or ")));
}

void printError(const QString &message)
{
    // Control characters from a file or a reply are shown, not let loose on the terminal; a
    // NUL would otherwise end the message where it stands.
    std::fprintf(stderr, "vrt520: %s\n", qPrintable(visibleText(message)));
}

int usageError(const QString &message, const QString &commandWord)
{
    printError(message);
    std::fprintf(stderr, "%s\n", qPrintable(usageHint(commandWord)));
    return ExitUsage;
}

QString usageHint(const QString &commandWord)
{
    // Null for an empty or unknown word, which then gets the general usage line.
    const CommandLineWord *row = findCommandLineWord(commandWord);
    const QString usage = row ? row->usage : QStringLiteral("[COMMAND [ARGUMENTS]]");
    return QStringLiteral("usage: vrt520 [OPTIONS] %1 (\"vrt520 --help\" tells more)").arg(usage);
}

bool looksLikeOption(const QString &word)
{
    if (!word.startsWith(QLatin1Char('-')))
        return false;
    // Drops the dash, and a point after it when something follows. "-.5" leaves "5" and "-1e9"
    // leaves "1e9", both numbers; "-." leaves "." and counts as an option. Only the first
    // character left is tested, so "-5x" passes as a number and the command has to refuse it.
    const QString rest = word.mid(word.size() > 2 && word.at(1) == QLatin1Char('.') ? 2 : 1);
    return rest.isEmpty() || !rest.at(0).isDigit();
}

void reopenClosedStandardDescriptors()
{
    // The flag is only set, never cleared, so a second call that finds nothing closed keeps what
    // the first one found.
    if (openNullOnClosedStandardDescriptors())
        g_outputWasClosed = true;
}

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // A command's own arguments go to it unchanged: "set_clock -1e9" must not read as options.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // The descriptions stay empty because the parser's own help is not used; usageText() holds the
    // text.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")}, QString());
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")}, QString());
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption sn(QStringLiteral("sn"), QString(), QStringLiteral("SERIAL"));
    const QList<QCommandLineOption> options{help, version, quiet, port, sn};
    parser.addOptions(options);

    ParsedCommandLine result;
    // parse() only reports a mistake, where process() would print it and end the program itself.
    if (!parser.parse(arguments)) {
        result.action = ParsedCommandLine::UsageError;
        result.error = parser.errorText();
        QStringList names;
        for (const QCommandLineOption &o : options)
            names += o.names();
        result.error += optionSuggestion(parser.unknownOptionNames(), names);
        return result;
    }
    // Help and then version win over the checks below: "--help --port run" still prints the help.
    if (parser.isSet(help)) {
        result.action = ParsedCommandLine::Help;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = ParsedCommandLine::Version;
        return result;
    }
    result.options.quiet = parser.isSet(quiet);
    // For an option given twice, value() returns the last one.
    result.options.port = parser.value(port);
    result.options.serialNumber = parser.value(sn);
    result.command = parser.positionalArguments();
    // Overwrites whatever action was set so far, so it also works after the action has become
    // Command.
    auto refuse = [&result](const QString &error) {
        result.action = ParsedCommandLine::UsageError;
        result.error = error;
        return result;
    };
    // An empty name would quietly fall back to the record, and a command word taken as the
    // name ("--port run") would leave the command to whatever word follows.
    if (parser.isSet(port)) {
        const QString problem = valueProblem(QStringLiteral("--port"),
                                             QStringLiteral("a port name"), result.options.port);
        if (!problem.isEmpty())
            return refuse(problem);
    }
    if (parser.isSet(sn)) {
        const QString problem = valueProblem(
            QStringLiteral("--sn"), QStringLiteral("a serial number"), result.options.serialNumber);
        if (!problem.isEmpty())
            return refuse(problem);
    }
    // Options that only a command can use are refused here instead of being dropped while the
    // window opens. With no options either, the action keeps its default, Window.
    if (result.command.isEmpty()) {
        if (parser.isSet(quiet) || parser.isSet(port) || parser.isSet(sn))
            return refuse(QStringLiteral("-q, --port and --sn go with a command word"));
        return result;
    }
    result.action = ParsedCommandLine::Command;
    // A serial number means something to init only: elsewhere it would be ignored, and the
    // command would go to the recorded instrument instead of the one named.
    if (parser.isSet(sn) && result.command.first() != QLatin1String("init"))
        return refuse(QStringLiteral("--sn needs a serial number and goes with init"));
    return result;
}

namespace {
// One line per command word, in the table's order; help that runs on starts under the first.
QString commandsHelp()
{
    // The usage is padded to 30 characters including its indent. One that is as long or longer,
    // such as setup's with 32, gets two spaces instead, so its help starts further right.
    constexpr int kColumn = 30;
    QString text;
    for (const CommandLineWord &w : commandLineTable()) {
        QString entry = QStringLiteral("  ") + w.usage;
        entry += entry.size() < kColumn ? QString(kColumn - entry.size(), QLatin1Char(' '))
                                        : QStringLiteral("  ");
        // Lines after the first are indented by 32, so the 61 characters that genHelp() allows end
        // at column 93.
        text += entry +
                QString(w.help).replace(QLatin1Char('\n'),
                                        QLatin1Char('\n') + QString(kColumn + 2, ' ')) +
                QLatin1Char('\n');
    }
    return text;
}
} // namespace

QString usageText()
{
    // The commands come from the table, but the options are written out here and have to be kept
    // in step with parseCommandLine() by hand.
    return QStringLiteral("usage: vrt520 [OPTIONS] [COMMAND [ARGUMENTS]]\n"
                          "Without a command the exerciser window opens. With one, the command is "
                          "carried out\n"
                          "on the port recorded by the last scan and the program ends.\n"
                          "\n"
                          "Commands:\n") +
           commandsHelp() +
           QStringLiteral(
               "\n"
               "Options (before the command word):\n"
               "  -q, --quiet                   print errors only, no log lines\n"
               "  --port NAME                   use this port (a COM name, a device path, or\n"
               "                                rfc2217://HOST:PORT or socket://HOST:PORT for one\n"
               "                                shared on the network) instead of the port record\n"
               "  --sn SERIAL                   init records only the instrument with this serial\n"
               "                                number\n"
               "  -h, --help                    print this help and end\n"
               "  -V, --version                 print the version and end\n"
               "\n"
               "The log goes to standard output, errors to standard error. The port record,\n"
               "vrt520_com_sn.lumivane, lives in the current working directory.\n"
               "\n"
               "Exit status: 0 done, 1 could not be done, 2 usage error, 130 interrupted.\n"
               "\n"
               "Environment:\n"
               "  VRT520_PORT_DIR               COMn names the entry COMn of this folder (usually "
               "a\n"
               "                                link to a tty) instead of /dev/ttyACM*, "
               "/dev/ttyUSB*,\n"
               "                                /dev/ttyS*\n"
               "  DISPLAY, WAYLAND_DISPLAY      the display of the window; commands need none\n"
               "  QT_QPA_PLATFORM               the window's Qt platform plugin\n");
}

QString programVersion()
{
    // The macro has to expand to a string literal, since QStringLiteral takes nothing else.
    return QStringLiteral(VRT520_VERSION);
}

QString versionText()
{
    return QStringLiteral("vrt520 ") + programVersion();
}

QString desktopId()
{
    return QStringLiteral(VRT520_DESKTOP_ID);
}

bool writeResult(const QByteArray &text)
{
    if (g_outputWasClosed) {
        std::fputs("vrt520: cannot write standard output: standard output is closed\n", stderr);
        return false;
    }
    // fwrite() may only fill the buffer, so a full disk can show up as late as fflush(). Both have
    // to succeed before the text counts as written.
    const bool written =
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size()) &&
        std::fflush(stdout) == 0;
    // errno still belongs to the failed call above; no other call may come between them.
    if (!written)
        std::fprintf(stderr, "vrt520: cannot write standard output: %s\n", std::strerror(errno));
    return written;
}
