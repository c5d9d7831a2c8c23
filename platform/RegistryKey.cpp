#include "RegistryKey.h"

#include "RegistryDataError.h"

#include <QLockFile>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

QString TrimmedKeyPath(const QString &path)
{
    QString trimmed = path;
    while (trimmed.startsWith(u'\\'))
        trimmed.remove(0, 1);
    while (trimmed.endsWith(u'\\'))
        trimmed.chop(1);
    return trimmed;
}

} // namespace

bool RegistryKey::WriteBool(const QString &name, bool value)
{
    return WriteInteger(name, value ? 1 : 0);
}

bool RegistryKey::ReadBool(const QString &name) const
{
    return ReadInteger(name) != 0;
}

#ifdef Q_OS_WIN

namespace {

HKEY AsKey(void *handle)
{
    return static_cast<HKEY>(handle);
}

const wchar_t *Wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

} // namespace

RegistryKey::RegistryKey() = default;

RegistryKey::RegistryKey(const RegistryFileStore &) {}

RegistryKey::~RegistryKey()
{
    CloseKey();
}

// The registry writes each value at once.
bool RegistryKey::BeginChanges()
{
    return true;
}

bool RegistryKey::CommitChanges()
{
    return true;
}

bool RegistryKey::OpenKey(const QString &path, bool canCreate)
{
    CloseKey();
    const QString trimmed = TrimmedKeyPath(path);
    HKEY key = nullptr;
    const LONG result =
        canCreate ? RegCreateKeyExW(HKEY_CURRENT_USER, Wide(trimmed), 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr)
                  : RegOpenKeyExW(HKEY_CURRENT_USER, Wide(trimmed), 0, KEY_ALL_ACCESS, &key);
    if (result != ERROR_SUCCESS)
        return false;
    Handle = key;
    Open = true;
    Writable = true;
    return true;
}

bool RegistryKey::OpenKeyReadOnly(const QString &path)
{
    CloseKey();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(TrimmedKeyPath(path)), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    Handle = key;
    Open = true;
    Writable = false;
    return true;
}

void RegistryKey::CloseKey()
{
    if (Handle)
        RegCloseKey(AsKey(Handle));
    Handle = nullptr;
    Open = false;
    Writable = false;
}

bool RegistryKey::ValueExists(const QString &name) const
{
    return Open && RegQueryValueExW(AsKey(Handle), Wide(name), nullptr, nullptr, nullptr,
                                    nullptr) == ERROR_SUCCESS;
}

