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

// An output named before the work that fills it: open() finds at once what would fail or wait
// (a FIFO nobody reads, a descriptor open for reading only), before a port is opened or a
// transfer begins; write() puts the bytes there once they are all known.
class OutputFile
{
public:
    explicit OutputFile(QString path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Says why not on standard error.
    bool open();
    // Tells whether the bytes got there; says why not on standard error (also for a folder or
    // another name that is no file to write into).
    bool write(const QByteArray &contents);

private:
    QString m_path;
    int m_fd = -1;        // where the bytes go as a stream; -1: a file written whole
    bool m_ownFd = false; // opened here, closed here
};

// OutputFile's open() and write() in one.
bool writeOutputFile(const QString &path, const QByteArray &contents);
