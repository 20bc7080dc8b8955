#pragma once

#include "handlererror.h"

#include <QString>

// Text to signed 32-bit integer: optional leading blanks, optional sign, decimal digits and
// nothing after them. Throws HandlerError "\"<text>\" is an invalid integer".
qint32 StrToInt(const QString &text);
// The same, naming the field the text came from: "\"x\" is an invalid integer in Gap Level".
qint32 StrToInt(const QString &text, const QString &field);
bool tryStrToInt(const QString &text, qint32 *value);

// Text to double: surrounding blanks, sign, decimal point, exponent ("1e9", "1.500e9",
// "500e6"). Throws HandlerError "\"<text>\" is an invalid float".
double StrToFloat(const QString &text);
bool tryStrToFloat(const QString &text, double *value);
