/*
 * Gives tests a small file system that can be made to run out of room: the constructor mounts a
 * tmpfs of the given size over a temporary folder, Fill appends to one hidden filler file until
 * writes fail with ENOSPC, and Free removes that file. The destructor detaches the mount only when
 * the constructor mounted it, so after a failed mount only the empty temporary folder is left.
 */
#include "FullFileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QFile>

namespace {

const char FillerName[] = ".filler";

} // namespace

FullFileSystem::FullFileSystem(qint64 bytes)
{
    if (!Folder.isValid()) {
        Problem = QStringLiteral("no temporary folder");
        return;
    }
    // size is in bytes, 262144 by default; mode=0700 keeps the root of the new mount as private as
    // the temporary folder it covers.
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(Folder.path()).constData(), "tmpfs",
                MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        Problem = QStringLiteral("cannot mount a tmpfs (%1); the tests of a full disk run as root")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    Mounted = true;
}

FullFileSystem::~FullFileSystem()
{
    // Lazily: a file a test left open must not keep the mount behind.
    if (Mounted)
        ::umount2(QFile::encodeName(Folder.path()).constData(), MNT_DETACH);
}

bool FullFileSystem::Fill()
{
    // Without a mount the filler would go to the real disk under the temporary folder, so nothing
    // is written.
    if (!Mounted)
        return false;
    const int descriptor = ::open(QFile::encodeName(FilePath(QString::fromLatin1(FillerName))),
                                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    const QByteArray block(4096, 'x');
    bool full = false;
    // Byte by byte at the end, so that no partial page is left either.
    for (qsizetype size = block.size(); size > 0; size /= 2) {
        while (true) {
            const ssize_t written = ::write(descriptor, block.constData(), size_t(size));
            if (written < 0) {
                full = errno == ENOSPC;
                break;
            }
        }
        if (!full)
            break;
    }
    ::close(descriptor);
    return full;
}

void FullFileSystem::Free()
{
    QFile::remove(FilePath(QString::fromLatin1(FillerName)));
}
