/*
 * Tells what kind of object a path names, and opens files read-only without letting open() block.
 * On Unix the path is opened with O_NONBLOCK. For OpenRegularFile the kind is then checked with
 * fstat on that same descriptor, which QFile takes over and closes; OpenWithoutBlocking skips the
 * check and clears O_NONBLOCK again. Elsewhere QFileInfo gives the kind and QFile opens by name.
 */
#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Character and block devices both map to Device.
FileKind KindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileKind::Device;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    return FileKind::Other;
}

int OpenNonBlocking(const QString &path)
{
    if (path.isEmpty())
        return -1;
    // O_CLOEXEC keeps the descriptor from passing into programs started with exec.
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}
#endif

} // namespace

FileKind KindOfFile(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info = {};
    // Any stat failure, a permission error included, is reported as Missing.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return FileKind::Missing;
    return KindOfMode(info.st_mode);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return FileKind::Missing;
    // Only Missing, Folder, Regular or Other can come back on this path.
    return info.isDir() ? FileKind::Folder : info.isFile() ? FileKind::Regular : FileKind::Other;
#endif
}

QString FileKindText(FileKind kind)
{
    switch (kind) {
    case FileKind::Regular:
        return {};
    case FileKind::Missing:
        return QStringLiteral("no such file");
    case FileKind::Folder:
        return QStringLiteral("a folder, not a file");
    case FileKind::Device:
        return QStringLiteral("a device, not a regular file");
    case FileKind::Fifo:
        return QStringLiteral("a FIFO (named pipe), not a regular file");
    case FileKind::Socket:
        return QStringLiteral("a socket, not a regular file");
    case FileKind::Other:
        return QStringLiteral("not a regular file");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

bool OpenRegularFile(QFile &file, const QString &path, int extraMode)
{
#ifdef Q_OS_UNIX
    const int descriptor = OpenNonBlocking(path);
    if (descriptor < 0)
        return false;
    struct stat info = {};
    // Checking the opened descriptor rather than the path means the object tested is the one that
    // will be read; a non-regular one is closed and rejected.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return false;
    }
    file.setFileName(path);
    const auto mode = QIODevice::ReadOnly | QIODevice::OpenMode(extraMode);
    // On success QFile owns the descriptor and closes it; on failure it must still be closed here.
    if (!file.open(descriptor, mode, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    return true;
#else
    if (KindOfFile(path) != FileKind::Regular)
        return false;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly | QIODevice::OpenMode(extraMode));
#endif
}

bool OpenWithoutBlocking(QFile &file, const QString &path)
{
#ifdef Q_OS_UNIX
    const int descriptor = OpenNonBlocking(path);
    if (descriptor < 0) {
        file.setFileName(path);
        // Opening by name lets QFile record an error text the caller can show for the failure.
        return file.open(QIODevice::ReadOnly); // for its error text
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    return true;
#else
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
#endif
}
