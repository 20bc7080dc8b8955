#pragma once

#include <QString>

// The device path opened for a port name. "COM1".."COM255" map to a device through
// VRT520_PORT_DIR (the entry named COMn in that folder) or, without it, to USB CDC, USB
// serial and on-board ports in that order; a name beginning with "/" is a path; a port shared
// on the network (rfc2217://HOST:PORT, socket://HOST:PORT) stands for itself. Gives an empty
// text for a name that maps to no device.
QString resolvePortPath(const QString &device);
QString resolvePortPath(const QString &device, const QString &portDir);
// A port named for people: "COM1 (/dev/ttyACM0)" where the name stands for another path; the
// name alone where it is the path or stands for none (a network port's name says all).
QString portInWords(const QString &portName);

// Where COM1 to COM255 are looked for, in words for the operator.
QString portPlaces();

// Why resolvePortPath() maps `name` to no device, in words for the operator: a harmless slip
// (blanks around it, "com1") is named as such.
QString portNameProblem(const QString &name);

// n for "COMn" with n from 1 to 255 and no leading zero, else 0.
int comPortNumber(const QString &device);
