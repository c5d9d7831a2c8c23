/*
 * Tests how the newsgroup list model loads a cache file, filters its rows and sizes its name
 * column. One model, watched by a tester that checks its signals, is shared by every test
 * function, so the functions build on each other. The six-name file written at start is loaded,
 * kept through a failed load, cleared and reloaded, and then filtered case by case in the
 * data-driven tests.
 */
#include "GroupListModel.h"

#include "NewsgroupCache.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestGroupListModel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void loadShowsEveryCachedName();
    void missingFileKeepsTheRows();
    void filter_data();
    void filter();
    void columnWidth_data();
    void columnWidth();

private:
    QByteArrayList Rows() const;

    QTemporaryDir Folder;
    QString Path;
    GroupListModel Model;
    QAbstractItemModelTester Tester{&Model, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

void TestGroupListModel::initTestCase()
{
    // Test mode points standard paths at test locations instead of the user's own.
    QStandardPaths::setTestModeEnabled(true);
    Path = CacheFilePath(Folder.path() + QLatin1Char('/'), 1);
    QFile file(Path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Six names in mixed case and order; ALT.BINARIES.Y shows whether matching depends on case.
    file.write("comp.x\r\nalt.binaries.x\r\nalt.test\r\nalt.binaries.test\r\n"
               "ALT.BINARIES.Y\r\nalt.testing.z\r\n");
}

QByteArrayList TestGroupListModel::Rows() const
{
    QByteArrayList rows;
    for (int row = 0; row < Model.rowCount(); ++row)
        rows.append(Model.data(Model.index(row)).toString().toLocal8Bit());
    return rows;
}

void TestGroupListModel::loadShowsEveryCachedName()
{
    QString error;
    QVERIFY(Model.LoadCachedList(Path, &error));
    // Rows come sorted ignoring case, so ALT.BINARIES.Y falls between alt.binaries.x and alt.test.
    QCOMPARE(Rows(), QByteArrayList({"alt.binaries.test", "alt.binaries.x", "ALT.BINARIES.Y",
                                     "alt.test", "alt.testing.z", "comp.x"}));
    QCOMPARE(Model.AllGroups().Count(), 6);
}

void TestGroupListModel::missingFileKeepsTheRows()
{
    QString error;
    // A missing file is not an error: the load fails, no error text is set and the rows already
    // shown stay.
    QVERIFY(!Model.LoadCachedList(Folder.filePath(QStringLiteral("newsgroups.02")), &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(Model.rowCount(), 6);
    Model.Clear();
    QCOMPARE(Model.rowCount(), 0);
    // Reloading leaves six rows for the filter and width cases that follow.
    QVERIFY(Model.LoadCachedList(Path, &error));
}

void TestGroupListModel::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("category");
    QTest::addColumn<QByteArrayList>("rows");
    // Both text and category match with case, so neither bin nor the binary category picks up
    // ALT.BINARIES.Y.
    QTest::newRow("bin, all groups") << QStringLiteral("bin") << int(GroupListModel::AllCategories)
                                     << QByteArrayList({"alt.binaries.test", "alt.binaries.x"});
    QTest::newRow("binary groups") << QString() << int(GroupListModel::BinaryGroups)
                                   << QByteArrayList({"alt.binaries.test", "alt.binaries.x"});
    QTest::newRow("alt, test groups")
        << QStringLiteral("alt") << int(GroupListModel::TestGroups)
        << QByteArrayList({"alt.binaries.test", "alt.test", "alt.testing.z"});
    QTest::newRow("capitals do not match")
        << QStringLiteral("BIN") << int(GroupListModel::AllCategories)
        << QByteArrayList({"ALT.BINARIES.Y"});
    QTest::newRow("nothing") << QStringLiteral("zzz") << int(GroupListModel::AllCategories)
                             << QByteArrayList();
    // A category number the model does not know filters nothing out.
    QTest::newRow("unknown category is all")
        << QString() << 7
        << QByteArrayList({"alt.binaries.test", "alt.binaries.x", "ALT.BINARIES.Y", "alt.test",
                           "alt.testing.z", "comp.x"});
}

void TestGroupListModel::filter()
{
    QFETCH(QString, text);
    QFETCH(int, category);
    QFETCH(QByteArrayList, rows);
    Model.ApplyFilter(text, category);
    QCOMPARE(Rows(), rows);
    QCOMPARE(Model.ShownCount(), rows.size());
}

void TestGroupListModel::columnWidth_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("width");
    // Names draw 10 pixels a byte: comp.x 60, alt.test 80, alt.binaries.test 170.
    QTest::newRow("one name") << QStringLiteral("comp") << 68;
    QTest::newRow("widest counts") << QStringLiteral("alt") << 178;
    QTest::newRow("empty list") << QStringLiteral("zzz") << 8;
}

void TestGroupListModel::columnWidth()
{
    QFETCH(QString, filter);
    QFETCH(int, width);
    Model.ApplyFilter(filter, GroupListModel::AllCategories);
    QCOMPARE(Model.GroupColumnWidth([](QByteArrayView name) { return 10 * int(name.size()); }),
             width);
    // Widths are measured once per loaded list; a new measure needs a load.
    GroupListModel wide;
    QString error;
    QVERIFY(wide.LoadCachedList(Path, &error));
    wide.ApplyFilter(filter, GroupListModel::AllCategories);
    // Every name measures 700 here, yet the width comes back as 599 whenever any row is shown.
    QCOMPARE(wide.GroupColumnWidth([](QByteArrayView) { return 700; }),
             wide.ShownCount() > 0 ? 599 : 8);
}

QTEST_GUILESS_MAIN(TestGroupListModel)
#include "tst_GroupListModel.moc"
