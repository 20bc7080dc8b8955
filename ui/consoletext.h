#pragma once

#include <QByteArray>
#include <QString>

namespace console {
// The instrument's interpreter takes one line per statement, ended by a line feed alone.
QByteArray lineBytes(const QString &line);
inline const QByteArray kMicroPython = QByteArrayLiteral("exit\n");
// Ctrl-D soft-reboots MicroPython; the line feed wakes the prompt.
inline const QByteArray kSoftBoot = QByteArrayLiteral("\x04\x0A");
inline const QByteArray kToggle = QByteArrayLiteral("Toggle\n");
inline const QByteArray kStopToggle = QByteArrayLiteral("Stop Toggling\n");
} // namespace console

// How one log entry shows in a text area: every CR LF, CR or LF becomes a line break.
QString memoEntryText(const QString &text);
