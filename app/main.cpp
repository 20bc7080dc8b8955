// vrt520: one command from the command line, carried out without a window; without a command
// the window program is started in this process's place.
#include "commandline.h"
#include "commandrunner.h"
#include "consoletext.h"
#include "serialcomponent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
    std::signal(SIGPIPE, SIG_IGN);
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

// The window program lies beside this one in the build folder, and in its own folder under
// libexec once installed.
std::string windowProgram()
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    std::string dir(self, size_t(n));
    dir.erase(dir.rfind('/') + 1);
    for (const std::string &candidate :
         {dir + "vrt520-window", dir + VRT520_WINDOW_FROM_BIN "/vrt520-window"}) {
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Qt wants a private folder for the session's runtime files and warns on standard error, where
// a script sees a failure, when XDG_RUNTIME_DIR is unset or not private (a su shell, a cron
// job, a container). The window then gets the folder Qt itself would fall back to, made
// private, and the user's own XDG_RUNTIME_DIR is left as it was.
void provideRuntimeDir()
{
    auto isPrivate = [](const QByteArray &dir) {
        struct stat st
        {
        };
        return !dir.isEmpty() && ::lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
               st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
    };
    if (isPrivate(qgetenv("XDG_RUNTIME_DIR")))
        return;
    const passwd *user = ::getpwuid(::geteuid());
    if (!user)
        return;
    const QByteArray fallback =
        QFile::encodeName(QDir::tempPath()) + "/runtime-" + QByteArray(user->pw_name);
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST)
        return;
    // Only a folder of this user's may be made private; another's is left alone.
    struct stat st
    {
    };
    if (::lstat(fallback.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        ::chmod(fallback.constData(), 0700);
    if (isPrivate(fallback))
        ::setenv("XDG_RUNTIME_DIR", fallback.constData(), 1);
}

int startWindow(char *argv[])
{
    const std::string program = windowProgram();
    if (program.empty()) {
        std::fputs("vrt520: the window program vrt520-window is not installed beside vrt520.\n",
                   stderr);
        return ExitFailed;
    }
    provideRuntimeDir();
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "vrt520: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return ExitFailed;
}
} // namespace

int main(int argc, char *argv[])
{
    reopenClosedStandardDescriptors();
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
        std::fprintf(stderr, "vrt520: %s\n", qPrintable(parsed.error));
        std::fputs(usageText().toLocal8Bit().constData(), stderr);
        return ExitUsage;
    case ParsedCommandLine::Command:
        return runCommand(argc, argv, parsed);
    case ParsedCommandLine::Window:
        break;
    }
    return startWindow(argv);
}
