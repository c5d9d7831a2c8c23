#include "PostJob.h"

#include <QtTest>

// The job itself runs in tst_QuilletPost, through the built program.
class TestPostJob final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void retryPause_data();
    void retryPause();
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

QTEST_APPLESS_MAIN(TestPostJob)
#include "tst_PostJob.moc"
