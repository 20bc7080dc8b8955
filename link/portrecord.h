#pragma once

#include <QString>

inline const QString kPortRecordName = QStringLiteral("vrt520_com_sn.lumivane");

bool portRecordExists();

// Writes "<serial number>\r\n<port name>\r\n" to the record in the current folder. The new
// record replaces the old one only once it is written whole. Throws HandlerError on failure.
void SavePortRecord(const QString &serialNumber, const QString &portName);

// The recorded port name, or an empty text without a record of exactly two lines.
// Throws HandlerError when the record exists but cannot be read.
QString LoadPortRecord();

// Writes the file to a temporary file beside it and renames that over it, so that a failure
// never leaves it empty or half-written. Throws HandlerError("EInOutError") on failure.
void writeFileAtomically(const QString &path, const QByteArray &contents);

// The reading rule on its own: line 2 of a record of exactly two lines, cut to 255.
QString portNameFromRecord(const QByteArray &contents);
