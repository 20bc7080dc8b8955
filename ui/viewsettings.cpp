#include "viewsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace viewsettings {
namespace {
const QString kLastFolder = QStringLiteral("files/lastFolder");
} // namespace

QString filePath()
{
    // Looked up at every use, so that a different configuration folder (a test's) counts.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/lumivane/vrt520.conf");
}

QVariant value(const QString &key, const QVariant &fallback)
{
    const QSettings store(filePath(), QSettings::IniFormat);
    return store.value(key, fallback);
}

void setValue(const QString &key, const QVariant &value)
{
    QSettings store(filePath(), QSettings::IniFormat);
    store.setValue(key, value);
}

QString lastFolder()
{
    const QString folder = value(kLastFolder).toString();
    // A folder removed or unmounted since: the dialog would open somewhere unrelated.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::currentPath();
}

void rememberFolderOf(const QString &filePath)
{
    if (!filePath.isEmpty())
        setValue(kLastFolder, QFileInfo(filePath).absolutePath());
}
} // namespace viewsettings
