#pragma once

#include <QByteArray>
#include <QString>

// Removes every character with a code of 32 or below from both ends.
QString Strip(const QString &text);
QByteArray Strip(const QByteArray &bytes);

// True when the needle occurs as a contiguous, case-sensitive run anywhere in the haystack;
// false for an empty needle or one longer than the haystack.
bool ContainsText(const QString &needle, const QString &haystack);

// The program's short texts hold at most 255 characters; longer values are cut when stored.
QString cut255(const QString &text);

class ShortString
{
public:
    ShortString() = default;
    ShortString(const QString &text) : m_text(cut255(text)) {}
    ShortString &operator=(const QString &text)
    {
        m_text = cut255(text);
        return *this;
    }
    operator const QString &() const { return m_text; }
    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

private:
    QString m_text;
};
