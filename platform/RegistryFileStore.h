#pragma once

#include "RegistryFile.h"

#include <functional>
#include <optional>

#include <QString>

// The per-user .reg file that stands in for HKEY_CURRENT_USER on systems
// without a registry. Every change re-reads the file under a lock, applies
// itself and replaces the file whole, so two processes writing at the same
// time both keep their values. Reads take no lock: the file is only ever
// replaced, never written in place.
class RegistryFileStore final
{
public:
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

private:
    bool KeepDamagedCopy(const RegistryFile &file) const;

    QString Path;
};
