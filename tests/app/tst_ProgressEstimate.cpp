/*
 * Scripted tests of ProgressEstimate and of the helpers FormatLongTime, FormatShortTime and
 * ElapsedSecondsSince. Each test passes explicit second numbers to ProgressTick and AddBytesSent,
 * so no real clock runs and every figure is exact. A batch is set up with ShowBatchProgress,
 * BeginArticleProgress and StartProgressClock before bytes and ticks are fed in. The cases cover
 * time formatting, truncated percentages, the first speed measurement, the speed carried into a
 * second batch, and bounds on the estimated total. They also cover batches continued from an
 * earlier run and progress kept within gauge maxima.
 */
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
    void noFiguresBeforeFirstMeasurement();
    void secondBatchStartsFromFirstSpeed();
    void completeBatchTotalsElapsed();
    void totalNeverBelowElapsed_data();
    void totalNeverBelowElapsed();
    void continuedBatchShowsWholeBatch();
    void stalledTransferIsBounded();
    void ticksOncePerSecondUntilStopped();
    void gaugesStopAtTheirMaximum();
};

// Below one hour the short form drops the hours. From 3,600 seconds on, both forms are equal, and
// hours do not wrap at 24 (86,400 gives 24:00:00). Negative input shows as zero.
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
    // 4,999 - 1,000 = 3,999 ms, which truncates to 3 seconds. The wrapped pair spans 8,096 ms and
    // likewise gives 8.
    QCOMPARE(ElapsedSecondsSince(1000, 4999), 3);
    // The 32-bit millisecond counter wrapped 8,096 ms after the start.
    QCOMPARE(ElapsedSecondsSince(0xFFFFF000U, 0x00000FA0U), 8);
}

// Percentages truncate, so 1 of 3 is 33 and 999 of 1,000 is 99. The "29 of 100" row requires
// exactly 29. The 32-bit row uses 3·2^30 of 4·2^30, totals above the 32-bit range, for 75. A
// maximum of 0 gives 0.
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
    // The article maximum is set to done, so all the bytes fit in it. The second argument is the
    // second number in which the bytes arrive.
    estimate.AddBytesSent(done, 1);
    QTEST(estimate.PercentDone(), "percent");
}

void TestProgressEstimate::noFiguresBeforeFirstMeasurement()
{
    ProgressEstimate estimate;
    estimate.ShowBatchProgress(5000);
    estimate.BeginArticleProgress(1200);
    estimate.StartProgressClock();
    QCOMPARE(estimate.TimeLine(), QStringLiteral("00:00:00 / ???"));
    QCOMPARE(estimate.Caption(), QStringLiteral("Quillet - [0%, ???]"));

    // Second 0: nothing measured yet, so no speed and no estimate.
    QVERIFY(estimate.ProgressTick(0));
    QVERIFY(!estimate.SpeedMeasured());
    QCOMPARE(estimate.EstimatedTotalSeconds(), -1);
    QCOMPARE(estimate.TimeLine(), QStringLiteral("00:00:00 / ???"));

    // A chunk moves the percentage but gives no speed within second 0.
    estimate.AddBytesSent(1000, 0);
    QCOMPARE(estimate.PercentDone(), 20);
    QVERIFY(!estimate.SpeedMeasured());
    QCOMPARE(estimate.Caption(), QStringLiteral("Quillet - [20%, ???]"));

    // Second 1: 1,000 bytes per second, the first figure taken as it is.
    QVERIFY(estimate.ProgressTick(1));
    QVERIFY(estimate.SpeedMeasured());
    QCOMPARE(estimate.CurrentSpeed(), 1000.0);
    QCOMPARE(estimate.SmoothedSpeed(), 1000.0);
    // 1,000 of 5,000 bytes are sent at 1,000 bytes a second. The remaining 4,000 bytes take 4
    // seconds, and 1 elapsed plus 4 gives a total of 5. The caption shows the 4 seconds left in
    // the short form, 00:04.
    QCOMPARE(estimate.EstimatedTotalSeconds(), 5);
    QCOMPARE(estimate.TimeLine(), QStringLiteral("00:00:01 / 00:00:05"));
    QCOMPARE(estimate.Caption(), QStringLiteral("Quillet - [20%, 00:04]"));
}

