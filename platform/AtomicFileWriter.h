#pragma once

#include <QByteArrayView>
#include <QString>

// Who may read a file the program writes.
enum class FileAccess {
    Default,   // as the umask allows, or as the file it replaces was
    OwnerOnly, // 0600: the settings, a batch's journal
};

// Writes one file whole or not at all. The bytes go to a new file of a
// unique name beside path (two writers never share one), which is fsync'd
// and only then renamed over path, the folder fsync'd after: until Commit
// succeeds the file at path is the old one, whole, and after it the new one,
// whole, even across a power cut. Any failed write, the fsync or the rename
// (a full disk, a quota, an I/O error) fails Commit, removes the new file
// and leaves the old one as it was. Nothing is written to path's name
// directly, so a reader never sees half a file.
class AtomicFileWriter final
{
public:
    explicit AtomicFileWriter(QString path, FileAccess access = FileAccess::Default);
    ~AtomicFileWriter(); // discards what was not committed
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // Creates the new file; false (ErrorString says why) when it cannot be.
    bool Open();
    // Appends bytes; a failure is kept, and makes Commit fail.
    bool Write(QByteArrayView bytes);
    // Puts the new file in place; false when anything since Open failed.
    bool Commit();
    // The committed file stays open for appending (a journal goes on
    // writing to what it put in place): the caller owns the descriptor.
    int TakeDescriptor();

    // The file replaced: path, or where the link at path leads.
    const QString &Path() const { return FilePath; }
    const QString &ErrorString() const { return Error; }

    // The whole of bytes to path; false and why in error when it failed.
    static bool WriteWhole(const QString &path, QByteArrayView bytes, QString *error,
                           FileAccess access = FileAccess::Default);

private:
    void Discard();
    bool Fail(const QString &what);

    QString FilePath;
    FileAccess Access;
    QByteArray TemporaryName;
    int Descriptor = -1;
    bool Committed = false;
    QString Error;
};
