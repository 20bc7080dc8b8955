#include "descriptors.h"

// Serial ports are opened as system handles here, never as C runtime descriptors, so a closed
// standard descriptor cannot end up being the port.
bool openNullOnClosedStandardDescriptors()
{
    return false;
}

// Here the write itself tells why it failed.
QString descriptorWriteProblem(int)
{
    return QString();
}

// Windows has no /dev/fd to find the program's own descriptors by, and its pipes live outside
// the file system: a named output file is always replaced.
OutputInPlace outputInPlace(const QString &)
{
    return {};
}

// outputInPlace() names no stream here.
int openStreamForOutput(const QString &, QString *why)
{
    *why = QStringLiteral("not a file");
    return -1;
}

void closeStreamForOutput(int) {}
