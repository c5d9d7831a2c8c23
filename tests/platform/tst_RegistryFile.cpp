/*
 * Checks RegistryFile, which parses regedit .reg text into sections of named entries and writes it
 * back the way regedit exports it: UTF-16LE with a byte-order mark, CR LF line ends and a blank
 * line after each section. The tests cover the encodings and line ends it reads, which inputs it
 * marks as damaged, and the column at which hex data wraps. They also cover how repeated keys,
 * removals and trailing comments are read, and that rewritten text parses back to the same values.
 */
#include "RegistryFile.h"

#include <QStringEncoder>
#include <QtTest>

class TestRegistryFile final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEveryEncoding_data();
    void readsEveryEncoding();
    void damage_data();
    void damage();
    void hexTextWrapsAndReadsBack();
    void hexWrapsAsRegedit_data();
    void hexWrapsAsRegedit();
    void repeatedKeysMerge();
    void removalsApply_data();
    void removalsApply();
    void trailingComments_data();
    void trailingComments();
};

namespace {

const QString Key = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Varnox Quillet\\Accounts\\01");

// Name holds an escaped quote pair and an escaped trailing backslash; dword 0000022B is 555; @
// names the default value; Note is hex(1), the UTF-16LE bytes of 'a', a line feed and 'ä' followed
// by a two-byte terminator.
const QString Sample =
    QStringLiteral("Windows Registry Editor Version 5.00\n"
                   "\n"
                   "[HKEY_CURRENT_USER\\SOFTWARE\\Varnox Quillet\\Accounts\\01]\n"
                   "\"Name\"=\"Jörg \\\"J\\\" C:\\\\\"\n"
                   "\"Port\"=dword:0000022B\n"
                   "@=\"default\"\n"
                   "\"Note\"=hex(1):61,00,0a,00,e4,00,00,00\n");

// The encoder adds no byte-order mark, so rows that want one prepend FF FE themselves.
QByteArray Utf16(const QString &text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder.encode(text);
}

QString Crlf(QString text)
{
    return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

} // namespace

void TestRegistryFile::readsEveryEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-16LE, mark, CR LF") << QByteArray("\xFF\xFE") + Utf16(Crlf(Sample));
    QTest::newRow("UTF-16LE, no mark") << Utf16(Crlf(Sample));
    QTest::newRow("UTF-8, mark, LF") << QByteArray("\xEF\xBB\xBF") + Sample.toUtf8();
    QTest::newRow("UTF-8, LF") << Sample.toUtf8();
    QTest::newRow("UTF-8, CR LF") << Crlf(Sample).toUtf8();
    // This row uses lone CR line ends throughout.
    QTest::newRow("UTF-8, CR") << QString(Sample).replace(u'\n', u'\r').toUtf8();
}

void TestRegistryFile::readsEveryEncoding()
{
    QFETCH(QByteArray, bytes);
    const RegistryFile file = RegistryFile::Parse(bytes);
    QVERIFY2(!file.IsDamaged(), qPrintable(file.Problems.join(u'\n')));
    QCOMPARE(file.FindValue(Key, QStringLiteral("Name"))->StringValue(),
             QStringLiteral("Jörg \"J\" C:\\"));
    QCOMPARE(file.FindValue(Key, QStringLiteral("Port"))->DwordValue(), 555U);
    // An empty value name finds the default value written as @.
    QCOMPARE(file.FindValue(Key, QString())->StringValue(), QStringLiteral("default"));
    QCOMPARE(file.FindValue(Key, QStringLiteral("Note"))->StringValue(), QStringLiteral("a\nä"));

    // Written back as regedit exports, and read again to the same values.
    const QByteArray written = file.ToBytes();
    // The canonical form writes the dword in lower-case hex and ends the section with a blank
    // line.
    const QString canonical =
        Crlf(QStringLiteral("Windows Registry Editor Version 5.00\n"
                            "\n"
                            "[HKEY_CURRENT_USER\\SOFTWARE\\Varnox Quillet\\Accounts\\01]\n"
                            "\"Name\"=\"Jörg \\\"J\\\" C:\\\\\"\n"
                            "\"Port\"=dword:0000022b\n"
                            "@=\"default\"\n"
                            "\"Note\"=hex(1):61,00,0a,00,e4,00,00,00\n"
                            "\n"));
    QCOMPARE(written, QByteArray("\xFF\xFE") + Utf16(canonical));
    // Parsing the output and writing it again gives the same bytes.
    QCOMPARE(RegistryFile::Parse(written).ToBytes(), written);
}

