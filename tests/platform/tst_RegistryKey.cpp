/*
 * Tests RegistryKey against the .reg file store used where no system registry exists, with HOME
 * redirected into a temporary folder. The settings folder is deleted before every test function
 * and data row. Most tests write through one RegistryKey, then check the result with a fresh key
 * or by reading the file's raw UTF-16 text. Other tests first seed the file by hand with
 * WriteFile, to check how foreign, damaged or oversized content is read and rewritten. The same
 * executable also serves as a writer child: main hands off to WriteValues when run with
 * --write-values, so two processes can race on one file.
 */
#include "RegistryKey.h"

#include <climits>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "RegistryDataError.h"
#include "RegistryFileStore.h"

// Runs on systems without a registry, where the keys live in the per-user
// .reg file; HOME points into a temporary folder so no real setting is seen.
class TestRegistryKey final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void roundTrip_data();
    void roundTrip();
    void writesTheRegeditExportFormat();
    void keysAndNamesIgnoreCase();
    void openingAndAccess();
    void wrongTypeRaisesTypedError();
    void unknownTypesSurviveRewrite();
    void concurrentWritersLoseNothing();
    void fileIsPrivate();
    void damagedFileIsKeptAsCopy();
    void transactionWritesOnce();
    void manyValuesInOneKey();
    void oversizedFileIsNeverOverwritten();

private:
    // Temporary folder used as HOME for the whole run; it is removed with the test object when
    // qExec returns.
    QTemporaryDir Home;
};

