#pragma once

#include <QString>
#include <QTemporaryDir>

// A file system that is full, as a data folder or a disk can be: a small
// tmpfs of its own, mounted in a temporary folder (which takes root, as CI
// runs). Files written before Fill stay readable; every write after it fails
// with ENOSPC, as on a full disk, until Free gives the room back.
class FullFileSystem final
{
public:
    explicit FullFileSystem(qint64 bytes = qint64(256) * 1024);
    ~FullFileSystem();
    FullFileSystem(const FullFileSystem &) = delete;
    FullFileSystem &operator=(const FullFileSystem &) = delete;

    // false (WhyNot says why) when it could not be mounted.
    bool IsMounted() const { return Mounted; }
    const QString &WhyNot() const { return Problem; }
    QString Path() const { return Folder.path(); }
    QString FilePath(const QString &name) const { return Folder.filePath(name); }

    // Takes every free block; false when the room could not be taken.
    bool Fill();
    void Free();

private:
    QTemporaryDir Folder;
    bool Mounted = false;
    QString Problem;
};
