#include "RegistryFile.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const QString HeaderLine = QStringLiteral("Windows Registry Editor Version 5.00");
const QString OldHeaderLine = QStringLiteral("REGEDIT4");
const QString LineEnd = QStringLiteral("\r\n");
// regedit ends a line of hex data once it reaches this column
constexpr qsizetype WrapColumn = 77;

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString DecodeText(const QByteArray &bytes, QStringList &problems)
{
    auto encoding = QStringConverter::Utf8;
    qsizetype skip = 0;
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringConverter::Utf16BE;
        skip = 2;
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (bytes.size() >= 2 && bytes.at(0) != 0 && bytes.at(1) == 0) {
        encoding = QStringConverter::Utf16LE; // UTF-16LE that lost its mark
    }
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes).sliced(skip));
    if (decoder.hasError())
        problems << QStringLiteral("the text is not valid Unicode");
    return text;
}

QStringList SplitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

// "a \"b\" c:\\d" -> a "b" c:\d. Only \\ and \" are escapes in the format; a
// backslash before anything else stands for itself.
bool ParseQuoted(const QString &text, qsizetype &pos, QString &result)
{
    if (pos >= text.size() || text.at(pos) != u'"')
        return false;
    result.clear();
    for (++pos; pos < text.size(); ++pos) {
        const QChar c = text.at(pos);
        if (c == u'"') {
            ++pos;
            return true;
        }
        if (c == u'\\' && pos + 1 < text.size() &&
            (text.at(pos + 1) == u'\\' || text.at(pos + 1) == u'"')) {
            ++pos;
            result += text.at(pos);
            continue;
        }
        result += c;
    }
    return false;
}

QString Quote(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'"', QStringLiteral("\\\""));
    return u'"' + quoted + u'"';
}

void SkipSpaces(const QString &text, qsizetype &pos)
{
    while (pos < text.size() && text.at(pos).isSpace())
        ++pos;
}

// "00,4a,ff" -> bytes; a trailing comma is allowed.
bool ParseHexBytes(const QString &text, QByteArray &bytes)
{
    bytes.clear();
    const QStringList tokens = text.split(u',');
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString token = tokens.at(i).trimmed();
        if (token.isEmpty() && i == tokens.size() - 1 && i > 0)
            break;
        if (token.isEmpty() && tokens.size() == 1)
            break; // "hex:" with no bytes
        bool ok = false;
        const uint value = token.toUInt(&ok, 16);
        if (!ok || token.size() > 2)
            return false;
        bytes.append(char(value));
    }
    return true;
}

