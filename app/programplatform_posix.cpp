/*
 * Starts the window program in place of this process. startWindow looks for the executable
 * relative to this program's own, then replaces the process image, so on success nothing after
 * that call runs.
 */
#include "programplatform.h"

#include "commandline.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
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
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    std::string dir(self, size_t(n));
    // Keeps the trailing slash: /opt/bin/vrt520 becomes /opt/bin/, ready for a name to be
    // appended.
    dir.erase(dir.rfind('/') + 1);
    for (const std::string &candidate :
         {dir + "vrt520-window", dir + VRT520_WINDOW_FROM_BIN "/vrt520-window"}) {
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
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
    ::execv(program.c_str(), argv);
    // Reached only when execv failed, with errno saying why.
    std::fprintf(stderr, "vrt520: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return ExitFailed;
}
