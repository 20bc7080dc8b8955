#include "viewsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

namespace viewsettings {
namespace {
const QString kLastFolder = QStringLiteral("files/lastFolder");

// Reading a FIFO would hold the window before it shows until something writes to it, and
// saving would put a plain file in the place of whatever the user made there. Anything but a
// regular file, or a link to one, is left alone: the window then does without its view
// choices, and says so once.
bool usable(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return true;
    static QSet<QString> warned;
    if (!warned.contains(path)) {
        warned.insert(path);
        qWarning().noquote() << QStringLiteral("vrt520: %1 is not a regular file; view choices "
                                               "are neither read from it nor kept in it.")
                                    .arg(QDir::toNativeSeparators(path));
    }
    return false;
}
} // namespace

QString filePath()
{
    // Looked up at every use, so that a different configuration folder (a test's) counts.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/lumivane/vrt520.conf");
}

QVariant value(const QString &key, const QVariant &fallback)
{
    const QString path = filePath();
    if (!usable(path))
        return fallback;
    const QSettings store(path, QSettings::IniFormat);
    return store.value(key, fallback);
}

void setValue(const QString &key, const QVariant &value)
{
    const QString path = filePath();
    if (!usable(path))
        return;
    QSettings store(path, QSettings::IniFormat);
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