QByteArray Utf16Bytes(const QString &text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

QString TextFromUtf16Bytes(QByteArray bytes)
{
    if (bytes.size() % 2 != 0)
        bytes.chop(1);
    if (bytes.endsWith(QByteArrayView("\0\0", 2)))
        bytes.chop(2); // the terminating null character of REG_SZ
    // A U+FEFF that starts the value is a character of it, not a byte-order
    // mark: skipping it would lose it each time the value goes through hex(1).
    QStringDecoder decoder(QStringConverter::Utf16LE,
                           QStringConverter::Flag::Stateless |
                               QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// "Note"=hex(1):41,00,0d,00,0a,00,00,00, wrapped like regedit: once a line
// reaches 77 columns after a byte's comma it ends in "\" and the next one
// starts with two spaces, even when only the last byte is left. A line thus
// stays within 80 columns unless the value's name alone is longer.
QStringList HexLines(const QString &prefix, const QByteArray &bytes)
{
    QStringList lines;
    QString line = prefix;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        line += QStringLiteral("%1").arg(uchar(bytes.at(i)), 2, 16, QLatin1Char('0'));
        if (i == bytes.size() - 1)
            break;
        line += u',';
        if (line.size() >= WrapColumn) {
            lines << line + u'\\';
            line = QStringLiteral("  ");
        }
    }
    lines << line;
    return lines;
}

QStringList EntryLines(const RegistryEntry &entry)
{
    if (!entry.Lines.isEmpty())
        return entry.Lines;
    const QString name = entry.Name.isEmpty() ? QStringLiteral("@") : Quote(entry.Name);
    switch (entry.Type) {
    case RegSz:
        // The quoted form cannot hold line breaks; hex(1) holds anything.
        if (entry.Text.contains(u'\r') || entry.Text.contains(u'\n') ||
            entry.Text.contains(QChar(0)))
            return HexLines(name + QStringLiteral("=hex(1):"),
                            Utf16Bytes(entry.Text) + QByteArray(2, '\0'));
        return {name + u'=' + Quote(entry.Text)};
    case RegDword:
        return {name + QStringLiteral("=dword:%1").arg(entry.Number, 8, 16, QLatin1Char('0'))};
    default:
        break;
    }
    const QString prefix = entry.Type == RegBinary
                               ? QStringLiteral("=hex:")
                               : QStringLiteral("=hex(%1):").arg(entry.Type, 0, 16);
    return HexLines(name + prefix, entry.Data);
}

// Parses the part after the name and '=' of a value line. Outside the quotes
// of a text, a ';' starts a comment that runs to the end of the line, as
// regedit reads it: "Port"=dword:00000077 ; the default.
bool ParseData(const QString &text, RegistryEntry &entry, bool &keepLines, QString &comment)
{
    keepLines = false;
    if (text.startsWith(u'"')) {
        qsizetype pos = 0;
        if (!ParseQuoted(text, pos, entry.Text))
            return false;
        SkipSpaces(text, pos);
        entry.Type = RegSz;
        comment = text.mid(pos);
        return comment.isEmpty() || comment.startsWith(u';');
    }
    const qsizetype semicolon = text.indexOf(u';');
    if (semicolon >= 0)
        comment = text.mid(semicolon);
    const QString data = text.left(semicolon).trimmed();
    if (data == QStringLiteral("-")) {
        entry.IsValue = false;
        keepLines = true;
        return true;
    }
    const QString lower = data.toLower();
    if (lower.startsWith(QStringLiteral("dword:"))) {
        const QString digits = data.mid(6).trimmed();
        bool ok = false;
        entry.Number = digits.toUInt(&ok, 16);
        entry.Type = RegDword;
        return ok && digits.size() <= 8;
    }
    if (!lower.startsWith(QStringLiteral("hex")))
        return false;
    const qsizetype colon = lower.indexOf(u':');
    if (colon < 0)
        return false;
    const QString kind = lower.left(colon);
    if (kind == QStringLiteral("hex")) {
        entry.Type = RegBinary;
    } else if (kind.startsWith(QStringLiteral("hex(")) && kind.endsWith(u')')) {
        bool ok = false;
        entry.Type = kind.mid(4, kind.size() - 5).toUInt(&ok, 16);
        if (!ok)
            return false;
    } else {
        return false;
    }
    if (!ParseHexBytes(data.mid(colon + 1), entry.Data))
        return false;
    if (entry.Type == RegSz) {
        entry.Text = TextFromUtf16Bytes(entry.Data);
        entry.Data.clear();
    } else if (entry.Type == RegDword && entry.Data.size() == 4) {
        const QByteArray &d = entry.Data;
        entry.Number = quint32(uchar(d.at(0))) | quint32(uchar(d.at(1))) << 8 |
                       quint32(uchar(d.at(2))) << 16 | quint32(uchar(d.at(3))) << 24;
        entry.Data.clear();
    } else {
        keepLines = true;
    }
    return true;
}

// Where the data of a value line that holds hex data starts
// ("Blob"=hex:00,01,... or @=hex(7):...); -1 for other lines.
qsizetype HexDataStart(const QString &line)
{
    qsizetype pos = 0;
    QString name;
    if (line.startsWith(u'@'))
        pos = 1;
    else if (!ParseQuoted(line, pos, name))
        return -1;
    SkipSpaces(line, pos);
    if (pos >= line.size() || line.at(pos) != u'=')
        return -1;
    ++pos;
    SkipSpaces(line, pos);
    return line.mid(pos, 3).compare(QStringLiteral("hex"), Qt::CaseInsensitive) == 0 ? pos : -1;
}

// The position of the backslash that continues hex data on the next line:
// the last one, followed by nothing but spaces or a comment; -1 when none.
qsizetype ContinuationAt(const QString &line, qsizetype dataStart)
{
    const qsizetype semicolon = line.indexOf(u';', dataStart);
    const qsizetype slash = line.lastIndexOf(u'\\', semicolon < 0 ? -1 : semicolon);
    if (slash < dataStart ||
        !line.mid(slash + 1, semicolon < 0 ? -1 : semicolon - slash - 1).trimmed().isEmpty())
        return -1;
    return slash;
}

RegistryEntry CommentEntry(const QString &line)
{
    RegistryEntry comment;
    comment.IsValue = false;
    comment.Lines << line;
    return comment;
}

// The first of several entries of a name is the one a search finds.
void InsertFirst(QHash<QString, qsizetype> &index, const QString &key, qsizetype at)
{
    if (!index.contains(key))
        index.insert(key, at);
}

void IndexValues(const RegistrySection &section)
{
    section.ValueIndex.clear();
    section.ValueIndex.reserve(section.Entries.size());
    for (qsizetype i = 0; i < section.Entries.size(); ++i) {
        const RegistryEntry &entry = section.Entries.at(i);
        if (entry.IsValue)
            InsertFirst(section.ValueIndex, entry.Name.toCaseFolded(), i);
    }
    section.IndexedEntries = section.Entries.size();
}

// The index in Entries of the value of that name, -1 when there is none.
qsizetype ValueAt(const RegistrySection &section, const QString &name)
{
    const QString folded = name.toCaseFolded();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 || section.IndexedEntries != section.Entries.size())
            IndexValues(section);
        const auto found = section.ValueIndex.constFind(folded);
        if (found == section.ValueIndex.cend()) {
            if (attempt > 0 || section.IndexedEntries == section.Entries.size())
                return -1;
            continue;
        }
        const qsizetype i = *found;
        if (i < section.Entries.size() && section.Entries.at(i).IsValue &&
            SameName(section.Entries.at(i).Name, name))
            return i;
    }
    return -1;
}