// Four seconds at 1,000 bytes a second give a smoothed speed of 1,000. After the stop, the next
// batch of 100,000 bytes gets an estimate at second 0 from that carried speed: 100,000 / 1,000 =
// 100 seconds. A first batch gets no estimate at second 0.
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
    QCOMPARE(left, 1000.0);

    estimate.ShowBatchProgress(100000);
    estimate.BeginArticleProgress(100000);
    estimate.StartProgressClock();
    QVERIFY(estimate.ProgressTick(0));
    QCOMPARE(estimate.SmoothedSpeed(), left);
    QCOMPARE(estimate.EstimatedTotalSeconds(), 100);
}

void TestProgressEstimate::completeBatchTotalsElapsed()
{
    ProgressEstimate estimate;
    estimate.ShowBatchProgress(3000);
    estimate.BeginArticleProgress(3000);
    estimate.StartProgressClock();
    // Ten silent seconds, then everything at once.
    for (qint32 second = 0; second < 10; ++second)
        estimate.ProgressTick(second);
    estimate.AddBytesSent(3000, 10);
    QVERIFY(estimate.ProgressTick(10));
    QCOMPARE(estimate.PercentDone(), 100);
    // With all bytes in, the total equals the elapsed 10 seconds after ten silent seconds, and the
    // caption shows nothing left.
    QCOMPARE(estimate.TotalText(), estimate.ElapsedText());
    QCOMPARE(estimate.TimeLine(), QStringLiteral("00:00:10 / 00:00:10"));
    QCOMPARE(estimate.EstimatedTotalSeconds(), 10);
    QCOMPARE(estimate.Caption(), QStringLiteral("Quillet - [100%, 00:00]"));
}

// At a slow rate a lagging average once put the total below the time
// already spent ("00:00:09 / 00:00:08").
void TestProgressEstimate::totalNeverBelowElapsed_data()
{
    QTest::addColumn<qint64>("batch");
    QTest::addColumn<qint64>("perSecond");
    QTest::addColumn<qint64>("firstSecond");
    QTest::newRow("slow and steady") << qint64(3000000) << qint64(300000) << qint64(300000);
    QTest::newRow("fast start, then slow") << qint64(10000) << qint64(50) << qint64(9000);
    QTest::newRow("nothing after the start") << qint64(10000) << qint64(0) << qint64(9000);
}

// The loop runs until second 20 or until the batch is full, checking the estimate against the
// elapsed second after every tick. The time line is printed if a check fails. In the first row,
// 3,000,000 bytes at 300,000 a second fill the batch at second 10.
void TestProgressEstimate::totalNeverBelowElapsed()
{
    QFETCH(qint64, batch);
    QFETCH(qint64, perSecond);
    QFETCH(qint64, firstSecond);
    ProgressEstimate estimate;
    estimate.ShowBatchProgress(batch);
    estimate.BeginArticleProgress(batch);
    estimate.StartProgressClock();
    // The first chunk lands in second 1. Each later chunk is added after the tick of its second,
    // stamped with the next second.
    estimate.AddBytesSent(firstSecond, 1);
    for (qint32 second = 1; second < 20 && estimate.BatchProgress() < batch; ++second) {
        QVERIFY(estimate.ProgressTick(second));
        QVERIFY2(estimate.EstimatedTotalSeconds() >= second, qPrintable(estimate.TimeLine()));
        estimate.AddBytesSent(perSecond, second + 1);
    }
}