void TestRegistryFile::damage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("damaged");
    // An empty file counts as undamaged.
    QTest::newRow("empty file") << QByteArray() << false;
    // The older REGEDIT4 header is accepted as well.
    QTest::newRow("old header") << QByteArray(
                                       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"X\"=\"1\"\r\n")
                                << false;
    QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\A]\n\"X\"=\"1\"\n") << true;
    QTest::newRow("value outside a key")
        << QByteArray("Windows Registry Editor Version 5.00\n\"X\"=\"1\"\n") << true;
    QTest::newRow("unterminated text")
        << QByteArray("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"X\"=\"1\n")
        << true;
    // Nine hex digits are one too many for a dword.
    QTest::newRow("dword too long")
        << QByteArray("Windows Registry Editor Version "
                      "5.00\n[HKEY_CURRENT_USER\\A]\n\"X\"=dword:000000001\n")
        << true;
    QTest::newRow("bad hex")
        << QByteArray(
               "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"X\"=hex:0g\n")
        << true;
    QTest::newRow("broken key line")
        << QByteArray("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A\n") << true;
    // [\] and [-\] each name a key made of a bare backslash.
    QTest::newRow("key of a backslash")
        << QByteArray("Windows Registry Editor Version 5.00\n[\\]\n[-\\]\n") << true;
    // E4 followed by FF is not valid UTF-8.
    QTest::newRow("not UTF-8") << QByteArray("Windows Registry Editor Version 5.00\n\xE4\xFF\n")
                               << true;
}

void TestRegistryFile::damage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, damaged);
    const RegistryFile file = RegistryFile::Parse(bytes);
    QCOMPARE(file.IsDamaged(), damaged);
    // What is kept of a damaged file is written so that it reads back clean.
    QVERIFY(!RegistryFile::Parse(file.ToBytes()).IsDamaged());
}

void TestRegistryFile::hexTextWrapsAndReadsBack()
{
    RegistryFile file;
    // Text containing CR LF plus 60 'ä' is written as hex(1), long enough to span several lines.
    const QString text = QStringLiteral("line one\r\n") + QStringLiteral("ä").repeated(60);
    file.SetValue(Key, RegistryEntry::String(QStringLiteral("Long"), text));
    const QByteArray bytes = file.ToBytes();
    // After skipping the 2-byte mark and splitting on CR LF, lines[3] is the value line, coming
    // after the header, the blank line and the key line.
    const QStringList lines =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                           (bytes.size() - 2) / 2)
            .split(QStringLiteral("\r\n"));
    QVERIFY(lines.size() > 5);
    // 6c,00 is the 'l' of "line" in UTF-16LE.
    QVERIFY(lines.at(3).startsWith(QStringLiteral("\"Long\"=hex(1):6c,00,")));
    QVERIFY(lines.at(3).endsWith(QStringLiteral(",\\")));
    QVERIFY(lines.at(4).startsWith(QStringLiteral("  ")));
    for (const QString &line : lines)
        QVERIFY2(line.size() <= 80, qPrintable(line));
    const RegistryFile read = RegistryFile::Parse(bytes);
    QVERIFY(!read.IsDamaged());
    // The lower-case name still finds Long, so value names match regardless of case.
    QCOMPARE(read.FindValue(Key, QStringLiteral("long"))->StringValue(), text);
}

