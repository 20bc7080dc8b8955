#pragma once

#include <QByteArray>
#include <QString>

// Where a command's -o FILE puts its output. A name for one of the program's own open
// descriptors (/dev/stdout, /dev/fd/3, a file the shell opened as its standard output) or for a
// FIFO or a character device is written into as the stream it is, at its current place; any
// other name gets a file that replaces the old one only once it is written whole.

// The descriptor the path names by its form alone (/dev/stdout, /dev/stderr, /dev/stdin,
// /dev/fd/N, /proc/self/fd/N), or -1.
int descriptorNamed(const QString &path);

// Writes the bytes there and tells whether they got there; says why not on standard error
// (also for a folder or another name that is no file to write into).
bool writeOutputFile(const QString &path, const QByteArray &contents);
