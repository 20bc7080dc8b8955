#pragma once

#include <QByteArrayList>

// The Qt platforms that can show the window in this session, best first; empty when there is
// no display (windowplatform_posix.cpp, windowplatform_win.cpp).
QByteArrayList sessionPlatforms();
