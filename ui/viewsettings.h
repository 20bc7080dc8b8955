#pragma once

#include <QString>
#include <QVariant>

// What the window remembers between runs: how it shows things and where its file dialogs
// open. Nothing here is a control whose value goes to the instrument at start.
namespace viewsettings {
// The settings file in the user's configuration folder (XDG_CONFIG_HOME on Linux).
QString filePath();
QVariant value(const QString &key, const QVariant &fallback = {});
void setValue(const QString &key, const QVariant &value);

// The folder the last file dialog was left in; the working folder until one was.
QString lastFolder();
// Remembers the folder that holds this file.
void rememberFolderOf(const QString &filePath);
} // namespace viewsettings