QString RegistryKey::ReadString(const QString &name) const
{
    DWORD type = 0;
    DWORD size = 0;
    if (!Open || RegQueryValueExW(AsKey(Handle), Wide(name), nullptr, &type, nullptr, &size) !=
                     ERROR_SUCCESS)
        return QString();
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw RegistryDataError(name);
    QByteArray data(qsizetype(size), '\0');
    if (RegQueryValueExW(AsKey(Handle), Wide(name), nullptr, &type,
                         reinterpret_cast<BYTE *>(data.data()), &size) != ERROR_SUCCESS)
        return QString();
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData()),
                                      qsizetype(size) / 2);
    if (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

int RegistryKey::ReadInteger(const QString &name) const
{
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (!Open)
        return 0;
    const LONG result = RegQueryValueExW(AsKey(Handle), Wide(name), nullptr, &type,
                                         reinterpret_cast<BYTE *>(&value), &size);
    if (result == ERROR_FILE_NOT_FOUND)
        return 0;
    if (type != REG_DWORD || size != sizeof value || result != ERROR_SUCCESS)
        throw RegistryDataError(name);
    return int(value);
}

bool RegistryKey::WriteString(const QString &name, const QString &value)
{
    if (!Writable)
        return false;
    const DWORD size = DWORD((value.size() + 1) * 2); // with the terminating null
    return RegSetValueExW(AsKey(Handle), Wide(name), 0, REG_SZ,
                          reinterpret_cast<const BYTE *>(value.utf16()), size) == ERROR_SUCCESS;
}

bool RegistryKey::WriteInteger(const QString &name, int value)
{
    if (!Writable)
        return false;
    const DWORD data = DWORD(value);
    return RegSetValueExW(AsKey(Handle), Wide(name), 0, REG_DWORD,
                          reinterpret_cast<const BYTE *>(&data), sizeof data) == ERROR_SUCCESS;
}

bool RegistryKey::DeleteValue(const QString &name)
{
    return Writable && RegDeleteValueW(AsKey(Handle), Wide(name)) == ERROR_SUCCESS;
}

#else

RegistryKey::RegistryKey() = default;

RegistryKey::RegistryKey(const RegistryFileStore &store) : Store(store) {}

RegistryKey::~RegistryKey()
{
    CommitChanges();
}

bool RegistryKey::BeginChanges()
{
    if (Lock)
        return true;
    Lock = Store.Lock();
    if (!Lock)
        return false;
    Document = Store.Read();
    Changed = false;
    if (!Document) {
        Lock.reset(); // never replace what could not be read
        return false;
    }
    return true;
}

bool RegistryKey::CommitChanges()
{
    if (!Lock)
        return true;
    const bool written = !Changed || Store.Write(*Document);
    if (!written)
        Document = Store.Read(); // what the file holds, not what failed to reach it
    Lock.reset();
    Changed = false;
    return written;
}

// Runs change inside the open transaction, or inside one of its own.
bool RegistryKey::Change(const std::function<bool(RegistryFile &)> &change)
{
    const bool own = !Lock;
    if (own && !BeginChanges())
        return false;
    if (!Document)
        return false;
    const bool changed = change(*Document);
    Changed = Changed || changed;
    return own ? CommitChanges() : true;
}

QString RegistryKey::FullPath() const
{
    return Path.isEmpty() ? QStringLiteral("HKEY_CURRENT_USER")
                          : QStringLiteral("HKEY_CURRENT_USER\\") + Path;
}

bool RegistryKey::OpenKey(const QString &path, bool canCreate)
{
    CloseKey();
    Path = TrimmedKeyPath(path);
    bool exists = Path.isEmpty();
    if (!exists && canCreate) {
        const QString full = FullPath();
        exists = Change(
            [&full](RegistryFile &file) { return !file.KeyExists(full) && file.CreateKey(full); });
    } else {
        if (!Lock)
            Document = Store.Read();
        exists = exists || (Document && Document->KeyExists(FullPath()));
    }
    Open = exists;
    Writable = exists;
    return exists;
}

bool RegistryKey::OpenKeyReadOnly(const QString &path)
{
    const bool opened = OpenKey(path, false);
    Writable = false;
    return opened;
}

void RegistryKey::CloseKey()
{
    Open = false;
    Writable = false;
    Path.clear();
    if (!Lock)
        Document.reset();
}

bool RegistryKey::ValueExists(const QString &name) const
{
    return Open && Document && Document->FindValue(FullPath(), name);
}

QString RegistryKey::ReadString(const QString &name) const
{
    if (!Open || !Document)
        return QString();
    const RegistryEntry *entry = Document->FindValue(FullPath(), name);
    if (!entry)
        return QString();
    const std::optional<QString> text = entry->StringValue();
    if (!text)
        throw RegistryDataError(name);
    return *text;
}

int RegistryKey::ReadInteger(const QString &name) const
{
    if (!Open || !Document)
        return 0;
    const RegistryEntry *entry = Document->FindValue(FullPath(), name);
    if (!entry)
        return 0;
    const std::optional<quint32> number = entry->DwordValue();
    if (!number)
        throw RegistryDataError(name);
    return int(*number);
}

bool RegistryKey::Write(const RegistryEntry &value)
{
    if (!Writable)
        return false;
    const QString full = FullPath();
    return Change([&full, &value](RegistryFile &file) {
        file.SetValue(full, value);
        return true;
    });
}

bool RegistryKey::WriteString(const QString &name, const QString &value)
{
    return Write(RegistryEntry::String(name, value));
}

bool RegistryKey::WriteInteger(const QString &name, int value)
{
    return Write(RegistryEntry::Dword(name, quint32(value)));
}

bool RegistryKey::DeleteValue(const QString &name)
{
    if (!Writable)
        return false;
    const QString full = FullPath();
    bool deleted = false;
    const bool done = Change([&full, &name, &deleted](RegistryFile &file) {
        deleted = file.DeleteValue(full, name);
        return deleted;
    });
    return done && deleted;
}

#endif
