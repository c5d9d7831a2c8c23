#include "AtomicFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name taken by chance is tried again with another; a folder where this
// many in a row are taken is not one to write in.
constexpr int NameAttempts = 16;

QString SystemErrorText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

} // namespace

AtomicFileWriter::AtomicFileWriter(QString path, FileAccess access)
    : FilePath(std::move(path)), Access(access)
{
    // A link (the settings kept elsewhere by their user) stays a link: the
    // file it leads to is the one replaced.
    const QFileInfo info(FilePath);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        FilePath = target.isEmpty() ? info.symLinkTarget() : target;
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (!Committed)
        Discard();
    else if (Descriptor >= 0)
        ::close(Descriptor);
}

bool AtomicFileWriter::Fail(const QString &what)
{
    if (Error.isEmpty())
        Error = what;
    Discard();
    return false;
}

void AtomicFileWriter::Discard()
{
    if (Descriptor >= 0)
        ::close(Descriptor);
    Descriptor = -1;
    if (!TemporaryName.isEmpty())
        ::unlink(TemporaryName.constData());
    TemporaryName.clear();
}

bool AtomicFileWriter::Open()
{
    Discard();
    Error.clear();
    Committed = false;
    const QByteArray target = QFile::encodeName(FilePath);
    // 0666 lets the umask decide, as for any new file; the settings and the
    // journals are the user's alone.
    const mode_t mode = Access == FileAccess::OwnerOnly ? 0600 : 0666;
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const QByteArray name = target + '.' +
                                QByteArray::number(QRandomGenerator::system()->generate64(), 36) +
                                ".tmp";
        const int descriptor =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor < 0 && errno == EEXIST)
            continue;
        if (descriptor < 0)
            return Fail(SystemErrorText(errno));
        Descriptor = descriptor;
        TemporaryName = name;
        // A file replaced keeps who may read it.
        struct stat existing = {};
        if (Access == FileAccess::Default && ::stat(target.constData(), &existing) == 0)
            ::fchmod(Descriptor, existing.st_mode & 07777);
        return true;
    }
    return Fail(QStringLiteral("no unused temporary name beside it"));
}

bool AtomicFileWriter::Write(QByteArrayView bytes)
{
    if (Descriptor < 0)
        return Fail(Error.isEmpty() ? QStringLiteral("it is not open") : Error);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::write(Descriptor, bytes.data() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return Fail(SystemErrorText(written < 0 ? errno : EIO));
        done += written;
    }
    return true;
}

bool AtomicFileWriter::Commit()
{
    if (Descriptor < 0)
        return Fail(Error.isEmpty() ? QStringLiteral("it is not open") : Error);
    // The data reaches the disk before the name does: a power cut after the
    // rename must not leave an empty file in the old one's place.
    if (::fsync(Descriptor) != 0)
        return Fail(SystemErrorText(errno));
    if (::rename(TemporaryName.constData(), QFile::encodeName(FilePath).constData()) != 0)
        return Fail(SystemErrorText(errno));
    TemporaryName.clear();
    Committed = true;
    // The rename itself lasts once the folder is synced. Should that fail
    // the file is whole under one name or the other; nothing is lost.
    const QByteArray folder = QFile::encodeName(QFileInfo(FilePath).absolutePath());
    if (const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
    return true;
}

int AtomicFileWriter::TakeDescriptor()
{
    if (!Committed)
        return -1;
    const int descriptor = Descriptor;
    Descriptor = -1;
    return descriptor;
}

bool AtomicFileWriter::WriteWhole(const QString &path, QByteArrayView bytes, QString *error,
                                  FileAccess access)
{
    AtomicFileWriter writer(path, access);
    if (writer.Open() && writer.Write(bytes) && writer.Commit()) {
        return true;
    }
    if (error)
        *error = writer.ErrorString();
    return false;
}
