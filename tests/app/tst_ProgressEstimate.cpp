#include "ProgressEstimate.h"

#include <QtTest>

class TestProgressEstimate final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timeFormats_data();
    void timeFormats();
    void elapsedSurvivesTickWrap();
    void percent_data();
    void percent();
    void firstEstimateAtOneBytePerSecond();
    void secondBatchStartsFromFirstSpeed();
    void completeBatchTotalsElapsed();
    void estimateBelowElapsedLeavesNothing();
    void stalledTransferIsBounded();
    void ticksOncePerSecondUntilStopped();
    void gaugesStopAtTheirMaximum();
};

void TestProgressEstimate::timeFormats_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("longText");
    QTest::addColumn<QString>("shortText");
    QTest::newRow("0") << qint64(0) << QStringLiteral("00:00:00") << QStringLiteral("00:00");
    QTest::newRow("7") << qint64(7) << QStringLiteral("00:00:07") << QStringLiteral("00:07");
    QTest::newRow("125") << qint64(125) << QStringLiteral("00:02:05") << QStringLiteral("02:05");
    QTest::newRow("3599") << qint64(3599) << QStringLiteral("00:59:59") << QStringLiteral("59:59");
    QTest::newRow("3600") << qint64(3600) << QStringLiteral("01:00:00")
                          << QStringLiteral("01:00:00");
    QTest::newRow("3723") << qint64(3723) << QStringLiteral("01:02:03")
                          << QStringLiteral("01:02:03");
    QTest::newRow("3725") << qint64(3725) << QStringLiteral("01:02:05")
                          << QStringLiteral("01:02:05");
    QTest::newRow("a day") << qint64(86400) << QStringLiteral("24:00:00")
                           << QStringLiteral("24:00:00");
    QTest::newRow("123 hours") << qint64(123 * 3600) << QStringLiteral("123:00:00")
                               << QStringLiteral("123:00:00");
    QTest::newRow("negative") << qint64(-5) << QStringLiteral("00:00:00")
                              << QStringLiteral("00:00");
}

void TestProgressEstimate::timeFormats()
{
    QFETCH(qint64, seconds);
    QTEST(FormatLongTime(seconds), "longText");
    QTEST(FormatShortTime(seconds), "shortText");
}

void TestProgressEstimate::elapsedSurvivesTickWrap()
{
    QCOMPARE(ElapsedSecondsSince(1000, 4999), 3);
    // The 32-bit millisecond counter wrapped 8,096 ms after the start.
    QCOMPARE(ElapsedSecondsSince(0xFFFFF000U, 0x00000FA0U), 8);
}

void TestProgressEstimate::percent_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<int>("percent");
    QTest::newRow("nothing") << qint64(0) << qint64(1000) << 0;
    QTest::newRow("a third truncates") << qint64(1) << qint64(3) << 33;
    QTest::newRow("29 of 100 is not 28") << qint64(29) << qint64(100) << 29;
    QTest::newRow("almost") << qint64(999) << qint64(1000) << 99;
    QTest::newRow("all") << qint64(1000) << qint64(1000) << 100;
    QTest::newRow("past 32 bits") << (qint64(3) << 30) << (qint64(4) << 30) << 75;
    QTest::newRow("no maximum yet") << qint64(0) << qint64(0) << 0;
}

void TestProgressEstimate::percent()
{
    QFETCH(qint64, done);
    QFETCH(qint64, maximum);
    ProgressEstimate estimate;
    estimate.ShowBatchProgress(maximum);
    estimate.BeginArticleProgress(done);
    estimate.StartProgressClock();
    estimate.AddBytesSent(done, 1);
    QTEST(estimate.PercentDone(), "percent");
}

void TestProgressEstimate::firstEstimateAtOneBytePerSecond()
{
    ProgressEstimate estimate;
    estimate.ShowBatchProgress(5000);
    estimate.BeginArticleProgress(1200);
    estimate.StartProgressClock();
    QCOMPARE(estimate.TimeLine(), QStringLiteral("00:00:00 / ???"));
    QCOMPARE(estimate.Caption(), QStringLiteral("Quillet - [0%, ???]"));

    // Second 0: both speeds still 1.0, so 5,000 bytes take 5,000 seconds.
    QVERIFY(estimate.ProgressTick(0));
    QCOMPARE(estimate.SmoothedSpeed(), 1.0);
    QCOMPARE(estimate.EstimatedTotalSeconds(), 5000);
    QCOMPARE(estimate.TimeLine(), QStringLiteral("00:00:00 / 01:23:20"));
    QCOMPARE(estimate.Caption(), QStringLiteral("Quillet - [0%, 01:23:20]"));

    // A chunk moves the percentage but not the time texts.
    estimate.AddBytesSent(1000, 0);
    QCOMPARE(estimate.PercentDone(), 20);
    QCOMPARE(estimate.Caption(), QStringLiteral("Quillet - [20%, 01:23:20]"));

    // Second 1: 1,000 bytes per second, averaged with the 1.0 before it.
    QVERIFY(estimate.ProgressTick(1));
    QCOMPARE(estimate.CurrentSpeed(), 1000.0);
    QCOMPARE(estimate.SmoothedSpeed(), 500.5);
    QCOMPARE(estimate.EstimatedTotalSeconds(), 9);
    QCOMPARE(estimate.TimeLine(), QStringLiteral("00:00:01 / 00:00:09"));
    QCOMPARE(estimate.Caption(), QStringLiteral("Quillet - [20%, 00:08]"));
}

