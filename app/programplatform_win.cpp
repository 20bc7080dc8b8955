#include "programplatform.h"

#include "commandline.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

namespace {
bool handleUsable(DWORD which)
{
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// One argument as CommandLineToArgvW reads it back: quoted when it holds a blank or a quote,
// with the backslashes before a quote doubled.
std::wstring quoted(const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

std::wstring programFolder()
{
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
        if (n == 0)
            return {};
        if (n < self.size()) {
            self.resize(n);
            break;
        }
        self.resize(self.size() * 2);
    }
    return self.substr(0, self.find_last_of(L"\\/") + 1);
}
} // namespace

void connectCommandOutput()
{
    // vrt520.exe is built as a window program, so that a double click opens no console. Run
    // from cmd or PowerShell it has no console of its own: it writes to its caller's, unless
    // its output goes to a file or a pipe already.
    const bool outUsable = handleUsable(STD_OUTPUT_HANDLE);
    const bool errUsable = handleUsable(STD_ERROR_HANDLE);
    if ((!outUsable || !errUsable) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!outUsable)
            std::freopen("CONOUT$", "w", stdout);
        if (!errUsable)
            std::freopen("CONOUT$", "w", stderr);
    }
    // The log and the listings are the same bytes as on Linux: the console ends a line at
    // "\n" by itself, and scripts compare the output across systems.
    // A double-clicked window program has no standard streams at all (descriptor -2), and the
    // C runtime may end the program on a call with an invalid descriptor.
    for (FILE *stream : {stdout, stderr}) {
        if (_fileno(stream) >= 0)
            _setmode(_fileno(stream), _O_BINARY);
    }
}

void ignoreClosedOutput()
{
    // Windows has no SIGPIPE: a write to a closed pipe fails and the program goes on.
}

int startWindow(char *[])
{
    const std::wstring program = programFolder() + L"vrt520-window.exe";
    if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fputs("vrt520: the window program vrt520-window.exe is not installed beside "
                   "vrt520.exe.\n",
                   stderr);
        return ExitFailed;
    }
    std::wstring commandLine = quoted(program);
    int argc = 0;
    if (LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i)
            commandLine += L" " + quoted(argv[i]);
        LocalFree(argv);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        std::fprintf(stderr, "vrt520: cannot start vrt520-window.exe (Windows error %lu)\n",
                     GetLastError());
        return ExitFailed;
    }
    CloseHandle(process.hThread);
    // As the exec on Linux: this program ends when the window does, with its status.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = ExitFailed;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return int(status);
}
