// libFuzzer target: the settings store's .reg parser. Whatever it reads, what
// it writes must read back without a problem, hold the same values, and be
// written again byte for byte the same (so a store never drifts by being
// loaded and saved).

#include "FuzzRequire.h"
#include "RegistryFile.h"

#include <cstdint>

namespace {

bool SameValue(const RegistryEntry &a, const RegistryEntry &b)
{
    return a.Type == b.Type && a.StringValue() == b.StringValue() &&
           a.DwordValue() == b.DwordValue() &&
           (a.Type == RegSz || a.Type == RegDword || a.Data == b.Data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    RegistryFile read = RegistryFile::Parse(input);
    const QByteArray written = read.ToBytes();
    const RegistryFile again = RegistryFile::Parse(written);
    Require(!again.IsDamaged(), "what the parser wrote does not read back cleanly");
    Require(again.ToBytes() == written, "writing what was read back changed the file");

    for (const RegistrySection &section : read.Sections) {
        if (section.Removal || section.Undone)
            continue;
        Require(read.KeyExists(section.Path) && again.KeyExists(section.Path), "a key was lost");
        for (const RegistryEntry &entry : section.Entries) {
            if (!entry.IsValue)
                continue;
            const RegistryEntry *found = read.FindValue(section.Path, entry.Name);
            const RegistryEntry *back = again.FindValue(section.Path, entry.Name);
            Require(found && back, "a value cannot be found by its name");
            Require(SameValue(*found, *back), "a value changed on its way through the file");
        }
    }

    // Setting and deleting through the index must agree with what was read.
    if (!read.Sections.isEmpty()) {
        const QString path = read.Sections.first().Path;
        read.SetValue(path, RegistryEntry::Dword(QStringLiteral("Fuzz"), 7));
        const RegistryEntry *set = read.FindValue(path, QStringLiteral("FUZZ"));
        Require(set && set->DwordValue() == 7u, "a value just set is not found");
        Require(read.DeleteValue(path, QStringLiteral("fuzz")), "a value just set cannot go");
        Require(!read.FindValue(path, QStringLiteral("Fuzz")), "a deleted value is still found");
        Require(!RegistryFile::Parse(read.ToBytes()).IsDamaged(), "an edited file reads badly");
    }
    return 0;
}
