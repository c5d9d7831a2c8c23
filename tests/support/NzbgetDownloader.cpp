/*
 * Downloads an NZB with the nzbget program on the system against a local NNTP port, so a test can
 * see what another downloader makes of a post. Download writes a config file into the given folder
 * that points every nzbget folder inside it and turns off checks and renaming that would change
 * the files, then runs nzbget and collects each file it left in its inter and dest folders.
 * NamesFor lists the file names a test should look for after a download.
 */
#include "NzbgetDownloader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr int DownloadTimeoutMs = 180000;

QString Executable()
{
    // Searches PATH; an empty string means nzbget is not installed, which is what IsInstalled
    // checks.
    return QStandardPaths::findExecutable(QStringLiteral("nzbget"));
}

QString ValidFileName(QString name)
{
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("\"*/:<>?\\|").contains(c))
            c = u'_';
    }
    // Trailing dots and spaces are then stripped: "a:b. " becomes "a_b".
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    return name;
}

} // namespace

bool NzbgetDownloader::IsInstalled()
{
    return !Executable().isEmpty();
}

NzbgetRun NzbgetDownloader::Download(const QString &nzbPath, quint16 port, const QString &folder)
{
    NzbgetRun run;
    // The collection is named after the NZB file without its last suffix: "post.nzb" gives "post".
    run.Collection = QFileInfo(nzbPath).completeBaseName();
    const QDir dir(folder);
    const QString configPath = dir.filePath(QStringLiteral("nzbget.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) {
        run.Failure = QStringLiteral("cannot write ") + configPath + QStringLiteral(": ") +
                      config.errorString();
        return run;
    }
    QStringList settings{
        QStringLiteral("MainDir=") + folder,
        QStringLiteral("DestDir=") + dir.filePath(QStringLiteral("dest")),
        QStringLiteral("InterDir=") + dir.filePath(QStringLiteral("inter")),
        QStringLiteral("QueueDir=") + dir.filePath(QStringLiteral("queue")),
        QStringLiteral("TempDir=") + dir.filePath(QStringLiteral("tmp")),
        QStringLiteral("NzbDir=") + dir.filePath(QStringLiteral("nzb")),
        QStringLiteral("ScriptDir=") + dir.filePath(QStringLiteral("scripts")),
        QStringLiteral("LockFile=") + dir.filePath(QStringLiteral("nzbget.lock")),
        QStringLiteral("LogFile=") + dir.filePath(QStringLiteral("nzbget.log")),
        QStringLiteral("Server1.Active=yes"),
        QStringLiteral("Server1.Name=test"),
        QStringLiteral("Server1.Level=0"),
        QStringLiteral("Server1.Host=127.0.0.1"),
        QStringLiteral("Server1.Port=%1").arg(port),
        QStringLiteral("Server1.Connections=2"),
        QStringLiteral("ControlPort=0"),
        QStringLiteral("OutputMode=log"),
        // The yEnc name is what a poster controls; the subject's quoted name
        // is ambiguous for names that hold quotes themselves.
        QStringLiteral("FileNaming=article"),
        QStringLiteral("CrcCheck=yes"),
        QStringLiteral("ParCheck=manual"),
        QStringLiteral("ParRename=no"),
        QStringLiteral("RarRename=no"),
        QStringLiteral("DirectRename=no"),
        QStringLiteral("Unpack=no"),
        QStringLiteral("HealthCheck=none"),
        QStringLiteral("DupeCheck=no"),
        // Its default pauses downloading below 250 MB of free space.
        QStringLiteral("DiskSpace=0"),
        QStringLiteral("ArticleInterval=1"),
    };
    // Only to keep it from reporting that its template is missing.
    const QString configTemplate = QStringLiteral("/usr/share/nzbget/webui/nzbget.conf");
    if (QFileInfo::exists(configTemplate))
        settings += QStringLiteral("ConfigTemplate=") + configTemplate;
    config.write(settings.join(u'\n').toUtf8() + '\n');
    config.close();

    QProcess nzbget;
    // Standard error is merged into standard output, so Log and a failure message hold both in the
    // order they were written.
    nzbget.setProcessChannelMode(QProcess::MergedChannels);
    nzbget.start(Executable(), {QStringLiteral("-c"), configPath, nzbPath});
    if (!nzbget.waitForStarted()) {
        run.Failure = QStringLiteral("nzbget did not start: ") + nzbget.errorString();
        return run;
    }
    if (!nzbget.waitForFinished(DownloadTimeoutMs)) {
        nzbget.kill();
        nzbget.waitForFinished();
        run.Failure = QStringLiteral("nzbget did not finish in time");
        return run;
    }
    const QByteArray output = nzbget.readAll();
    // Log keeps each non-empty line of the run, trimmed.
    for (const QByteArray &line : output.split('\n')) {
        if (!line.trimmed().isEmpty())
            run.Log += line.trimmed();
    }
    if (nzbget.exitStatus() != QProcess::NormalExit || nzbget.exitCode() != 0) {
        run.Failure = QStringLiteral("nzbget ended with %1:\n").arg(nzbget.exitCode()) +
                      QString::fromUtf8(output);
        return run;
    }
    // Without post-processing the files stay in the intermediate folder;
    // a later nzbget may move them on to the destination.
    for (const QString &sub : {QStringLiteral("inter"), QStringLiteral("dest")}) {
        // Hidden files are included and subfolders are searched.
        QDirIterator it(dir.filePath(sub), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly)) {
                run.Failure = QStringLiteral("cannot read ") + file.fileName();
                return run;
            }
            // Files are keyed by their bare file name, without the folder they were found in.
            run.Files.insert(QFileInfo(file.fileName()).fileName(), file.readAll());
        }
    }
    // A run that ended with an error or an unreadable file returns before this, keeping whatever
    // Log and Files it gathered so far.
    run.Ran = true;
    return run;
}

QStringList NzbgetDownloader::NamesFor(const QString &name)
{
    QStringList names{ValidFileName(name)};
    // The second form is the name whose UTF-8 bytes were read as Latin-1, so "é" becomes "Ã©"; it
    // is added only when it differs, so a plain ASCII name gives one entry.
    const QString misread = ValidFileName(QString::fromLatin1(name.toUtf8()));
    if (misread != names.first())
        names += misread;
    return names;
}
