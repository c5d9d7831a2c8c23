#pragma once

#include "RegistryFile.h"

#include <functional>
#include <memory>
#include <optional>

#include <QString>

class QLockFile;

// The per-user .reg file that stands in for HKEY_CURRENT_USER on systems
// without a registry. Every change re-reads the file under a lock, applies
// itself and replaces the file whole, so two processes writing at the same
// time both keep their values. Reads take no lock: the file is only ever
// replaced, never written in place. A file larger than MaxFileSize is no
// settings file this program wrote: it is refused with a warning, never
// parsed and never overwritten.
//
// The store is a value naming the file; the program passes the user's own
// to whatever reads or writes settings, and tests pass one of their own.
class RegistryFileStore final
{
public:
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    explicit RegistryFileStore(QString filePath = DefaultFilePath());

    // <GenericConfigLocation>/Varnox Quillet/registry.reg
    static QString DefaultFilePath();

    QString FilePath() const { return Path; }

    // The file as it is now; an empty document when it does not exist,
    // nothing when it exists but cannot be read.
    std::optional<RegistryFile> Read() const;

    // change returns whether it modified the document; the file is written
    // only then. false when the file could not be locked, read or written.
    bool Change(const std::function<bool(RegistryFile &)> &change) const;

    // The pieces of Change, for a caller that spreads one change over several
    // calls (RegistryKey's BeginChanges): the lock (nothing when the file
    // cannot be locked; the folder is created first), then Read, then Write
    // while the lock is held.
    std::unique_ptr<QLockFile> Lock() const;
    bool Write(const RegistryFile &file) const;

private:
    bool KeepDamagedCopy(const RegistryFile &file) const;

    QString Path;
};