namespace {

// Every test reads and writes this one key path; the keys above it are created only through it.
const QString KeyPath = QStringLiteral("SOFTWARE\\Varnox Quillet\\Accounts\\01");
// Each child process writes this many values, so the parent expects twice this many afterwards.
constexpr int ValuesPerWriter = 25;

QString FilePath()
{
    return RegistryFileStore::DefaultFilePath();
}

// Returns an empty string when the file is missing, so contains() checks then simply fail.
QString FileText()
{
    QFile file(FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    // Skips the two-byte byte-order mark and decodes the rest as UTF-16 code units. It assumes the
    // file starts with that mark, as writesTheRegeditExportFormat checks.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                              (bytes.size() - 2) / 2);
}

void WriteFile(const QByteArray &bytes)
{
    // init removes the whole folder, so it must be recreated before a test can seed the file.
    QDir().mkpath(QFileInfo(FilePath()).path());
    QFile file(FilePath());
    // A failing QVERIFY here only returns from this helper; the test body carries on after the
    // failure is recorded.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Child process mode: write ValuesPerWriter values named <prefix>0.. as fast
// as possible, to race the other child.
int WriteValues(const QString &prefix)
{
    // The child is a separate process, so it must enable test mode itself. It inherits HOME from
    // the parent's environment and so resolves the same file.
    QStandardPaths::setTestModeEnabled(true);
    RegistryKey key;
    // Distinct exit codes tell apart a failed open (1) and a failed write (2); the parent accepts
    // only 0.
    if (!key.OpenKey(KeyPath, true))
        return 1;
    for (int i = 0; i < ValuesPerWriter; ++i) {
        if (!key.WriteString(prefix + QString::number(i),
                             prefix + QStringLiteral(" value %1").arg(i)))
            return 2;
    }
    return 0;
}

} // namespace

void TestRegistryKey::initTestCase()
{
#ifdef Q_OS_WIN
    // QSKIP in initTestCase skips every test function, so the user's real settings are never
    // touched.
    QSKIP("HKEY_CURRENT_USER is the user's real registry on Windows");
#endif
    QVERIFY(Home.isValid());
    // HOME must be set before the first FilePath call so the default path resolves under the
    // temporary folder.
    qputenv("HOME", QFile::encodeName(Home.path()));
    QStandardPaths::setTestModeEnabled(true);
    // Guards the run: if the path escaped the temporary folder, the tests would overwrite a real
    // settings file.
    QVERIFY(FilePath().startsWith(Home.path()));
}

void TestRegistryKey::init()
{
    QDir folder(QFileInfo(FilePath()).path());
    // Gives every test and every roundTrip row a clean start with no file and no folder.
    folder.removeRecursively();
}

void TestRegistryKey::roundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("text") << QVariant(QStringLiteral("Jo"));
    QTest::newRow("empty text") << QVariant(QString());
    QTest::newRow("spaces and letters") << QVariant(QStringLiteral("  pä ss wörd €😀  "));
    QTest::newRow("quotes and backslashes")
        << QVariant(QStringLiteral("say \"hi\" to C:\\dir\\ and \\\\host\\"));
    QTest::newRow("line breaks") << QVariant(QStringLiteral("one\r\ntwo\nthree\rä"));
    QTest::newRow("long line breaks")
        << QVariant(QStringLiteral("x").repeated(100) + QStringLiteral("\n") +
                    QStringLiteral("y").repeated(100));
    // INT_MIN and INT_MAX below cover both ends of the 32-bit dword range.
    QTest::newRow("integer") << QVariant(119);
    QTest::newRow("zero") << QVariant(0);
    QTest::newRow("negative") << QVariant(-1);
    QTest::newRow("lowest") << QVariant(INT_MIN);
    QTest::newRow("highest") << QVariant(INT_MAX);
    QTest::newRow("true") << QVariant(true);
    QTest::newRow("false") << QVariant(false);
}

void TestRegistryKey::roundTrip()
{
    QFETCH(QVariant, value);
    {
        RegistryKey key;
        QVERIFY(key.OpenKey(KeyPath, true));
        // An earlier value in the same key must survive the later write, as checked at the end.
        QVERIFY(key.WriteString(QStringLiteral("Before"), QStringLiteral("kept")));
        if (value.typeId() == QMetaType::QString)
            QVERIFY(key.WriteString(QStringLiteral("Value"), value.toString()));
        else if (value.typeId() == QMetaType::Int)
            QVERIFY(key.WriteInteger(QStringLiteral("Value"), value.toInt()));
        else
            QVERIFY(key.WriteBool(QStringLiteral("Value"), value.toBool()));
    }
    RegistryKey key;
    QVERIFY(key.OpenKeyReadOnly(KeyPath));
    QVERIFY(key.ValueExists(QStringLiteral("Value")));
    if (value.typeId() == QMetaType::QString)
        QCOMPARE(key.ReadString(QStringLiteral("Value")), value.toString());
    else if (value.typeId() == QMetaType::Int)
        QCOMPARE(key.ReadInteger(QStringLiteral("Value")), value.toInt());
    else
        QCOMPARE(key.ReadBool(QStringLiteral("Value")), value.toBool());
    QCOMPARE(key.ReadString(QStringLiteral("Before")), QStringLiteral("kept"));

    // Text the quoted form cannot hold goes as hex(1), wrapped at 80 columns.
    const QString text = FileText();
    // Ints and bools convert to text without line breaks, so only the string rows with a break can
    // set this.
    const bool hasBreak = value.toString().contains(u'\n') || value.toString().contains(u'\r');
    // The hex(1) form must be used exactly for strings with a line break. Empty text, quotes and
    // backslashes stay in the quoted form.
    QCOMPARE(text.contains(QStringLiteral("\"Value\"=hex(1):")),
             value.typeId() == QMetaType::QString && hasBreak);
    // Holds for every row. The 201-character "long line breaks" text is stored as hex(1), so its
    // byte list must be split over several lines.
    for (const QString &line : text.split(QStringLiteral("\r\n")))
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

void TestRegistryKey::writesTheRegeditExportFormat()
{
    RegistryKey key;
    QVERIFY(key.OpenKey(KeyPath, true));
    QVERIFY(key.WriteString(QStringLiteral("Name"), QStringLiteral("Jo \"J\" C:\\")));
    QVERIFY(key.WriteInteger(QStringLiteral("Port"), 119));
    QVERIFY(key.WriteString(QStringLiteral("Note"), QStringLiteral("a\r\n")));

    QFile file(FilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The exact layout: header, blank line, section, one value per line, a closing blank line, all
    // CRLF. 119 is 0x77, hence dword:00000077. Quotes and backslashes are escaped with a
    // backslash, and text with a line break goes as hex(1).
    const QString expected =
        QStringLiteral("Windows Registry Editor Version 5.00\r\n"
                       "\r\n"
                       "[HKEY_CURRENT_USER\\SOFTWARE\\Varnox Quillet\\Accounts\\01]\r\n"
                       "\"Name\"=\"Jo \\\"J\\\" C:\\\\\"\r\n"
                       "\"Port\"=dword:00000077\r\n"
                       "\"Note\"=hex(1):61,00,0d,00,0a,00,00,00\r\n"
                       "\r\n");
    // FF FE is the little-endian UTF-16 byte-order mark.
    QCOMPARE(bytes.left(2), QByteArray("\xFF\xFE"));
    QCOMPARE(FileText(), expected);
}

void TestRegistryKey::keysAndNamesIgnoreCase()
{
    {
        RegistryKey key;
        QVERIFY(key.OpenKey(KeyPath, true));
        QVERIFY(key.WriteInteger(QStringLiteral("Port"), 119));
    }
    RegistryKey key;
    // Differently cased path components and a trailing backslash still reach the same key; false
    // means the key must already exist.
    QVERIFY(key.OpenKey(QStringLiteral("software\\VARNOX QUILLET\\accounts\\01\\"), false));
    QVERIFY(key.ValueExists(QStringLiteral("PORT")));
    QCOMPARE(key.ReadInteger(QStringLiteral("port")), 119);
    // 563 is 0x233, which the count below looks for.
    QVERIFY(key.WriteInteger(QStringLiteral("pOrT"), 563));
    QCOMPARE(key.ReadInteger(QStringLiteral("Port")), 563);

    // The spelling first written stays, and there is still one key and value.
    const QString text = FileText();
    QCOMPARE(
        text.count(QStringLiteral("[HKEY_CURRENT_USER\\SOFTWARE\\Varnox Quillet\\Accounts\\01]")),
        1);
    QCOMPARE(text.count(QStringLiteral("\"Port\"=dword:00000233")), 1);
    // Case-insensitive count of the value name's ending: 1 means no second, differently spelled
    // Port value was added.
    QCOMPARE(text.count(QStringLiteral("ort\""), Qt::CaseInsensitive), 1);

    // A key above a listed key exists, as after a regedit import.
    QVERIFY(key.OpenKeyReadOnly(QStringLiteral("Software\\Varnox Quillet")));
    // "Varnox" is only a string prefix of a path component, not a whole component, so no key
    // exists there.
    QVERIFY(!key.OpenKeyReadOnly(QStringLiteral("Software\\Varnox")));
}

void TestRegistryKey::openingAndAccess()
{
    RegistryKey key;
    // Without create, opening a missing key fails, and a failed open leaves the file uncreated.
    QVERIFY(!key.OpenKey(KeyPath, false));
    QVERIFY(!key.OpenKeyReadOnly(KeyPath));
    QVERIFY(!QFile::exists(FilePath())); // failing to open writes nothing
    // Writes fail while no key is open.
    QVERIFY(!key.WriteString(QStringLiteral("Name"), QStringLiteral("x")));

    QVERIFY(key.OpenKey(KeyPath, true));
    QVERIFY(!key.ValueExists(QStringLiteral("Name")));
    // A missing value reads as an empty string or 0, with no exception; only a wrong type throws.
    QCOMPARE(key.ReadString(QStringLiteral("Name")), QString());
    QCOMPARE(key.ReadInteger(QStringLiteral("Port")), 0);
    QVERIFY(key.WriteString(QStringLiteral("Name"), QStringLiteral("x")));
    // Deleting ignores case like every other lookup, and deleting a value that is gone returns
    // false.
    QVERIFY(key.DeleteValue(QStringLiteral("NAME")));
    QVERIFY(!key.ValueExists(QStringLiteral("Name")));
    QVERIFY(!key.DeleteValue(QStringLiteral("Name")));
    QVERIFY(key.WriteString(QStringLiteral("Name"), QStringLiteral("y")));

    // Reopening on the same object switches it to read-only: writes and deletes fail, reads still
    // work.
    QVERIFY(key.OpenKeyReadOnly(KeyPath));
    QVERIFY(!key.WriteString(QStringLiteral("Name"), QStringLiteral("z")));
    QVERIFY(!key.DeleteValue(QStringLiteral("Name")));
    QCOMPARE(key.ReadString(QStringLiteral("Name")), QStringLiteral("y"));
    key.CloseKey();
    // After CloseKey the object sees no values at all.
    QVERIFY(!key.ValueExists(QStringLiteral("Name")));
}

void TestRegistryKey::wrongTypeRaisesTypedError()
{
    // Hand-written with LF line ends and no byte-order mark; reading must still accept it. Port
    // holds text and Blob binary data, so each is the wrong type for the reads below.
    WriteFile("Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Varnox Quillet\\Accounts\\01]\n"
              "\"Name\"=\"Jo\"\n"
              "\"Port\"=\"119\"\n"
              "\"Blob\"=hex:01,02\n");
    RegistryKey key;
    QVERIFY(key.OpenKeyReadOnly(KeyPath));
    QCOMPARE(key.ReadString(QStringLiteral("Name")), QStringLiteral("Jo"));
    try {
        key.ReadInteger(QStringLiteral("Port"));
        QFAIL("no error raised");
    } catch (const RegistryDataError &error) {
        // The error carries both the message text and the name of the value that was read.
        QCOMPARE(error.Text(), QStringLiteral("Invalid data type for 'Port'"));
        QCOMPARE(error.ValueName(), QStringLiteral("Port"));
    }
    QVERIFY_THROWS_EXCEPTION(RegistryDataError, key.ReadString(QStringLiteral("Blob")));
    QVERIFY_THROWS_EXCEPTION(RegistryDataError, key.ReadBool(QStringLiteral("Name")));
    // The last-resort handler sees it as a standard exception with the text.
    try {
        key.ReadInteger(QStringLiteral("Name"));
        QFAIL("no error raised");
    } catch (const std::exception &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Invalid data type for 'Name'"));
    }
}

void TestRegistryKey::unknownTypesSurviveRewrite()
{
    // Types and lines that RegistryKey does not use itself: multi-string, expandable string,
    // binary with a continuation line, qword, a deletion marker and a comment.
    const QByteArray others =
        "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
        "\"Expand\"=hex(2):25,00,54,00,4d,00,50,00,25,00,00,00\n"
        "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
        "  16,17,18\n"
        "\"Big\"=hex(b):01,00,00,00,00,00,00,00\n"
        "\"Gone\"=-\n"
        "; a comment someone wrote\n";
    // Also a section from another hive and a key deletion, which must be kept though nothing here
    // reads them.
    WriteFile("Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Varnox Quillet\\Accounts\\01]\n" +
              others +
              "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"X\"=dword:00000001\n"
              "\n[-HKEY_CURRENT_USER\\SOFTWARE\\Old]\n");
    RegistryKey key;
    QVERIFY(key.OpenKey(KeyPath, true));
    // Expandable text is read as a string as stored; the variable is not expanded.
    QCOMPARE(key.ReadString(QStringLiteral("Expand")), QStringLiteral("%TMP%"));
    // A value given as =- counts as absent.
    QVERIFY(!key.ValueExists(QStringLiteral("Gone")));
    QVERIFY(key.WriteString(QStringLiteral("Name"), QStringLiteral("Jo")));

    const QString text = FileText();
    // After the rewrite all seeded lines are still there byte for byte; only line ends become
    // CRLF.
    QVERIFY2(text.contains(
                 QString::fromLatin1(others).replace(QStringLiteral("\n"), QStringLiteral("\r\n"))),
             qPrintable(text));
    QVERIFY(text.contains(
        QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"X\"=dword:00000001\r\n")));
    QVERIFY(text.contains(QStringLiteral("[-HKEY_CURRENT_USER\\SOFTWARE\\Old]\r\n")));
    // None of this is treated as damage, so no damaged copy is made.
    QVERIFY(!QFileInfo(FilePath()).dir().entryList({QStringLiteral("*damaged*")}).size());
}

void TestRegistryKey::concurrentWritersLoseNothing()
{
    QProcess first;
    QProcess second;
    const QString self = QCoreApplication::applicationFilePath();
    first.start(self, {QStringLiteral("--write-values"), QStringLiteral("A")});
    second.start(self, {QStringLiteral("--write-values"), QStringLiteral("B")});
    for (QProcess *child : {&first, &second}) {
        // Two minutes each; both children must exit normally with code 0, that is, every open and
        // write succeeded.
        QVERIFY(child->waitForFinished(120000));
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
    }
    RegistryKey key;
    QVERIFY(key.OpenKeyReadOnly(KeyPath));
    // All 50 values must survive, so the two processes' read-modify-write cycles must not
    // overwrite each other.
    for (const QString &prefix : {QStringLiteral("A"), QStringLiteral("B")}) {
        for (int i = 0; i < ValuesPerWriter; ++i) {
            QCOMPARE(key.ReadString(prefix + QString::number(i)),
                     prefix + QStringLiteral(" value %1").arg(i));
        }
    }
    // The lock file next to the settings file must be gone once both writers have finished.
    QVERIFY(!QFile::exists(FilePath() + QStringLiteral(".lock")));
}

void TestRegistryKey::fileIsPrivate()
{
    constexpr auto othersMay = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                               QFileDevice::WriteOther | QFileDevice::ExeOther;
    WriteFile("Windows Registry Editor Version 5.00\r\n");
    // Opens the seeded file to group and others, so the check below shows a write takes those bits
    // away again.
    QVERIFY(QFile::setPermissions(FilePath(), QFile::permissions(FilePath()) | othersMay));

    RegistryKey key;
    QVERIFY(key.OpenKey(KeyPath, true));
    QVERIFY(key.WriteString(QStringLiteral("Password"), QStringLiteral("secret")));
    const QFileDevice::Permissions permissions = QFile::permissions(FilePath());
    // After a write the owner can still read and write, and no group or other permission remains.
    QVERIFY(permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(permissions & othersMay, QFileDevice::Permissions());
}

void TestRegistryKey::damagedFileIsKeptAsCopy()
{
    // No header line and an invalid dword, so the file is damaged but partly readable.
    const QByteArray damaged = "not a registry file\n"
                               "[HKEY_CURRENT_USER\\SOFTWARE\\Varnox Quillet\\Accounts\\01]\n"
                               "\"Name\"=\"Jo\"\n"
                               "\"Port\"=dword:zz\n";
    WriteFile(damaged);
    RegistryKey key;
    QVERIFY(key.OpenKey(KeyPath, true));
    QCOMPARE(key.ReadString(QStringLiteral("Name")), QStringLiteral("Jo")); // what can be read is
    // The unreadable Port line is left out, while Name, which can be read, is kept.
    QVERIFY(!key.ValueExists(QStringLiteral("Port")));

    // The first write after loading a damaged file warns and keeps a copy of the old file.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("damaged.*kept as")));
    QVERIFY(key.WriteInteger(QStringLiteral("Port"), 119));
    // From here on any warning fails the test, so the second write must not warn again.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    QVERIFY(key.WriteInteger(QStringLiteral("SSize"), 500)); // said once: the file is sound now

    const QStringList copies =
        QFileInfo(FilePath()).dir().entryList({QStringLiteral("registry.reg.damaged-*")});
    // Two writes made exactly one copy; it holds the damaged bytes unchanged and is closed to
    // group and others.
    QCOMPARE(copies.size(), 1);
    QFile copy(QFileInfo(FilePath()).dir().filePath(copies.first()));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), damaged);
    QCOMPARE(copy.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    QCOMPARE(key.ReadString(QStringLiteral("Name")), QStringLiteral("Jo"));
    QCOMPARE(key.ReadInteger(QStringLiteral("Port")), 119);
}

// Writes between BeginChanges and CommitChanges reach the file together, and
// reads inside the transaction see them at once.
void TestRegistryKey::transactionWritesOnce()
{
    RegistryKey key;
    // The transaction is begun before any key is opened, and it spans a switch to a second key.
    QVERIFY(key.BeginChanges());
    QVERIFY(key.OpenKey(KeyPath, true));
    QVERIFY(key.WriteString(QStringLiteral("Name"), QStringLiteral("Jo")));
    QVERIFY(key.WriteInteger(QStringLiteral("Port"), 119));
    QVERIFY(key.OpenKey(QStringLiteral("SOFTWARE\\Varnox Quillet"), true));
    QVERIFY(key.WriteBool(QStringLiteral("LogErrors"), false));
    QVERIFY(key.ValueExists(QStringLiteral("LogErrors")));
    // Nothing reaches the disk before the commit; init removed the file, so it must still be
    // absent.
    QVERIFY(!QFile::exists(FilePath()));
    QVERIFY(key.CommitChanges());
    QVERIFY(key.CommitChanges()); // nothing open: nothing to do

    RegistryKey reader;
    QVERIFY(reader.OpenKeyReadOnly(KeyPath));
    QCOMPARE(reader.ReadString(QStringLiteral("Name")), QStringLiteral("Jo"));
    QCOMPARE(reader.ReadInteger(QStringLiteral("Port")), 119);
    QVERIFY(reader.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\Varnox Quillet")));
    QVERIFY(reader.ValueExists(QStringLiteral("LogErrors")));

    // The key's end commits what is still open.
    {
        RegistryKey late;
        QVERIFY(late.BeginChanges());
        // Without create this works only because the commit above already made the key.
        QVERIFY(late.OpenKey(KeyPath, false));
        QVERIFY(late.WriteString(QStringLiteral("Email"), QStringLiteral("jo@example.org")));
    }
    QVERIFY(reader.OpenKeyReadOnly(KeyPath));
    QCOMPARE(reader.ReadString(QStringLiteral("Email")), QStringLiteral("jo@example.org"));
}

// Thousands of values in one key, added, replaced and deleted: every lookup
// finds the right one after each kind of change.
void TestRegistryKey::manyValuesInOneKey()
{
    constexpr int count = 10000;
    {
        RegistryKey key;
        QVERIFY(key.BeginChanges());
        QVERIFY(key.OpenKey(KeyPath, true));
        for (int i = 0; i < count; ++i)
            QVERIFY(key.WriteInteger(QStringLiteral("V%1").arg(i), i));
        // Replaces V5000 without adding a value, and keeps the first spelling, as the last check
        // shows.
        QVERIFY(key.WriteInteger(QStringLiteral("v5000"), -1)); // replaced, spelling kept
        QVERIFY(key.DeleteValue(QStringLiteral("V10")));
        // The last value must still be found after the delete has taken a value out of the key.
        QVERIFY(key.WriteInteger(QStringLiteral("V9999"), 1)); // found after the delete
        QVERIFY(key.CommitChanges());
    }
    RegistryKey key;
    QVERIFY(key.OpenKeyReadOnly(KeyPath));
    QCOMPARE(key.ReadInteger(QStringLiteral("v0")), 0);
    QCOMPARE(key.ReadInteger(QStringLiteral("V5000")), -1);
    QVERIFY(!key.ValueExists(QStringLiteral("V10")));
    QCOMPARE(key.ReadInteger(QStringLiteral("V11")), 11);
    QCOMPARE(key.ReadInteger(QStringLiteral("V9999")), 1);
    // 10000 values minus the deleted V10 gives 9999 dword lines; the replacement adds none.
    QCOMPARE(FileText().count(QStringLiteral("=dword:")), count - 1);
    // -1 written as a dword appears as ffffffff.
    QVERIFY(FileText().contains(QStringLiteral("\"V5000\"=dword:ffffffff")));
}

// A file far larger than any settings file is not parsed, and nothing
// replaces it: the user may have put something else there.
void TestRegistryKey::oversizedFileIsNeverOverwritten()
{
    QByteArray bytes = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" +
                       KeyPath.toLatin1() + "]\r\n\"Name\"=\"Jo\"\r\n";
    // Pads with semicolons to exactly one byte over RegistryFileStore::MaxFileSize.
    bytes += QByteArray(RegistryFileStore::MaxFileSize + 1 - bytes.size(), ';');
    WriteFile(bytes);
    RegistryKey key;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("larger than 16 MiB.*not read")));
    QVERIFY(!key.OpenKeyReadOnly(KeyPath));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("larger than 16 MiB.*not read")));
    QVERIFY(!key.OpenKey(KeyPath, true));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("larger than 16 MiB.*not read")));
    QVERIFY(!key.BeginChanges());
    // No key is open after the failed opens, so the write fails.
    QVERIFY(!key.WriteString(QStringLiteral("Name"), QStringLiteral("Al")));
    QFile file(FilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is left byte for byte as it was seeded.
    QCOMPARE(file.readAll(), bytes);
}

int main(int argc, char *argv[])
{
    // Checked before QCoreApplication exists, so the child writes and exits without running any
    // test.
    if (argc == 3 && qstrcmp(argv[1], "--write-values") == 0)
        return WriteValues(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestRegistryKey test;

    // Records the source folder so QTest can find test data relative to this file.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_RegistryKey.moc"
