#pragma once

#include <QString>

#ifndef Q_OS_WIN
#include "RegistryFileStore.h"
#endif

// A key of HKEY_CURRENT_USER, opened read-only or with full access. Paths are
// relative to the hive ("SOFTWARE\\Varnox Quillet\\Accounts\\01"); keys and
// value names compare without regard to case. On Windows this is the
// registry itself; elsewhere the per-user .reg file of RegistryFileStore.
//
// Reading a value stored with another type throws RegistryDataError. Reading
// a value that does not exist gives "", 0 or false: callers ask ValueExists
// first where the difference matters. Writes report failure by returning
// false and change nothing then.
class RegistryKey final
{
public:
    RegistryKey();
#ifndef Q_OS_WIN
    // A key in another .reg file than the user's own.
    explicit RegistryKey(RegistryFileStore store);
#endif
    ~RegistryKey();
    Q_DISABLE_COPY_MOVE(RegistryKey)

    // Full access; with canCreate the key and those above it are created
    // when missing.
    bool OpenKey(const QString &path, bool canCreate);
    bool OpenKeyReadOnly(const QString &path);
    void CloseKey();
    bool IsOpen() const
    {
        return Open;
    }

    bool ValueExists(const QString &name) const;
    QString ReadString(const QString &name) const;
    int ReadInteger(const QString &name) const;
    bool ReadBool(const QString &name) const; // non-zero is true

    bool WriteString(const QString &name, const QString &value);
    bool WriteInteger(const QString &name, int value);
    bool WriteBool(const QString &name, bool value); // 1 or 0
    bool DeleteValue(const QString &name);

private:
    bool Open = false;
    bool Writable = false;
#ifdef Q_OS_WIN
    void *Handle = nullptr; // HKEY
#else
    bool Write(const RegistryEntry &value);
    QString FullPath() const;

    RegistryFileStore Store;
    QString Path;
#endif
};
