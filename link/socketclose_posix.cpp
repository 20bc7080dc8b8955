/*
 * Ends sending through POSIX shutdown(), leaving the receiving direction open.
 */
#include "socketclose.h"

#include <sys/socket.h>

namespace socketclose {
bool shutdownSending(qintptr descriptor)
{
    return ::shutdown(int(descriptor), SHUT_WR) == 0;
}
} // namespace socketclose
