#include "blocksignals.h"

#include "sampleblock.h"

#include <cstdio>
#include <windows.h>

namespace {
volatile LONG g_first = 0;

// Runs on a thread of its own that the console starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    BlockInterrupt &interrupt = blockInterrupt();
    const LONG code = event == CTRL_C_EVENT ? 130 : 131;
    if (InterlockedCompareExchange(&g_first, code, 0) == 0) {
        interrupt.requested = true;
        return TRUE;
    }
    // Outside a sample block (MicroPython code, a file transfer) nothing is left half-sent.
    if (interrupt.size.load() == 0)
        std::fprintf(stderr, "vrt520: interrupted again\n");
    else
        std::fprintf(stderr,
                     "vrt520: interrupted again: the instrument still waits for %lld bytes of "
                     "the sample block and takes what is sent next as samples\n",
                     static_cast<long long>(interrupt.size.load() - interrupt.sent.load()));
    std::fflush(stderr);
    ExitProcess(UINT(code));
    return TRUE;
}
} // namespace

BlockSignals::BlockSignals()
{
    blockInterrupt().requested = false;
    g_first = 0;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

BlockSignals::~BlockSignals()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    blockInterrupt().requested = false;
}

int BlockSignals::exitStatus() const
{
    return int(g_first);
}
