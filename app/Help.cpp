#include "Help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString HelpFileName = QStringLiteral("Quillet_Help.html");

} // namespace

QString HelpFilePath(const QString &programFolder)
{
    // QUILLET_HELP_FROM_BIN is the data folder seen from the program's own
    // folder, as installed (../share/quillet with the usual layout), so a
    // relocated installation finds its help as well.
    const QDir folder(programFolder);
    QString installed =
        QDir::cleanPath(folder.filePath(QStringLiteral(QUILLET_HELP_FROM_BIN "/") + HelpFileName));
    if (QFileInfo::exists(installed))
        return installed;
    QString beside = folder.filePath(HelpFileName);
    if (QFileInfo::exists(beside))
        return beside;
    return installed;
}

QString HelpFilePath()
{
    return HelpFilePath(QCoreApplication::applicationDirPath());
}

HelpResult OpenHelp(const QString &path)
{
    if (!QFileInfo::exists(path))
        return HelpResult::Missing;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path)) ? HelpResult::Opened
                                                                : HelpResult::NoViewer;
}
