#include "RegistryFileStore.h"

#include "AtomicFileWriter.h"
#include "LogCategories.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace {

// The file holds the account passwords in the clear, as the registry does.
constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions OwnerOnlyFolder = OwnerOnly | QFileDevice::ExeOwner;
constexpr int LockWaitMilliseconds = 10000;

} // namespace

RegistryFileStore::RegistryFileStore(QString filePath) : Path(std::move(filePath)) {}

QString RegistryFileStore::DefaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Varnox Quillet/registry.reg");
}

std::optional<RegistryFile> RegistryFileStore::Read() const
{
    QFile file(Path);
    if (!file.exists())
        return RegistryFile();
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(LogRegistry) << "Cannot read the settings file" << Path << ":"
                               << file.errorString();
        return std::nullopt;
    }
    // One byte beyond the limit tells a file that grew since its size was asked.
    const QByteArray bytes = file.size() > MaxFileSize ? QByteArray() : file.read(MaxFileSize + 1);
    if (file.size() > MaxFileSize || bytes.size() > MaxFileSize) {
        qCWarning(LogRegistry).noquote()
            << QStringLiteral("The settings file %1 is larger than %2 MiB, far larger than any "
                              "settings file; it is not read and will not be overwritten")
                   .arg(Path)
                   .arg(MaxFileSize / (qint64(1024) * 1024));
        return std::nullopt;
    }
    return RegistryFile::Parse(bytes);
}

std::unique_ptr<QLockFile> RegistryFileStore::Lock() const
{
    const QFileInfo info(Path);
    QDir folder = info.absoluteDir();
    if (!folder.exists()) {
        if (!folder.mkpath(QStringLiteral("."))) {
            qCWarning(LogRegistry) << "Cannot create the settings folder" << folder.path();
            return nullptr;
        }
        QFile::setPermissions(folder.path(), OwnerOnlyFolder);
    }

    auto lock = std::make_unique<QLockFile>(Path + QStringLiteral(".lock"));
    if (!lock->tryLock(LockWaitMilliseconds)) {
        qCWarning(LogRegistry) << "Cannot lock the settings file" << Path
                               << "; the change is not saved";
        return nullptr;
    }
    return lock;
}

bool RegistryFileStore::Change(const std::function<bool(RegistryFile &)> &change) const
{
    const std::unique_ptr<QLockFile> lock = Lock();
    if (!lock)
        return false;
    std::optional<RegistryFile> file = Read();
    if (!file)
        return false; // never replace what could not be read
    if (!change(*file))
        return true;
    return Write(*file);
}

bool RegistryFileStore::Write(const RegistryFile &file) const
{
    if (file.IsDamaged() && !KeepDamagedCopy(file))
        return false;

    // A write cut short (a full disk) leaves the settings as they were.
    QString error;
    if (!AtomicFileWriter::WriteWhole(Path, file.ToBytes(), &error, FileAccess::OwnerOnly)) {
        qCWarning(LogRegistry) << "Cannot write the settings file" << Path << ":" << error;
        return false;
    }
    return true;
}

// The parts of a damaged file that could not be understood are dropped by the
// rewrite, so the file as it was is kept next to it first.
bool RegistryFileStore::KeepDamagedCopy(const RegistryFile &file) const
{
    if (!QFile::exists(Path))
        return true;
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString copy = Path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFile::exists(copy); ++n)
        copy = Path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (!QFile::copy(Path, copy)) {
        qCWarning(LogRegistry) << "The settings file" << Path
                               << "is damaged and no copy of it could be kept; it is left as it is";
        return false;
    }
    QFile::setPermissions(copy, OwnerOnly);
    qCWarning(LogRegistry).noquote()
        << QStringLiteral(
               "The settings file %1 is damaged (%2); it was kept as %3 and is rewritten "
               "with what could be read")
               .arg(Path, file.Problems.mid(0, 3).join(QStringLiteral("; ")), copy);
    return true;
}