void AppendEntry(RegistrySection &section, const RegistryEntry &entry)
{
    const bool inStep = section.IndexedEntries == section.Entries.size();
    section.Entries << entry;
    if (!inStep)
        return;
    if (entry.IsValue)
        InsertFirst(section.ValueIndex, entry.Name.toCaseFolded(), section.Entries.size() - 1);
    section.IndexedEntries = section.Entries.size();
}

void AddParsedEntry(RegistrySection &section, RegistryEntry entry)
{
    if (!entry.IsValue && !section.Removal) {
        // "Name"=- removes the value as far as the file has set it, as when
        // regedit imports it; the lines stay, holding nothing. A key holds
        // one value of a name at most, as the later line replaces the earlier.
        const qsizetype at = ValueAt(section, entry.Name);
        if (at >= 0) {
            RegistryEntry &existing = section.Entries[at];
            existing.Lines = EntryLines(existing);
            existing.IsValue = false;
            section.ValueIndex.remove(existing.Name.toCaseFolded());
        }
    } else if (entry.IsValue && !section.Removal) {
        const qsizetype at = ValueAt(section, entry.Name);
        if (at >= 0) {
            RegistryEntry &existing = section.Entries[at];
            entry.Name = existing.Name;
            existing = entry; // a later line wins, as when regedit imports
            return;
        }
    }
    AppendEntry(section, entry);
}

QString TrimmedPath(const QString &path)
{
    QString trimmed = path;
    while (trimmed.endsWith(u'\\'))
        trimmed.chop(1);
    return trimmed;
}

} // namespace

RegistryEntry RegistryEntry::String(const QString &name, const QString &text)
{
    RegistryEntry entry;
    entry.Name = name;
    entry.Type = RegSz;
    entry.Text = text;
    return entry;
}

RegistryEntry RegistryEntry::Dword(const QString &name, quint32 number)
{
    RegistryEntry entry;
    entry.Name = name;
    entry.Type = RegDword;
    entry.Number = number;
    return entry;
}

std::optional<QString> RegistryEntry::StringValue() const
{
    if (Type == RegSz)
        return Text;
    if (Type == RegExpandSz)
        return TextFromUtf16Bytes(Data);
    return std::nullopt;
}

std::optional<quint32> RegistryEntry::DwordValue() const
{
    if (Type != RegDword || !Lines.isEmpty()) // hex(4): of another size than 4 bytes
        return std::nullopt;
    return Number;
}

