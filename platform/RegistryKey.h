#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "RegistryFile.h"
#include "RegistryFileStore.h"

class QLockFile;

// A key of HKEY_CURRENT_USER, opened read-only or with full access. Paths are
// relative to the hive ("SOFTWARE\\Varnox Quillet\\Accounts\\01"); keys and
// value names compare without regard to case. On Windows this is the
// registry itself; elsewhere the per-user .reg file of RegistryFileStore.
//
// Reading a value stored with another type throws RegistryDataError. Reading
// a value that does not exist gives "", 0 or false: callers ask ValueExists
// first where the difference matters. Writes report failure by returning
// false and change nothing then.
//
// The file is parsed once when a key is opened; the reads that follow use
// that parse. Writes between BeginChanges and CommitChanges (or the key's
// end) are one transaction: one locked read, all changes in memory, one
// atomic write, however many values and keys it touches. A write outside a
// transaction is a transaction of its own.
class RegistryKey final
{
public:
    // A key of the user's own settings.
    RegistryKey();
    // A key in the store given: on Windows the store is the registry itself
    // whatever it names; elsewhere its .reg file.
    explicit RegistryKey(const RegistryFileStore &store);
    // Commits a transaction still open.
    ~RegistryKey();
    Q_DISABLE_COPY_MOVE(RegistryKey)

    // Full access; with canCreate the key and those above it are created
    // when missing.
    bool OpenKey(const QString &path, bool canCreate);
    bool OpenKeyReadOnly(const QString &path);
    void CloseKey();
    bool IsOpen() const { return Open; }

    bool ValueExists(const QString &name) const;
    QString ReadString(const QString &name) const;
    int ReadInteger(const QString &name) const;
    bool ReadBool(const QString &name) const; // non-zero is true

    bool WriteString(const QString &name, const QString &value);
    bool WriteInteger(const QString &name, int value);
    bool WriteBool(const QString &name, bool value); // 1 or 0
    bool DeleteValue(const QString &name);

    // Starts a transaction (see above); false when the file cannot be locked
    // or read, and the writes that follow then fail one by one. Keys opened
    // later, with this object, belong to the same transaction.
    bool BeginChanges();
    // Writes what the transaction changed and releases the lock; false when
    // the file could not be written (the changes are then lost). true when no
    // transaction was open.
    bool CommitChanges();

private:
    bool Open = false;
    bool Writable = false;
#ifdef Q_OS_WIN
    void *Handle = nullptr; // HKEY
#else
    bool Change(const std::function<bool(RegistryFile &)> &change);
    bool Write(const RegistryEntry &value);
    QString FullPath() const;

    RegistryFileStore Store;
    QString Path;
    // The parsed file: the one of the last open or write, or, while a
    // transaction runs, the one read under its lock with its changes.
    std::optional<RegistryFile> Document;
    std::unique_ptr<QLockFile> Lock; // held while a transaction runs
    bool Changed = false;
#endif
};