// A continued batch: the engine announces the maximum less what an earlier
// run posted. The gauge and percentage are of the whole batch, the speed of
// what this run sends.
void TestProgressEstimate::continuedBatchShowsWholeBatch()
{
    ProgressEstimate estimate;
    estimate.ShowBatchProgress(391000);
    // A maximum lower than the shown 391,000 is read as an earlier run's work. 391,000 - 209,000 =
    // 182,000 is counted as posted earlier, and batch progress starts there.
    estimate.SetBatchMaximum(391000 - 182000);
    QCOMPARE(estimate.PostedEarlier(), 182000);
    QCOMPARE(estimate.BatchMaximum(), 391000);
    QCOMPARE(estimate.BatchProgress(), 182000);
    estimate.SetBatchMaximum(391000 - 182000 + 100); // the next part's overhead
    // The shown maximum is the announced maximum plus what was posted earlier: 209,100 + 182,000 =
    // 391,100.
    QCOMPARE(estimate.BatchMaximum(), 391100);
    estimate.StartProgressClock();
    estimate.BeginArticleProgress(1100);
    estimate.AddBytesSent(1100, 1);
    QCOMPARE(estimate.BatchProgress(), 183100);
    // 183,100 × 100 / 391,100 = 46.8, truncated to 46.
    QCOMPARE(estimate.PercentDone(), 46);
    QVERIFY(estimate.ProgressTick(1));
    QCOMPARE(estimate.CurrentSpeed(), 1100.0);
    // The speed counts only this run's 1,100 bytes in second 1. The remaining 391,100 - 183,100 =
    // 208,000 bytes need 208,000 / 1,100 = 189 whole seconds, plus 1 elapsed.
    QCOMPARE(estimate.EstimatedTotalSeconds(), 1 + 208000 / 1100);
}

void TestProgressEstimate::stalledTransferIsBounded()
{
    ProgressEstimate estimate;
    // The batch is 2^31 bytes, one more than the largest qint32.
    estimate.ShowBatchProgress(qint64(2) << 30);
    estimate.BeginArticleProgress(4096);
    estimate.StartProgressClock();
    // One byte, then nothing for hours: the average falls towards zero. No
    // estimate is shown rather than a wrapped or absurd one.
    estimate.AddBytesSent(1, 1);
    for (qint32 second = 1; second < 2000; ++second) {
        estimate.ProgressTick(second);
        QCOMPARE(estimate.TotalText(), QStringLiteral("???"));
        QCOMPARE(estimate.RemainingText(), QStringLiteral("???"));
        QCOMPARE(estimate.EstimatedTotalSeconds(), -1);
    }
    QVERIFY(estimate.SmoothedSpeed() < 0.01);
    // The last tick is second 1,999, which is 33 minutes 19 seconds.
    QCOMPARE(estimate.TimeLine(), QStringLiteral("00:33:19 / ???"));
}

// ProgressTick returns true only for a second not yet shown while the clock runs. A repeated
// second 0 is refused. After a stop every tick is refused, and the elapsed text keeps the last
// second shown.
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
    // The article gauge stops at its maximum of 300, while the batch counts all 400 bytes sent.
    QCOMPARE(estimate.ArticleProgress(), 300);
    QCOMPARE(estimate.BatchProgress(), 400);
    estimate.BeginArticleProgress(900);
    estimate.AddBytesSent(900, 0);
    // 400 + 900 = 1,300 bytes are sent, but the batch stops at its maximum of 1,000.
    QCOMPARE(estimate.BatchProgress(), 1000);
    QCOMPARE(estimate.PercentDone(), 100);
    estimate.SetBatchMaximum(1200); // a part's overhead
    QCOMPARE(estimate.BatchProgress(), 1000);
    // Lowering the maximum to 600 cuts progress down to it. Raising it to 1,200 left the progress
    // at 1,000.
    estimate.SetBatchMaximum(600); // resumed parts taken off
    QCOMPARE(estimate.BatchProgress(), 600);
}

// These tests use no widgets, so the main function creates no application object.
QTEST_APPLESS_MAIN(TestProgressEstimate)
#include "tst_ProgressEstimate.moc"
