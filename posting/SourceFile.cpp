#include "SourceFile.h"

#include "RegularFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <mutex>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

SourceFile::~SourceFile() = default;

std::unique_ptr<SourceFile> SourceFile::Open(const QString &path, QString *error)
{
    std::unique_ptr<SourceFile> source(new SourceFile);
    source->File = std::make_unique<QFile>();
    if (!OpenRegularFile(*source->File, path, QIODevice::Unbuffered)) {
        if (error) {
            const FileKind kind = KindOfFile(path);
            *error = kind != FileKind::Regular ? FileKindText(kind)
                                               : QStringLiteral("it cannot be opened for reading");
        }
        return nullptr;
    }
#if defined(Q_OS_LINUX)
    // Parts are read front to back: let the system read well ahead of them.
    ::posix_fadvise(source->File->handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return source;
}

qint64 SourceFile::ReadSome(qint64 offset, char *into, qint64 length)
{
#ifdef Q_OS_UNIX
    qint64 got = 0;
    do {
        got = ::pread(File->handle(), into, size_t(length), off_t(offset));
    } while (got < 0 && errno == EINTR);
    return got;
#else
    // Without pread the position is shared; one reader at a time.
    static std::mutex lock;
    const std::lock_guard guard(lock);
    if (!File->seek(offset))
        return -1;
    return File->read(into, length);
#endif
}

bool SourceFile::ReadAt(qint64 offset, qint64 length, QByteArray &into, QString *error)
{
    into.truncate(0); // keeps the capacity, unlike clear()
    if (length <= 0 || offset < 0)
        return true;
    into.resize(length);
    qint64 filled = 0;
    while (filled < length) {
        const qint64 got = ReadSome(offset + filled, into.data() + filled, length - filled);
        if (got < 0) {
            const int code = errno;
            into.truncate(0);
            if (error)
                *error = QStringLiteral("reading %1 bytes at byte %2 failed: %3")
                             .arg(length)
                             .arg(offset + filled)
                             .arg(QString::fromLocal8Bit(std::strerror(code)));
            return false;
        }
        if (got == 0)
            break; // the file ends early: the caller sees the short part
        filled += got;
    }
    into.truncate(filled);
    return true;
}

namespace {

QString Change(qint64 listedSize, qint64 listedModifiedMs, qint64 size, qint64 modifiedMs)
{
    if (size != listedSize)
        return QStringLiteral("listed with %1 bytes, now %2").arg(listedSize).arg(size);
    if (listedModifiedMs >= 0 && modifiedMs != listedModifiedMs)
        return QStringLiteral("modified since it was listed");
    return {};
}

#ifdef Q_OS_UNIX
qint64 ModifiedMsOf(const struct stat &info)
{
    return qint64(info.st_mtim.tv_sec) * 1000 + qint64(info.st_mtim.tv_nsec) / 1000000;
}
#endif

} // namespace

QString SourceFile::ChangeSince(qint64 listedSize, qint64 listedModifiedMs) const
{
#ifdef Q_OS_UNIX
    struct stat info = {};
    if (::fstat(File->handle(), &info) != 0)
        return QStringLiteral("it can no longer be examined");
    return Change(listedSize, listedModifiedMs, info.st_size, ModifiedMsOf(info));
#else
    return Change(listedSize, listedModifiedMs, File->size(),
                  File->fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch());
#endif
}

QString SourceFile::ChangeAt(const QString &path, qint64 listedSize, qint64 listedModifiedMs)
{
#ifdef Q_OS_UNIX
    struct stat info = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return FileKindText(FileKind::Missing);
    if (!S_ISREG(info.st_mode))
        return FileKindText(KindOfFile(path));
    return Change(listedSize, listedModifiedMs, info.st_size, ModifiedMsOf(info));
#else
    const FileKind kind = KindOfFile(path);
    if (kind != FileKind::Regular)
        return FileKindText(kind);
    const QFileInfo info(path);
    return Change(listedSize, listedModifiedMs, info.size(),
                  info.lastModified().toMSecsSinceEpoch());
#endif
}