RegistryFile RegistryFile::Parse(const QByteArray &bytes)
{
    RegistryFile file;
    const QStringList lines = SplitLines(DecodeText(bytes, file.Problems));
    RegistrySection *section = nullptr;
    bool headerSeen = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines.at(i).trimmed();
        const QString where = QStringLiteral("line %1: ").arg(i + 1);
        if (trimmed.isEmpty())
            continue;
        if (!headerSeen) {
            headerSeen = true;
            if (trimmed == HeaderLine || trimmed == OldHeaderLine)
                continue;
            file.Problems << where + QStringLiteral("no registry file header");
        }
        if (trimmed.startsWith(u';')) {
            if (section)
                AppendEntry(*section, CommentEntry(lines.at(i)));
            else
                file.Preamble << lines.at(i);
            continue;
        }
        if (trimmed.startsWith(u'[')) {
            section = nullptr;
            static const QRegularExpression keyLine(QStringLiteral("^\\[(.+)\\]\\s*(;.*)?$"));
            const QRegularExpressionMatch match = keyLine.match(trimmed);
            if (!match.hasMatch()) {
                file.Problems << where + QStringLiteral("broken key line");
                continue;
            }
            RegistrySection found;
            found.Path = match.captured(1);
            found.Removal = found.Path.startsWith(u'-');
            if (found.Removal)
                found.Path.remove(0, 1);
            found.Path = TrimmedPath(found.Path);
            if (found.Path.isEmpty()) {
                // "[\]" names no key, and would be written as "[]", which
                // reads back as a broken line.
                file.Problems << where + QStringLiteral("broken key line");
                continue;
            }
            if (found.Removal)
                file.UndoKey(found.Path);
            else
                section = file.FindSection(found.Path);
            if (!section) {
                file.AppendSection(found);
                section = &file.Sections.last();
            }
            if (match.hasCaptured(2))
                AppendEntry(*section, CommentEntry(match.captured(2)));
            continue;
        }

        // A value; hex data may continue over lines ending in a backslash,
        // which a comment may follow. Blank and comment lines within the data
        // are passed over, as regedit does.
        RegistryEntry entry;
        entry.Lines << lines.at(i);
        QStringList comments;
        QString logical = trimmed;
        const qsizetype dataStart = HexDataStart(logical);
        for (qsizetype slash = dataStart < 0 ? -1 : ContinuationAt(logical, dataStart);
             slash >= 0 && i + 1 < lines.size(); slash = ContinuationAt(logical, dataStart)) {
            const QString comment = logical.mid(slash + 1).trimmed();
            if (!comment.isEmpty())
                comments << comment;
            logical.truncate(slash);
            ++i;
            entry.Lines << lines.at(i);
            const QString next = lines.at(i).trimmed();
            if (next.isEmpty() || next.startsWith(u';')) {
                if (!next.isEmpty())
                    comments << next;
                logical += u'\\';
            } else {
                logical += next;
            }
        }
        if (!section) {
            file.Problems << where + QStringLiteral("value outside a key");
            continue;
        }
        qsizetype pos = 0;
        bool ok = true;
        bool keepLines = false;
        QString comment;
        if (logical.startsWith(u'@'))
            pos = 1;
        else
            ok = ParseQuoted(logical, pos, entry.Name);
        SkipSpaces(logical, pos);
        ok = ok && pos < logical.size() && logical.at(pos) == u'=';
        if (ok) {
            ++pos;
            SkipSpaces(logical, pos);
            ok = ParseData(logical.mid(pos), entry, keepLines, comment);
        }
        if (!ok) {
            file.Problems << where + QStringLiteral("unreadable value");
            continue;
        }
        if (section->Removal) {
            entry.IsValue = false;
            keepLines = true;
        }
        if (!keepLines)
            entry.Lines.clear(); // REG_SZ and REG_DWORD are rewritten from the value
        AddParsedEntry(*section, entry);
        if (!keepLines) {
            // on lines of their own from now on
            comments << comment;
            for (const QString &line : std::as_const(comments)) {
                if (!line.isEmpty())
                    AppendEntry(*section, CommentEntry(line));
            }
        }
    }
    return file;
}

