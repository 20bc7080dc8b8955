#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Writes the file to a temporary file beside it and renames that over it, so that a failure
// never leaves it empty or half-written. Throws HandlerError("EInOutError") on failure.
void writeFileAtomically(const QString &path, const QByteArray &contents);

// The same in pieces, for a file too large to build in memory first. Every failed write,
// flush or sync throws HandlerError("EInOutError"); the old file then stays as it was.
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter(const QString &path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;
    void write(const QByteArray &bytes);
    void commit();

private:
    [[noreturn]] void fail();
    QString m_path;
    QSaveFile m_file;
};

// Throws HandlerError naming the file when it exists and is no regular file (a FIFO, a
// device, a folder), so that nothing blocks or reads without end.
void requireRegularFile(const QString &path, const QString &what);