void TestRegistryFile::hexWrapsAsRegedit_data()
{
    // regedit ends a line with ",\\" once it reaches 77 columns, even when only
    // the last byte is left, and never before the first byte.
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("lines");
    QByteArray counting;
    for (int i = 0; i < 50; ++i)
        counting.append(char(i));
    // firstLine carries bytes 00 to 16 after a 10-character prefix, 10 + 23 × 3 = 79 columns
    // before the backslash; secondLine carries 17 to 2f after two spaces, 2 + 25 × 3 = 77.
    const QString firstLine = QStringLiteral(
        "\"Bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\");
    const QString secondLine = QStringLiteral(
        "  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,2f,\\");
    // Ten characters plus the terminator are 11 UTF-16 units, or 22 bytes; after the 14-character
    // prefix, 21 bytes reach 77 columns, so the last 00 goes on its own line.
    QTest::newRow("text, last byte after a full line")
        << QStringLiteral("Note") << quint32(RegSz) << QStringLiteral("abcd\nefghi") << QByteArray()
        << QStringList{QStringLiteral("\"Note\"=hex(1):61,00,62,00,63,00,64,00,0a,00,65,00,66,"
                                      "00,67,00,68,00,69,00,00,\\"),
                       QStringLiteral("  00")};
    // U+FEFF at the start of a text is a character of the value, which hex(1)
    // must carry, not a byte-order mark to drop.
    QTest::newRow("text starting with U+FEFF")
        << QStringLiteral("Server") << quint32(RegSz) << QString(QChar(0xFEFF)) + QChar(0) + u'x'
        << QByteArray() << QStringList{QStringLiteral("\"Server\"=hex(1):ff,fe,00,00,78,00,00,00")};
    // 50 bytes leave 30 and 31 for the third line, and 49 leave 30 alone.
    QTest::newRow("binary, two bytes after a full line")
        << QStringLiteral("Bin") << quint32(RegBinary) << QString() << counting
        << QStringList{firstLine, secondLine, QStringLiteral("  30,31")};
    QTest::newRow("binary, last byte after a full line")
        << QStringLiteral("Bin") << quint32(RegBinary) << QString() << counting.left(49)
        << QStringList{firstLine, secondLine, QStringLiteral("  30")};
    // The prefix alone is 82 columns, so the line breaks right after the first byte.
    QTest::newRow("name longer than a line")
        << QStringLiteral("N").repeated(75) << quint32(RegBinary) << QString()
        << QByteArray("\x00\x01", 2)
        << QStringList{u'"' + QStringLiteral("N").repeated(75) + QStringLiteral("\"=hex:00,\\"),
                       QStringLiteral("  01")};
}

void TestRegistryFile::hexWrapsAsRegedit()
{
    QFETCH(QString, name);
    QFETCH(quint32, type);
    QFETCH(QString, text);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, lines);
    RegistryEntry entry = RegistryEntry::String(name, text);
    entry.Type = type;
    entry.Data = data;
    RegistryFile file;
    file.SetValue(Key, entry);
    const QByteArray bytes = file.ToBytes();
    const QStringList written =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                           (bytes.size() - 2) / 2)
            .split(QStringLiteral("\r\n"));
    // The lines from index 3 on must equal the expected wrap and be followed by the blank line
    // that ends the section.
    QCOMPARE(written.mid(3, lines.size()), lines);
    QCOMPARE(written.at(3 + lines.size()), QString());
    const RegistryFile parsed = RegistryFile::Parse(bytes);
    const RegistryEntry *read = parsed.FindValue(Key, name);
    QVERIFY(read);
    QCOMPARE(read->Type, type);
    // Text rows compare the decoded string, and binary rows the raw bytes.
    if (type == RegSz)
        QCOMPARE(read->StringValue(), text);
    else
        QCOMPARE(read->Data, data);
}

