#pragma once

// Downloads an NZB with Debian's nzbget, a downloader that shares no code
// with Quillet, from a server on 127.0.0.1, as someone who was handed the NZB
// would: nzbget fetches every article by its Message-ID, decodes and checks
// it, and puts each file together.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

struct NzbgetRun
{
    bool Ran = false;                // nzbget started and finished
    QString Failure;                 // why it did not, when Ran is false
    QString Collection;              // the name nzbget gave the download: the NZB's, without ".nzb"
    QByteArrayList Log;              // what it reported, one message a line ("[WARNING] ...")
    QMap<QString, QByteArray> Files; // every file it wrote, by name
};

class NzbgetDownloader final
{
public:
    static bool IsInstalled();

    // Runs nzbget on nzbPath with a configuration of its own under folder
    // (which must be empty): one server, 127.0.0.1:port, and nothing done
    // after the download (no par check, no unpacking, no renaming).
    static NzbgetRun Download(const QString &nzbPath, quint16 port, const QString &folder);

    // The names under which nzbget may write a file posted as name: it
    // replaces the characters Windows does not allow in file names with '_',
    // and nzbget 21 reads the yEnc "name=" as Latin-1, so a UTF-8 name comes
    // out encoded twice.
    static QStringList NamesFor(const QString &name);
};
