#include "PostJob.h"

#include <QtTest>

// The job itself runs in tst_QuilletPost, through the built program.
class TestPostJob final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void retryPause_data();
    void retryPause();
    void leftOutReason_data();
    void leftOutReason();
};

void TestPostJob::retryPause_data()
{
    QTest::addColumn<qint64>("base");
    QTest::addColumn<int>("retry");
    QTest::addColumn<qint64>("pause");
    QTest::newRow("first") << qint64(5000) << 1 << qint64(5000);
    QTest::newRow("second") << qint64(5000) << 2 << qint64(10000);
    QTest::newRow("third") << qint64(5000) << 3 << qint64(20000);
    QTest::newRow("seventh") << qint64(5000) << 7 << qint64(320000);
    QTest::newRow("eighth is capped") << qint64(5000) << 8 << qint64(600000);
    QTest::newRow("far past 32 bits") << qint64(5000) << 1000 << qint64(600000);
    QTest::newRow("no pause") << qint64(0) << 3 << qint64(0);
    QTest::newRow("not a retry") << qint64(5000) << 0 << qint64(0);
}

void TestPostJob::retryPause()
{
    QFETCH(qint64, base);
    QFETCH(int, retry);
    QTEST(RetryPause(base, retry), "pause");
}

// A user fixing the command line needs to know which of the window's reasons
// applies: a typo, a folder, an empty file or missing permissions.
void TestPostJob::leftOutReason_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<AddFileResult>("result");
    QTest::addColumn<QString>("reason");
    const auto unreadable = AddFileResult::EmptyOrUnreadable;
    QTest::newRow("missing") << QStringLiteral("missing.bin") << -1 << true << unreadable
                             << QStringLiteral("no such file");
    QTest::newRow("empty") << QStringLiteral("empty.bin") << 0 << true << unreadable
                           << QStringLiteral("empty file");
    QTest::newRow("folder") << QStringLiteral("folder") << -2 << true << unreadable
                            << QStringLiteral("a folder, not a file");
    QTest::newRow("no permission") << QStringLiteral("locked.bin") << 10 << false << unreadable
                                   << QStringLiteral("cannot be read: Permission denied");
    QTest::newRow("same name") << QStringLiteral("twin.bin") << 10 << true
                               << AddFileResult::DuplicateName
                               << QStringLiteral("a file with the same name is already listed");
}

void TestPostJob::leftOutReason()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(bool, readable);
    QFETCH(AddFileResult, result);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    if (size == -2) {
        QVERIFY(QDir(dir.path()).mkdir(name));
    } else if (size >= 0) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        file.close();
        if (!readable) {
            QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
            if (file.open(QIODevice::ReadOnly))
                QSKIP("this user reads files without read permission");
        }
    }
    QTEST(LeftOutReason(path, result), "reason");
}

QTEST_APPLESS_MAIN(TestPostJob)
#include "tst_PostJob.moc"
