#include "Help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

QString HelpFilePath()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("Quillet_Help.html"));
}

HelpResult OpenHelp(const QString &path)
{
    if (!QFileInfo::exists(path))
        return HelpResult::Missing;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path)) ? HelpResult::Opened
                                                                : HelpResult::NoViewer;
}
