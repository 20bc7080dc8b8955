/*
 * Ends sending through Winsock's shutdown(), leaving the receiving direction open.
 */
#include "socketclose.h"

#include <winsock2.h>

namespace socketclose {
bool shutdownSending(qintptr descriptor)
{
    return ::shutdown(SOCKET(descriptor), SD_SEND) == 0;
}
} // namespace socketclose