void TestRegistryFile::repeatedKeysMerge()
{
    // A later line wins, as when regedit imports the file.
    const RegistryFile file =
        RegistryFile::Parse("Windows Registry Editor Version 5.00\n"
                            "[HKEY_CURRENT_USER\\A]\n\"X\"=\"1\"\n\"Y\"=\"y\"\n"
                            "[hkey_current_user\\a]\n\"x\"=\"2\"\n");
    // Keys match regardless of case, so the second key line merges into the first section.
    QCOMPARE(file.Sections.size(), 1);
    QCOMPARE(
        file.FindValue(QStringLiteral("HKEY_CURRENT_USER\\A"), QStringLiteral("X"))->StringValue(),
        QStringLiteral("2"));
    // The later "x" replaces the value of "X", but the entry keeps its first spelling and place,
    // leaving two entries, X and Y.
    QCOMPARE(file.Sections.first().Entries.first().Name, QStringLiteral("X"));
    QCOMPARE(file.Sections.first().Entries.size(), 2);
}

void TestRegistryFile::removalsApply_data()
{
    // A hand-written file may remove a value ("X"=-) or a key ([-KEY]); like
    // regedit importing it, a removal undoes what comes before it only.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("keyExists");
    QTest::addColumn<std::optional<QString>>("value");
    const QString a = QStringLiteral("HKEY_CURRENT_USER\\A");
    QTest::newRow("value, then its removal")
        << QByteArray("[HKEY_CURRENT_USER\\A]\n\"X\"=\"1\"\n\"x\"=-\n") << a << true
        << std::optional<QString>();
    QTest::newRow("removal, then the value")
        << QByteArray("[HKEY_CURRENT_USER\\A]\n\"X\"=-\n\"X\"=\"2\"\n") << a << true
        << std::optional<QString>(QStringLiteral("2"));
    QTest::newRow("key, then its removal")
        << QByteArray("[HKEY_CURRENT_USER\\A]\n\"X\"=\"1\"\n[-hkey_current_user\\a]\n") << a
        << false << std::optional<QString>();
    // Removing A also removes the key A\B below it.
    QTest::newRow("key, then its parent's removal")
        << QByteArray("[HKEY_CURRENT_USER\\A\\B]\n\"X\"=\"1\"\n[-HKEY_CURRENT_USER\\A]\n")
        << QStringLiteral("HKEY_CURRENT_USER\\A\\B") << false << std::optional<QString>();
    QTest::newRow("removal, then the key")
        << QByteArray("[-HKEY_CURRENT_USER\\A]\n[HKEY_CURRENT_USER\\A]\n\"X\"=\"2\"\n") << a << true
        << std::optional<QString>(QStringLiteral("2"));
    // Removing A must leave AB alone, since AB shares A's leading characters but is not a key
    // below A.
    QTest::newRow("a sibling's removal")
        << QByteArray("[HKEY_CURRENT_USER\\AB]\n\"X\"=\"1\"\n[-HKEY_CURRENT_USER\\A]\n")
        << QStringLiteral("HKEY_CURRENT_USER\\AB") << true
        << std::optional<QString>(QStringLiteral("1"));
}

void TestRegistryFile::removalsApply()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, path);
    QFETCH(bool, keyExists);
    QFETCH(std::optional<QString>, value);
    const auto valueOf = [&path](const RegistryFile &file) {
        const RegistryEntry *entry = file.FindValue(path, QStringLiteral("X"));
        return entry ? entry->StringValue() : std::nullopt;
    };
    RegistryFile file = RegistryFile::Parse("Windows Registry Editor Version 5.00\n" + body);
    QVERIFY(!file.IsDamaged());
    QCOMPARE(file.KeyExists(path), keyExists);
    QCOMPARE(valueOf(file), value);

    // Every line stays, so the rewritten file means the same; a value written
    // now comes after the removals and so survives an import too.
    const QByteArray written = file.ToBytes();
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(written.constData() + 2), (written.size() - 2) / 2);
    // Every non-empty line of the body, removals included, must appear in the output followed by
    // CR LF.
    for (const QByteArray &line : body.split('\n')) {
        if (!line.isEmpty())
            QVERIFY2(text.contains(QString::fromLatin1(line) + QStringLiteral("\r\n")),
                     line.constData());
    }
    QCOMPARE(valueOf(RegistryFile::Parse(written)), value);
    // A value set after parsing is written after the removals, so the key exists and X reads 3
    // even in rows whose removal came last.
    file.SetValue(path, RegistryEntry::String(QStringLiteral("X"), QStringLiteral("3")));
    const RegistryFile reread = RegistryFile::Parse(file.ToBytes());
    QVERIFY(reread.KeyExists(path));
    QCOMPARE(valueOf(reread), std::optional<QString>(QStringLiteral("3")));
}

