#pragma once

#include <QSaveFile>
#include <QString>

inline const QString kPortRecordName = QStringLiteral("vrt520_com_sn.lumivane");

bool portRecordExists();
// Whether a path names the port record, or a file under the record's name elsewhere, which a
// run from that folder would read as one.
bool isPortRecordPath(const QString &path);

// Writes "<serial number>\r\n<port name>\r\n" to the record in the current folder. The new
// record replaces the old one only once it is written whole. Throws HandlerError on failure,
// and before anything is written for a port name of more than 255 characters.
void SavePortRecord(const QString &serialNumber, const QString &portName);

// The recorded port name, or an empty text without a record of exactly two lines.
// Throws HandlerError when the record exists but cannot be read.
QString LoadPortRecord();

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

// The serial-number line of a record made from an instrument's reply: its first non-blank
// line, without control characters, cut to 255.
QString recordSerialNumber(const QString &reply);

// Throws HandlerError naming the file when it exists and is no regular file (a FIFO, a
// device, a folder), so that nothing blocks or reads without end.
void requireRegularFile(const QString &path, const QString &what);

// The serial number line of a usable record, or an empty text.
QString recordedSerialNumber();

// The reading rule on its own: line 2 of a record of exactly two lines, cut to 255.
QString portNameFromRecord(const QByteArray &contents);
