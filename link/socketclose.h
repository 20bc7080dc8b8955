#pragma once

#include <QtGlobal>

// The one thing about a TCP connection that Qt does not offer: ending the sending direction
// alone, so that the server's own close after it can still be read (socketclose_posix.cpp,
// socketclose_win.cpp).
namespace socketclose {
// Ends sending on the connected socket `descriptor`; false when the system refused.
bool shutdownSending(qintptr descriptor);
} // namespace socketclose
