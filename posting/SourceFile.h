#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;

// A file being posted, opened once for the whole run and read from by
// several worker threads at once (each read names its own offset). Whether
// it is still the file that was listed is asked of what was opened (fstat),
// not of the path again.
class SourceFile
{
public:
    virtual ~SourceFile();
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    // The regular file at path, opened for reading; nothing (and why in
    // error) when it is missing, not a regular file or cannot be opened.
    static std::unique_ptr<SourceFile> Open(const QString &path, QString *error);

    // Reads length bytes from offset into into (its capacity kept). A file
    // that ends early gives fewer bytes; a failed read gives false and why
    // in error, and into then holds nothing to post.
    bool ReadAt(qint64 offset, qint64 length, QByteArray &into, QString *error);

    // Why the open file is no longer the one listed with listedSize bytes
    // and modified at listedModifiedMs (milliseconds since the epoch, UTC;
    // below 0: not checked); empty while it is.
    virtual QString ChangeSince(qint64 listedSize, qint64 listedModifiedMs) const;

    // The same of whatever the path names now (one stat): a file deleted or
    // replaced since it was opened is found here.
    static QString ChangeAt(const QString &path, qint64 listedSize, qint64 listedModifiedMs);

protected:
    SourceFile() = default;
    // One read at offset; -1 on a failure (errno kept), 0 at the end.
    virtual qint64 ReadSome(qint64 offset, char *into, qint64 length);

private:
    std::unique_ptr<QFile> File;
};
