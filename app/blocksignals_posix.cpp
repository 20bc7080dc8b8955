#include "blocksignals.h"

#include "sampleblock.h"

#include <csignal>
#include <unistd.h>

namespace {
volatile sig_atomic_t g_first = 0;
struct sigaction g_oldInt;
struct sigaction g_oldTerm;

// Only async-signal-safe calls from here on: no allocation, no stdio.
void put(char *&p, const char *text)
{
    while (*text)
        *p++ = *text++;
}

void putNumber(char *&p, long long n)
{
    char digits[24];
    int len = 0;
    if (n < 0)
        n = 0;
    do {
        digits[len++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len > 0)
        *p++ = digits[--len];
}

void onSignal(int sig)
{
    BlockInterrupt &interrupt = blockInterrupt();
    if (g_first == 0) {
        g_first = sig;
        interrupt.requested = true;
        return;
    }
    char text[256];
    char *p = text;
    // Outside a sample block (MicroPython code, a file transfer) nothing is left half-sent.
    if (interrupt.size.load() == 0) {
        put(p, "vrt520: interrupted again\n");
    } else {
        put(p, "vrt520: interrupted again: the instrument still waits for ");
        putNumber(p, interrupt.size.load() - interrupt.sent.load());
        put(p, " bytes of the sample block and takes what is sent next as samples\n");
    }
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, size_t(p - text));
    ::_exit(128 + sig);
}
} // namespace

BlockSignals::BlockSignals()
{
    blockInterrupt().requested = false;
    g_first = 0;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write waiting in poll() wakes up to see the request.
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, &g_oldInt);
    ::sigaction(SIGTERM, &action, &g_oldTerm);
}

BlockSignals::~BlockSignals()
{
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
    blockInterrupt().requested = false;
}

int BlockSignals::exitStatus() const
{
    return g_first == 0 ? 0 : 128 + g_first;
}