QByteArray RegistryFile::ToBytes() const
{
    QString text = HeaderLine + LineEnd + LineEnd;
    for (const QString &line : Preamble)
        text += line + LineEnd;
    if (!Preamble.isEmpty())
        text += LineEnd;
    for (const RegistrySection &section : Sections) {
        text += u'[' + (section.Removal ? QStringLiteral("-") : QString()) + section.Path + u']' +
                LineEnd;
        for (const RegistryEntry &entry : section.Entries) {
            for (const QString &line : EntryLines(entry))
                text += line + LineEnd;
        }
        text += LineEnd;
    }
    return QByteArray("\xFF\xFE") + Utf16Bytes(text);
}

void RegistryFile::IndexSections() const
{
    SectionIndex.clear();
    SectionIndex.reserve(Sections.size());
    for (qsizetype i = 0; i < Sections.size(); ++i) {
        const RegistrySection &section = Sections.at(i);
        if (!section.Removal && !section.Undone)
            InsertFirst(SectionIndex, section.Path.toCaseFolded(), i);
    }
    IndexedSections = Sections.size();
}

void RegistryFile::AppendSection(RegistrySection section)
{
    const bool inStep = IndexedSections == Sections.size();
    const bool live = !section.Removal && !section.Undone;
    const QString folded = section.Path.toCaseFolded();
    Sections << std::move(section);
    if (!inStep)
        return;
    if (live)
        InsertFirst(SectionIndex, folded, Sections.size() - 1);
    IndexedSections = Sections.size();
}

const RegistrySection *RegistryFile::FindSection(const QString &path) const
{
    const QString trimmed = TrimmedPath(path);
    const QString folded = trimmed.toCaseFolded();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 || IndexedSections != Sections.size())
            IndexSections();
        const auto found = SectionIndex.constFind(folded);
        if (found == SectionIndex.cend()) {
            if (attempt > 0 || IndexedSections == Sections.size())
                return nullptr;
            continue;
        }
        const qsizetype i = *found;
        if (i < Sections.size()) {
            const RegistrySection &section = Sections.at(i);
            if (!section.Removal && !section.Undone && SameName(section.Path, trimmed))
                return &section;
        }
    }
    return nullptr;
}

// "[-path]" removes the key and every key below it as far as the file has
// listed them, as when regedit imports it.
void RegistryFile::UndoKey(const QString &path)
{
    const QString below = path + u'\\';
    for (RegistrySection &section : Sections) {
        if (!section.Removal &&
            (SameName(section.Path, path) || section.Path.startsWith(below, Qt::CaseInsensitive)))
            section.Undone = true;
    }
    IndexedSections = -1;
}

RegistrySection *RegistryFile::FindSection(const QString &path)
{
    return const_cast<RegistrySection *>(std::as_const(*this).FindSection(path));
}

bool RegistryFile::KeyExists(const QString &path) const
{
    // A key exists when it or a key below it is listed: regedit creates the
    // keys above a listed key when it imports the file.
    const QString trimmed = TrimmedPath(path);
    const QString below = trimmed + u'\\';
    for (const RegistrySection &section : Sections) {
        if (!section.Removal && !section.Undone &&
            (SameName(section.Path, trimmed) ||
             section.Path.startsWith(below, Qt::CaseInsensitive)))
            return true;
    }
    return false;
}

bool RegistryFile::CreateKey(const QString &path)
{
    if (FindSection(path))
        return false;
    RegistrySection section;
    section.Path = TrimmedPath(path);
    AppendSection(std::move(section));
    return true;
}

const RegistryEntry *RegistryFile::FindValue(const QString &path, const QString &name) const
{
    const RegistrySection *section = FindSection(path);
    if (!section)
        return nullptr;
    const qsizetype at = ValueAt(*section, name);
    return at >= 0 ? &section->Entries.at(at) : nullptr;
}

void RegistryFile::SetValue(const QString &path, const RegistryEntry &value)
{
    CreateKey(path);
    RegistrySection *section = FindSection(path);
    const qsizetype at = ValueAt(*section, value.Name);
    if (at >= 0) {
        RegistryEntry &entry = section->Entries[at];
        const QString spelling = entry.Name;
        entry = value;
        entry.Name = spelling;
        return;
    }
    AppendEntry(*section, value);
}

bool RegistryFile::DeleteValue(const QString &path, const QString &name)
{
    RegistrySection *section = FindSection(path);
    if (!section)
        return false;
    const qsizetype at = ValueAt(*section, name);
    if (at < 0)
        return false;
    section->Entries.removeAt(at);
    section->IndexedEntries = -1; // the indices after it moved
    return true;
}
