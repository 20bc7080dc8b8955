#pragma once

#include <QString>

// What command mode needs of the system's file descriptors: descriptors_posix.cpp,
// descriptors_win.cpp.

// Opens each of descriptors 0, 1 and 2 that is closed on the null device; tells whether
// standard output was one of them.
bool openNullOnClosedStandardDescriptors();

// Why descriptor `fd` takes no output, in words for the operator; empty when it may, or when
// the system cannot tell before the write.
QString descriptorWriteProblem(int fd);

// How an existing file named for output is to be written in its place rather than replaced.
struct OutputInPlace
{
    int descriptor = -1; // the program's open descriptor that is this very file, or -1
    bool stream = false; // a FIFO or a character device, written as it comes
};
OutputInPlace outputInPlace(const QString &path);

// Opens the FIFO or character device at `path` for writing without waiting on the open: a
// FIFO that nobody reads within a second is refused (a plain open would wait until someone
// does, for ever). -1, with `why` in words, when it cannot be opened.
int openStreamForOutput(const QString &path, QString *why);
void closeStreamForOutput(int fd);
