// vrt520: one command from the command line, carried out without a window; without a command
// the window program is started in this process's place.
#include "commandline.h"
#include "commandrunner.h"
#include "consoletext.h"
#include "programplatform.h"
#include "serialcomponent.h"

#include <QCoreApplication>
#include <cstdio>

namespace {
// In command mode standard error carries the program's own errors only: a script may treat any
// text there as a failure, so Qt's notes about the desktop session are dropped.
void commandModeMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "vrt520: %s\n", qPrintable(message));
}

// Command mode builds no widget, font or platform plugin: a QCoreApplication, the serial
// component and the runner. It needs no display, whatever DISPLAY or WAYLAND_DISPLAY say.
int runCommand(int argc, char *argv[], const ParsedCommandLine &parsed)
{
    // A script reading only the first lines of the log (| head -1) must not end the program
    // between two writes to the instrument; a log line that cannot be written is dropped and
    // the exit status still tells how the instrument work went.
    ignoreClosedOutput();
    qInstallMessageHandler(commandModeMessages);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vrt520"));
    QCoreApplication::setApplicationVersion(programVersion());
    SerialComponent serial;
    CommandRunner runner(serial, parsed.command, parsed.options, [](const QString &text) {
        const QByteArray out = memoEntryText(text).toLocal8Bit() + '\n';
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
    });
    return runner.run();
}
} // namespace

int main(int argc, char *argv[])
{
    reopenClosedStandardDescriptors();
    connectCommandOutput();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    switch (parsed.action) {
    case ParsedCommandLine::Help:
        return writeResult(usageText().toLocal8Bit()) ? ExitOk : ExitFailed;
    case ParsedCommandLine::Version:
        return writeResult(versionText().toLocal8Bit() + '\n') ? ExitOk : ExitFailed;
    case ParsedCommandLine::UsageError:
        return usageError(parsed.error, parsed.command.value(0));
    case ParsedCommandLine::Command:
        return runCommand(argc, argv, parsed);
    case ParsedCommandLine::Window:
        break;
    }
    return startWindow(argv);
}
