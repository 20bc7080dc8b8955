/*
 * Reads the session's display variables, with Wayland ahead of X11; an empty variable counts as
 * unset.
 */
#include "windowplatform.h"

#include <QtGlobal>

QByteArrayList sessionPlatforms()
{
    QByteArrayList platforms;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        platforms << "wayland";
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms << "xcb";
    return platforms;
}
