#include "FileListModel.h"

#include <sys/stat.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestFileListModel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void AddRulesGiveReasons();
    void SortByNameFoldsOnlyAToZ();
    void SortBySize();
    void RemovingRows();
    void OnlyRegularFilesNeverBlocking();
    void LockedListRefusesChanges();

private:
    QString Write(const QTemporaryDir &dir, const QString &relative, qint64 size);
};

QString TestFileListModel::Write(const QTemporaryDir &dir, const QString &relative, qint64 size)
{
    const QString path = dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QByteArray(size, 'x'));
    return path;
}

void TestFileListModel::AddRulesGiveReasons()
{
    QTemporaryDir dir;
    FileListModel model;
    QAbstractItemModelTester tester(&model);
    QSignalSpy changed(&model, &FileListModel::BatchChanged);
    model.SetIconLookup([](const QString &) { return 7; });

    const QStringList paths = {
        Write(dir, QStringLiteral("a.txt"), 10),     Write(dir, QStringLiteral("empty.txt"), 0),
        dir.filePath(QStringLiteral("missing.txt")), dir.path(),
        Write(dir, QStringLiteral("A.TXT"), 20),     Write(dir, QStringLiteral("other/a.txt"), 30),
        Write(dir, QStringLiteral("a.txt"), 10),
    };
    const QList<AddFileResult> results = model.AddFiles(paths);
    QCOMPARE(results,
             (QList<AddFileResult>{AddFileResult::Added, AddFileResult::EmptyOrUnreadable,
                                   AddFileResult::EmptyOrUnreadable,
                                   AddFileResult::EmptyOrUnreadable, AddFileResult::Added,
                                   AddFileResult::DuplicateName, AddFileResult::DuplicateName}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.Count(), 2);
    QCOMPARE(model.First(), (FileEntry{QStringLiteral("a.txt"), 10, paths[0], 7,
                                       QFileInfo(paths[0]).lastModified()}));
    QCOMPARE(model.At(1).Name, QStringLiteral("A.TXT"));
    QCOMPARE(model.TotalSize(), 30);
    QCOMPARE(model.data(model.index(1, FileListModel::SizeColumn)).toString(),
             QStringLiteral("20"));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QVERIFY(!AddFileResultText(AddFileResult::DuplicateName).isEmpty());
    QVERIFY(AddFileResultText(AddFileResult::Added).isEmpty());
}

void TestFileListModel::SortByNameFoldsOnlyAToZ()
{
    FileListModel model;
    QAbstractItemModelTester tester(&model);
    for (const char *name : {"b", "_x", "a2", "A"})
        model.AppendEntry({QString::fromLatin1(name), 1, QString(), -1});
    QSignalSpy changed(&model, &FileListModel::BatchChanged);
    const QPersistentModelIndex b = model.index(0, 0);
    model.sort(FileListModel::NameColumn, Qt::AscendingOrder);
    QStringList names;
    for (const FileEntry &row : model.Entries())
        names << row.Name;
    // "_" (0x5F) sorts after the folded capitals A to Z (0x41 to 0x5A).
    QCOMPARE(names, (QStringList{QStringLiteral("A"), QStringLiteral("a2"), QStringLiteral("b"),
                                 QStringLiteral("_x")}));
    QCOMPARE(b.row(), 2);
    QCOMPARE(changed.count(), 1);
    model.sort(FileListModel::NameColumn, Qt::DescendingOrder);
    QCOMPARE(model.First().Name, QStringLiteral("_x"));
}

void TestFileListModel::SortBySize()
{
    FileListModel model;
    QAbstractItemModelTester tester(&model);
    model.AppendEntry({QStringLiteral("m"), 5, QString(), -1});
    model.AppendEntry({QStringLiteral("l"), qint64(3) << 32, QString(), -1});
    model.AppendEntry({QStringLiteral("s"), 1, QString(), -1});
    model.sort(FileListModel::SizeColumn, Qt::DescendingOrder);
    QCOMPARE(model.First().Name, QStringLiteral("l"));
    QCOMPARE(model.At(2).Name, QStringLiteral("s"));
    model.sort(FileListModel::SizeColumn, Qt::AscendingOrder);
    QCOMPARE(model.First().Name, QStringLiteral("s"));
    QCOMPARE(model.TotalSize(), (qint64(3) << 32) + 6);
}

void TestFileListModel::RemovingRows()
{
    FileListModel model;
    QAbstractItemModelTester tester(&model);
    for (const char *name : {"a", "b", "c", "d"})
        model.AppendEntry({QString::fromLatin1(name), 1, QString(), -1});
    QSignalSpy changed(&model, &FileListModel::BatchChanged);
    model.RemoveFirst(); // the engine's removal is not a change of the batch
    QCOMPARE(changed.count(), 0);
    QCOMPARE(model.First().Name, QStringLiteral("b"));
    model.RemoveRows({});
    QCOMPARE(changed.count(), 0);
    model.RemoveRows({2, 0, 2, 9});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.Count(), 1);
    QCOMPARE(model.First().Name, QStringLiteral("c"));
    model.Clear();
    QVERIFY(model.IsEmpty());
    QCOMPARE(changed.count(), 2);
}

void TestFileListModel::OnlyRegularFilesNeverBlocking()
{
    QTemporaryDir dir;
    // Opening a FIFO nobody writes to would wait for ever.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FileListModel model;
    QCOMPARE(model.AddFiles({fifo, QStringLiteral("/dev/zero"), QStringLiteral("/dev/null")}),
             QList<AddFileResult>(3, AddFileResult::EmptyOrUnreadable));
    QVERIFY(model.IsEmpty());
}

void TestFileListModel::LockedListRefusesChanges()
{
    QTemporaryDir dir;
    FileListModel model;
    QAbstractItemModelTester tester(&model);
    model.AddFiles(
        {Write(dir, QStringLiteral("b.txt"), 10), Write(dir, QStringLiteral("a.txt"), 20)});
    const QList<FileEntry> before = model.Entries();
    QSignalSpy changed(&model, &FileListModel::BatchChanged);
    model.SetLocked(true);
    const QString c = Write(dir, QStringLiteral("c.txt"), 30);
    QCOMPARE(model.AddFiles({c}), QList<AddFileResult>{AddFileResult::ListLocked});
    QCOMPARE(model.AddFile(c), AddFileResult::ListLocked);
    model.AppendEntry(FileEntry{QStringLiteral("d.txt"), 5, c, -1, {}});
    model.sort(FileListModel::NameColumn);
    model.RemoveRows({0});
    model.Clear();
    QCOMPARE(model.Entries(), before);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!AddFileResultText(AddFileResult::ListLocked).isEmpty());
    // The engine's own removal of a finished file still works.
    model.RemoveFirst();
    QCOMPARE(model.Count(), 1);
    model.SetLocked(false);
    model.Clear();
    QVERIFY(model.IsEmpty());
}

QTEST_GUILESS_MAIN(TestFileListModel)
#include "tst_FileListModel.moc"
