#include "windowplatform.h"

QByteArrayList sessionPlatforms()
{
    // Every Windows session has its desktop; DISPLAY, when set, is some other program's.
    return {"windows"};
}