void TestRegistryFile::trailingComments_data()
{
    // regedit reads a value or key line that ends in a comment; the comment is
    // kept when the file is rewritten.
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    // The semicolon inside the quotes is part of the text and starts no comment.
    QTest::newRow("text") << QByteArray("\"X\"=\"a;b\" ; note\n") << QStringLiteral("X")
                          << QStringLiteral("a;b");
    QTest::newRow("text, no space")
        << QByteArray("\"X\"=\"1\";note\n") << QStringLiteral("X") << QStringLiteral("1");
    // dword 00000077 is 119.
    QTest::newRow("number") << QByteArray("\"Port\"=dword:00000077 ; note\n")
                            << QStringLiteral("Port") << QStringLiteral("119");
    QTest::newRow("hex") << QByteArray("\"X\"=hex(1):41,00,00,00 ; note\n") << QStringLiteral("X")
                         << QStringLiteral("A");
    // A removal line that ends in a comment still removes X, while Y keeps 2.
    QTest::newRow("removal") << QByteArray("\"X\"=\"1\"\n\"Y\"=\"2\"\n\"X\"=- ; note\n")
                             << QStringLiteral("Y") << QStringLiteral("2");
    // An empty lines value stands for a key line with a comment; trailingComments builds that body
    // itself.
    QTest::newRow("key line") << QByteArray("") << QStringLiteral("X") << QStringLiteral("k");
    // A hex continuation may be followed by a comment, a comment-only line and a blank line before
    // the next bytes; the quoted name Y; holds a semicolon that starts no comment.
    QTest::newRow("hex over lines with comments between")
        << QByteArray("\"X\"=hex(1):41,00,\\ ; note\n  ; more\n\n  42,00,00,00\n"
                      "\"Y;\"=hex:01,\\\n  02\n")
        << QStringLiteral("X") << QStringLiteral("AB");
    // A backslash at the end of a text line's comment does not continue the line, so Z is still
    // read.
    QTest::newRow("text comment ending in a backslash")
        << QByteArray("\"Y\"=\"1\" ; note C:\\\n\"Z\"=\"z\"\n") << QStringLiteral("Z")
        << QStringLiteral("z");
}

void TestRegistryFile::trailingComments()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, name);
    QFETCH(QString, value);
    const QString a = QStringLiteral("HKEY_CURRENT_USER\\A");
    const QByteArray body = lines.isEmpty()
                                ? QByteArray("[HKEY_CURRENT_USER\\A] ; note\n\"X\"=\"k\"\n")
                                : "[HKEY_CURRENT_USER\\A]\n" + lines;
    const auto valueOf = [&a, &name](const RegistryFile &file) {
        const RegistryEntry *entry = file.FindValue(a, name);
        if (!entry)
            return QStringLiteral("<none>");
        // A dword entry reads as its decimal number, a text entry as itself, and anything else as
        // <other>.
        if (entry->DwordValue())
            return QString::number(*entry->DwordValue());
        return entry->StringValue().value_or(QStringLiteral("<other>"));
    };
    const RegistryFile file =
        RegistryFile::Parse("Windows Registry Editor Version 5.00\n\n" + body);
    QVERIFY2(!file.IsDamaged(), qPrintable(file.Problems.join(u'\n')));
    QCOMPARE(valueOf(file), value);
    const QByteArray written = file.ToBytes();
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(written.constData() + 2), (written.size() - 2) / 2);
    // The comment text must survive the rewrite.
    QVERIFY2(text.contains(QStringLiteral("note")), qPrintable(text));
    const RegistryFile reread = RegistryFile::Parse(written);
    QVERIFY(!reread.IsDamaged());
    QCOMPARE(valueOf(reread), value);
}

QTEST_APPLESS_MAIN(TestRegistryFile)
#include "tst_RegistryFile.moc"
