#pragma once

#include <QString>
#include <stdexcept>

// An error that a handler does not catch itself. It carries the kind name the operator sees in
// some log lines ("Exception", "EConvertError", "EInOutError") and the message text.
class HandlerError : public std::runtime_error
{
public:
    HandlerError(QString kind, QString message)
        : std::runtime_error(message.toStdString()), m_kind(std::move(kind)),
          m_message(std::move(message))
    {
    }
    const QString &kind() const { return m_kind; }
    const QString &message() const { return m_message; }

private:
    QString m_kind;
    QString m_message;
};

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
