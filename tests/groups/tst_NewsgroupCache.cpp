/*
 * A LIST reply is stripped of its status line and closing dot, its postable group names are
 * gathered into a GroupNameSet, and the set is written to a per-account cache file. These tests
 * check each of those steps alone, the whole path from raw reply to file bytes, and loading a file
 * back into a sorted set. Load and write failures are checked for whether they fill in the error
 * text.
 */
#include "NewsgroupCache.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A missing or unreadable file reads as marker text rather than as empty bytes, so it cannot pass
// for an empty cache.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Copies the set's names out in index order, which the load cases show is sorted order.
QByteArrayList Names(const GroupNameSet &set)
{
    QByteArrayList names;
    for (qint64 i = 0; i < set.Count(); ++i)
        names.append(set.At(i).toByteArray());
    return names;
}

} // namespace

class TestNewsgroupCache final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void fieldOf_data();
    void fieldOf();
    void stripReplyFrame_data();
    void stripReplyFrame();
    void cacheFileNamedAfterAccount();
    void replyToCacheFile_data();
    void replyToCacheFile();
    void namesHeldBeforeStayAsTheyWere();
    void loadSortsAndHonoursByteOrderMark_data();
    void loadSortsAndHonoursByteOrderMark();
    void missingOrUnwritableFile();
};

void TestNewsgroupCache::fieldOf_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("field");
    // Fields are counted from 0 at single spaces; the fourth field of a LIST line is its posting
    // flag.
    QTest::newRow("flag") << QByteArray("alt.test 0000012345 0000012300 y") << 3 << QByteArray("y");
    QTest::newRow("no flag") << QByteArray("alt.test 12 10") << 3 << QByteArray();
    QTest::newRow("name") << QByteArray("alt.test 12 10") << 0 << QByteArray("alt.test");
    QTest::newRow("last") << QByteArray("alt.test 12 10") << 2 << QByteArray("10");
    // A line with no space yields nothing, even at index 0, while the last field of a line that
    // has spaces is returned.
    QTest::newRow("no separator") << QByteArray("alt.test") << 0 << QByteArray();
    QTest::newRow("empty line") << QByteArray() << 0 << QByteArray();
    // Two spaces make an empty field, so the fields of this line are a, empty, b, c and y.
    QTest::newRow("two spaces") << QByteArray("a  b c y") << 1 << QByteArray();
    QTest::newRow("two spaces shift") << QByteArray("a  b c y") << 3 << QByteArray("c");
    // Only the space separates fields; a tab stays inside the field.
    QTest::newRow("tab no separator") << QByteArray("a\t1 2 y") << 0 << QByteArray("a\t1");
}

void TestNewsgroupCache::fieldOf()
{
    QFETCH(QByteArray, line);
    QFETCH(int, index);
    QFETCH(QByteArray, field);
    QCOMPARE(FieldOf(line, index, ' ').toByteArray(), field);
}

void TestNewsgroupCache::stripReplyFrame_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("stripped");
    // The status line, the closing dot line and the line end before it go; line ends between
    // groups stay.
    QTest::newRow("list") << QByteArray("215 list\r\nalt.a 2 1 y\r\nalt.b 2 1 n\r\n.\r\n")
                          << QByteArray("alt.a 2 1 y\r\nalt.b 2 1 n");
    QTest::newRow("empty list") << QByteArray("215 list\r\n.\r\n") << QByteArray();
    QTest::newRow("empty newgroups") << QByteArray("231 new\r\n.\r\n") << QByteArray();
    QTest::newRow("no line break") << QByteArray("215") << QByteArray("15");
}

void TestNewsgroupCache::stripReplyFrame()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, stripped);
    StripReplyFrame(reply);
    QCOMPARE(reply, stripped);
}

void TestNewsgroupCache::cacheFileNamedAfterAccount()
{
    // The account number is written with at least two digits: 1 gives 01, while 10 stays 10.
    QCOMPARE(CacheFilePath(QStringLiteral("/data/"), 1), QStringLiteral("/data/newsgroups.01"));
    QCOMPARE(CacheFilePath(QStringLiteral("/data/"), 3), QStringLiteral("/data/newsgroups.03"));
    QCOMPARE(CacheFilePath(QStringLiteral("/data/"), 10), QStringLiteral("/data/newsgroups.10"));
}

