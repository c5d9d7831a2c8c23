#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Registry value types as the .reg format and the Windows API number them.
enum RegistryValueType : quint32 {
    RegNone = 0,
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
};

// One line (or several joined by continuation) inside a key of a .reg file.
struct RegistryEntry
{
    // false: a comment, a value removal ("Name"=-) or a value that a later
    // removal undoes, kept as found but holding no value
    bool IsValue = true;
    QString Name; // exact spelling; "" is the key's default value, written @
    quint32 Type = RegNone;
    QString Text;       // RegSz
    quint32 Number = 0; // RegDword
    QByteArray Data;    // every other type: the bytes its hex form gives
    // When not empty the entry is written back exactly as these lines: values
    // of the types this program does not use, comments and removals.
    QStringList Lines;

    static RegistryEntry String(const QString &name, const QString &text);
    static RegistryEntry Dword(const QString &name, quint32 number);
    // The value as text (REG_SZ, REG_EXPAND_SZ unexpanded) or as a number
    // (REG_DWORD); nothing when it is stored as another type.
    std::optional<QString> StringValue() const;
    std::optional<quint32> DwordValue() const;
};

struct RegistrySection
{
    QString Path;         // full, as written: "HKEY_CURRENT_USER\SOFTWARE\..."
    bool Removal = false; // "[-path]": kept as found, holds nothing
    // Listed before a "[-path]" of itself or of a key above it, which undoes
    // it: kept as found, holds nothing.
    bool Undone = false;
    QList<RegistryEntry> Entries;

    // Case-folded value name -> index in Entries, so that finding and adding
    // values stays linear however many a key holds. Rebuilt when it is out
    // of step with Entries.
    mutable QHash<QString, qsizetype> ValueIndex;
    mutable qsizetype IndexedEntries = -1;
};

// A registry export file ("Windows Registry Editor Version 5.00") in memory.
// Parsing is lenient: what can be understood is kept, the rest is counted in
// Problems so the owner can keep a copy of the file before rewriting it.
class RegistryFile final
{
public:
    static RegistryFile Parse(const QByteArray &bytes);
    // UTF-16LE with a byte-order mark and CR LF lines, as regedit exports,
    // so the file imports into Windows unchanged.
    QByteArray ToBytes() const;

    bool IsDamaged() const { return !Problems.isEmpty(); }
    QStringList Problems;

    // Paths are full ("HKEY_CURRENT_USER\..."); keys and value names compare
    // without regard to case, as in the registry.
    bool KeyExists(const QString &path) const;
    // false when the key existed already
    bool CreateKey(const QString &path);
    const RegistryEntry *FindValue(const QString &path, const QString &name) const;
    // Replaces a value of that name in place, keeping its spelling, or adds it
    // at the end of its key; creates the key when missing.
    void SetValue(const QString &path, const RegistryEntry &value);
    bool DeleteValue(const QString &path, const QString &name);

    QStringList Preamble; // comments before the first key
    QList<RegistrySection> Sections;

private:
    void UndoKey(const QString &path);
    void AppendSection(RegistrySection section);
    void IndexSections() const;
    RegistrySection *FindSection(const QString &path);
    const RegistrySection *FindSection(const QString &path) const;

    // Case-folded path -> index of the live section in Sections; rebuilt when
    // out of step, as the value index of a section is.
    mutable QHash<QString, qsizetype> SectionIndex;
    mutable qsizetype IndexedSections = -1;
};
