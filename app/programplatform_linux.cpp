#include "programplatform.h"

#include "commandline.h"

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

void connectCommandOutput() {}

void ignoreClosedOutput()
{
    std::signal(SIGPIPE, SIG_IGN);
}

namespace {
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
} // namespace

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