void TestProgressEstimate::secondBatchStartsFromFirstSpeed()
{
    ProgressEstimate estimate;
    estimate.ShowBatchProgress(4000);
    estimate.BeginArticleProgress(4000);
    estimate.StartProgressClock();
    estimate.ProgressTick(0);
    for (qint32 second = 1; second <= 4; ++second) {
        estimate.AddBytesSent(1000, second);
        estimate.ProgressTick(second);
    }
    estimate.StopProgress();
    const double left = estimate.SmoothedSpeed();
    QVERIFY(left > 500.0);

    estimate.ShowBatchProgress(100000);
    estimate.BeginArticleProgress(100000);
    estimate.StartProgressClock();
    QVERIFY(estimate.ProgressTick(0));
    QCOMPARE(estimate.SmoothedSpeed(), (1.0 + left) * 0.5);
    QCOMPARE(estimate.EstimatedTotalSeconds(), qint64(100000 / ((1.0 + left) * 0.5)));
}

void TestProgressEstimate::completeBatchTotalsElapsed()
{
    ProgressEstimate estimate;
    estimate.ShowBatchProgress(3000);
    estimate.BeginArticleProgress(3000);
    estimate.StartProgressClock();
    // Ten slow seconds, then everything at once.
    for (qint32 second = 0; second < 10; ++second)
        estimate.ProgressTick(second);
    estimate.AddBytesSent(3000, 10);
    QVERIFY(estimate.ProgressTick(10));
    QCOMPARE(estimate.PercentDone(), 100);
    QCOMPARE(estimate.TotalText(), estimate.ElapsedText());
    QCOMPARE(estimate.TimeLine(), QStringLiteral("00:00:10 / 00:00:10"));
    // The caption's remaining time still comes from the estimate, which the
    // slow start holds back: 3,000 bytes at about 225 bytes per second.
    QCOMPARE(estimate.EstimatedTotalSeconds(), 13);
    QCOMPARE(estimate.Caption(), QStringLiteral("Quillet - [100%, 00:03]"));
}

void TestProgressEstimate::estimateBelowElapsedLeavesNothing()
{
    ProgressEstimate estimate;
    estimate.ShowBatchProgress(10000);
    estimate.BeginArticleProgress(10000);
    estimate.StartProgressClock();
    // A fast first second, then a stall: the total (10,000 bytes at about
    // 3,750 bytes per second) falls below the elapsed time.
    estimate.AddBytesSent(9000, 1);
    QVERIFY(estimate.ProgressTick(2));
    QVERIFY(estimate.ProgressTick(3));
    QCOMPARE(estimate.EstimatedTotalSeconds(), 2);
    QCOMPARE(estimate.RemainingSeconds(), 0);
    QCOMPARE(estimate.Caption(), QStringLiteral("Quillet - [90%, 00:00]"));
}

void TestProgressEstimate::stalledTransferIsBounded()
{
    ProgressEstimate estimate;
    estimate.ShowBatchProgress(qint64(2) << 30);
    estimate.BeginArticleProgress(4096);
    estimate.StartProgressClock();
    // Nothing moves for hours: the average halves every second until it
    // underflows to zero. No estimate is shown rather than a wrapped or
    // absurd one.
    for (qint32 second = 0; second < 2000; ++second) {
        estimate.ProgressTick(second);
        QCOMPARE(estimate.TotalText(), QStringLiteral("???"));
        QCOMPARE(estimate.RemainingText(), QStringLiteral("???"));
        QCOMPARE(estimate.EstimatedTotalSeconds(), -1);
    }
    QCOMPARE(estimate.SmoothedSpeed(), 0.0);
    QCOMPARE(estimate.TimeLine(), QStringLiteral("00:33:19 / ???"));
}

void TestProgressEstimate::ticksOncePerSecondUntilStopped()
{
    ProgressEstimate estimate;
    estimate.ShowBatchProgress(100);
    estimate.StartProgressClock();
    QVERIFY(estimate.ProgressTick(0));
    QVERIFY(!estimate.ProgressTick(0)); // ten wake-ups a second, one refresh
    QVERIFY(estimate.ProgressTick(1));
    estimate.StopProgress();
    estimate.StopProgress();
    QVERIFY(!estimate.ProgressTick(2));
    QCOMPARE(estimate.ElapsedText(), QStringLiteral("00:00:01"));
    // However often it was stopped, one start lets it run again: a batch that
    // failed before its first article leaves a running clock for the next.
    estimate.StartProgressClock();
    QCOMPARE(estimate.TimeLine(), QStringLiteral("00:00:00 / ???"));
    QVERIFY(estimate.ProgressTick(0));
}

void TestProgressEstimate::gaugesStopAtTheirMaximum()
{
    ProgressEstimate estimate;
    estimate.ShowBatchProgress(1000);
    // The description article adds nothing to the batch, yet its bytes count.
    estimate.BeginArticleProgress(300);
    estimate.AddBytesSent(200, 0);
    estimate.AddBytesSent(200, 0);
    QCOMPARE(estimate.ArticleProgress(), 300);
    QCOMPARE(estimate.BatchProgress(), 400);
    estimate.BeginArticleProgress(900);
    estimate.AddBytesSent(900, 0);
    QCOMPARE(estimate.BatchProgress(), 1000);
    QCOMPARE(estimate.PercentDone(), 100);
    estimate.SetBatchMaximum(1200); // a part's overhead
    QCOMPARE(estimate.BatchProgress(), 1000);
    estimate.SetBatchMaximum(600); // resumed parts taken off
    QCOMPARE(estimate.BatchProgress(), 600);
}

QTEST_APPLESS_MAIN(TestProgressEstimate)
#include "tst_ProgressEstimate.moc"
