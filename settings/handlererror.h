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
