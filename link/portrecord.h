#pragma once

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

// The serial-number line of a record made from an instrument's reply: its first non-blank
// line, without control characters, cut to 255.
QString recordSerialNumber(const QString &reply);

// The serial number line of a usable record, or an empty text.
QString recordedSerialNumber();

// The reading rule on its own: line 2 of a record of exactly two lines, cut to 255.
QString portNameFromRecord(const QByteArray &contents);