void TestNewsgroupCache::replyToCacheFile_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("file");
    const QByteArray name300(300, 'x');
    // Only y is kept: n, m and a missing flag are dropped. Alt.A repeats alt.a when case is
    // ignored, so only the first spelling stays.
    QTest::newRow("flags, case and missing flag")
        << QByteArray("215 list\r\nalt.a 2 1 y\r\nalt.b 2 1 n\r\nalt.c 2 1 m\r\nAlt.A 5 1 y\r\n"
                      "alt.d 2 1\r\n.\r\n")
        << QByteArray("alt.a\r\n");
    QTest::newRow("order ignores case")
        << QByteArray("215 list\r\nAlt.B 1 1 y\r\ncomp.x 1 1 y\r\nalt.a 1 1 y\r\n.\r\n")
        << QByteArray("alt.a\r\nAlt.B\r\ncomp.x\r\n");
    // Names are cut to 255 bytes before they are stored.
    QTest::newRow("300-byte name") << QByteArray("215 list\r\n" + name300 + " 1 1 y\r\n.\r\n")
                                   << QByteArray(name300.left(255) + "\r\n");
    // Two names that differ only past byte 255 become one entry after the cut.
    QTest::newRow("equal after the cut")
        << QByteArray("215 list\r\n" + name300 + "a 1 1 y\r\n" + name300 + "B 1 1 y\r\n.\r\n")
        << QByteArray(name300.left(255) + "\r\n");
    QTest::newRow("only closed groups")
        << QByteArray("215 list\r\nalt.b 2 1 n\r\nalt.c 2 1 n\r\n.\r\n") << QByteArray();
    // A lone LF or a lone CR also ends a line.
    QTest::newRow("lone LF and CR")
        << QByteArray("215 list\r\nb.x 1 1 y\nc.x 1 1 y\ra.x 1 1 y\r\n.\r\n")
        << QByteArray("a.x\r\nb.x\r\nc.x\r\n");
    // A line whose name field is empty is skipped even though its flag is y.
    QTest::newRow("empty name") << QByteArray("215 list\r\n x 1 y\r\na.x 1 1 y\r\n.\r\n")
                                << QByteArray("a.x\r\n");
}

void TestNewsgroupCache::replyToCacheFile()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, file);
    QTemporaryDir folder;
    const QString path = CacheFilePath(folder.path() + QLatin1Char('/'), 1);
    StripReplyFrame(reply);
    QVERIFY(!reply.isEmpty());
    GroupNameSet set;
    AddPostableGroups(reply, set);
    QString error;
    const std::optional<qint64> written = WriteCache(set, path, &error);
    QVERIFY2(written, qPrintable(error));
    QCOMPARE(ReadAll(path), file);
    // WriteCache reports how many names it wrote, which equals the number of lines in the file.
    QCOMPARE(*written, qint64(file.count('\n')));
}

void TestNewsgroupCache::namesHeldBeforeStayAsTheyWere()
{
    GroupNameSet set;
    QCOMPARE(AddPostableGroups("alt.Old 1 1 y\r\nb.x 1 1 y", set), 2);
    // ALT.OLD and B.Y repeat held names when case is ignored, and a.z is closed, so only b.y is
    // new; the set keeps the spellings added first.
    QCOMPARE(AddPostableGroups("ALT.OLD 1 1 y\r\nb.y 1 1 y\r\nB.Y 1 1 y\r\na.z 1 1 n", set), 1);
    QCOMPARE(Names(set), QByteArrayList({"alt.Old", "b.x", "b.y"}));
}

void TestNewsgroupCache::loadSortsAndHonoursByteOrderMark_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArrayList>("names");
    const QByteArrayList sorted{"alt.a", "Alt.B", "comp.x"};
    QTest::newRow("other order") << QByteArray("comp.x\r\nAlt.B\r\nalt.a\r\n") << sorted;
    // The last line may end without any line end.
    QTest::newRow("mixed line ends") << QByteArray("comp.x\nAlt.B\ralt.a") << sorted;
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF"
                                              "comp.x\r\nAlt.B\r\nalt.a\r\n")
                                << sorted;
    // The explicit length of 2 + 2 * 21 bytes keeps the mark and 21 UTF-16 units, so the file ends
    // on the last line's CR without its LF.
    QTest::newRow("utf-16 mark")
        << QByteArray("\xFF\xFE"
                      "c\0o\0m\0p\0.\0x\0\r\0\n\0A\0l\0t\0.\0B\0\r\0\n\0a\0l\0t\0.\0a\0\r\0\n\0",
                      2 + 2 * 21)
        << sorted;
    // Blank lines are skipped, and ALT.A, a repeat of alt.a when case is ignored, is held once.
    QTest::newRow("blank lines and repeats")
        << QByteArray("comp.x\r\n\r\nAlt.B\r\nalt.a\r\nALT.A\r\n") << sorted;
    // An empty file loads as an empty set, not as a failure.
    QTest::newRow("empty file") << QByteArray() << QByteArrayList();
}

void TestNewsgroupCache::loadSortsAndHonoursByteOrderMark()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArrayList, names);
    QTemporaryDir folder;
    const QString path = CacheFilePath(folder.path() + QLatin1Char('/'), 2);
    WriteBytes(path, file);
    QString error;
    const std::optional<GroupNameSet> set = LoadCache(path, &error);
    QVERIFY2(set, qPrintable(error));
    QCOMPARE(Names(*set), names);
}

void TestNewsgroupCache::missingOrUnwritableFile()
{
    QTemporaryDir folder;
    QString error;
    // A missing file gives no set and leaves the error text empty.
    QVERIFY(!LoadCache(folder.filePath(QStringLiteral("newsgroups.01")), &error));
    QVERIFY(error.isEmpty());

    GroupNameSet set;
    AddPostableGroups("a.x 1 1 y", set);
    const QString path = folder.filePath(QStringLiteral("no-such-folder/newsgroups.01"));
    // Writing into a folder that does not exist fails and fills in the error text.
    QVERIFY(!WriteCache(set, path, &error));
    QVERIFY(!error.isEmpty());
}

// The cache functions need no application object, so the test runs without one.
QTEST_APPLESS_MAIN(TestNewsgroupCache)
#include "tst_NewsgroupCache.moc"
