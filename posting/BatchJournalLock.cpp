#include "BatchJournalLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Each attempt loses only to a holder letting go at that very moment.
constexpr int LockAttempts = 16;

QString SystemErrorText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

qint64 ProcessNumberIn(int descriptor)
{
    char text[32] = {};
    const ssize_t read = ::pread(descriptor, text, sizeof text - 1, 0);
    if (read <= 0)
        return 0;
    bool ok = false;
    const qint64 number = QByteArray(text, qsizetype(read)).trimmed().toLongLong(&ok);
    return ok && number > 0 ? number : 0;
}

bool SameFile(int descriptor, const QByteArray &path)
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(descriptor, &opened) == 0 && ::stat(path.constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

BatchJournalLock::~BatchJournalLock()
{
    Release();
}

QString BatchJournalLock::LockPathFor(const QString &journalPath)
{
    return journalPath + QStringLiteral(".lock");
}

JournalHold BatchJournalLock::Take(const QString &journalPath, QString *error)
{
    if (IsHeld() && HeldPath == journalPath)
        return JournalHold::Held;
    Release();
    Holder = 0;
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return JournalHold::Failed;
    };
    const QString folder = QFileInfo(journalPath).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("the folder cannot be made"));
    const QByteArray name = QFile::encodeName(LockPathFor(journalPath));
    for (int attempt = 0; attempt < LockAttempts; ++attempt) {
        const int descriptor = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return fail(SystemErrorText(errno));
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int number = errno;
            if (number == EWOULDBLOCK) {
                Holder = ProcessNumberIn(descriptor);
                ::close(descriptor);
                if (error)
                    error->clear();
                return JournalHold::HeldElsewhere;
            }
            ::close(descriptor);
            return fail(SystemErrorText(number));
        }
        // The holder before may have removed the name between the open and
        // the lock: a lock on a file nobody else can find holds nothing.
        if (!SameFile(descriptor, name)) {
            ::close(descriptor);
            continue;
        }
        // Only for the run that is refused; a full disk may keep it out.
        const QByteArray number = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(descriptor, 0) == 0)
            (void)!::pwrite(descriptor, number.constData(), size_t(number.size()), 0);
        Descriptor = descriptor;
        HeldPath = journalPath;
        return JournalHold::Held;
    }
    return fail(QStringLiteral("its lock file keeps changing"));
}

void BatchJournalLock::Release()
{
    if (Descriptor < 0)
        return;
    // Removed while still locked, so no one else can hold the name by then.
    ::unlink(QFile::encodeName(LockPathFor(HeldPath)).constData());
    ::close(Descriptor);
    Descriptor = -1;
    HeldPath.clear();
}
