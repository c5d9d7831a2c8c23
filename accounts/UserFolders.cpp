#include "UserFolders.h"

#include <QDir>
#include <QOperatingSystemVersion>
#include <QStandardPaths>

bool UserFolders::IsVistaOrLater() const
{
#ifdef Q_OS_WIN
    return QOperatingSystemVersion::current().majorVersion() >= 6;
#else
    return true;
#endif
}

QString UserFolders::ProfileFolder() const
{
    QString folder = QDir::toNativeSeparators(QDir::homePath());
    while (folder.size() > 1 && folder.endsWith(QDir::separator()))
        folder.chop(1);
    return folder;
}

QString UserFolders::DataFolder() const
{
    // On Windows this is the local application data folder, as before.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return QString();
    const QString folder = base + QStringLiteral("/Varnox Quillet");
    QDir().mkpath(folder); // a failure shows later, when files in it cannot be written
    return QDir::toNativeSeparators(folder) + QDir::separator();
}
