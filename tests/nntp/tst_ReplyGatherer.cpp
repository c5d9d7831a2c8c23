#include "ReplyGatherer.h"

#include <QTest>

class TestReplyGatherer final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void GathersUntilLineEnd();
    void LongLineOverflows_data();
    void LongLineOverflows();
    void WholeLinesKeepTheRest_data();
    void WholeLinesKeepTheRest();
};

void TestReplyGatherer::GathersUntilLineEnd()
{
    ReplyGatherer gatherer;
    QVERIFY(!gatherer.Append("20"));
    QCOMPARE(gatherer.Append("0 ready\r\n240 b\r\n"), QByteArray("200 ready\r\n240 b\r\n"));
    QVERIFY(gatherer.Pending().isEmpty());
    QVERIFY(!gatherer.Overflowed());
}

void TestReplyGatherer::LongLineOverflows_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<bool>("overflows");
    const QByteArray full(ReplyLineLimit - 2, 'x');
    QTest::newRow("at the limit") << QByteArrayList{full + "\r\n"} << false;
    QTest::newRow("one byte over, line end in the same read")
        << QByteArrayList{full + "yz\r\n"} << true;
    QTest::newRow("many reads without a line end")
        << QByteArrayList(40, QByteArray(1000, 'x')) << true;
    QTest::newRow("line end after the limit")
        << QByteArrayList{QByteArray(ReplyLineLimit, 'x'), "\r\n"} << true;
}

void TestReplyGatherer::LongLineOverflows()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(bool, overflows);
    ReplyGatherer gatherer;
    bool replied = false;
    for (const QByteArray &read : std::as_const(reads))
        replied = gatherer.Append(read).has_value() || replied;
    QCOMPARE(gatherer.Overflowed(), overflows);
    QCOMPARE(replied, !overflows);
    // Never more than the limit is held, whatever the server sends.
    QVERIFY(gatherer.Pending().size() <= ReplyLineLimit);
    if (overflows) {
        QVERIFY(!gatherer.Append("\r\n200 ok\r\n"));
        gatherer.Clear();
        QCOMPARE(gatherer.Append("200 ok\r\n"), QByteArray("200 ok\r\n"));
    }
}

void TestReplyGatherer::WholeLinesKeepTheRest_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArray>("lines"); // everything returned, in order
    QTest::addColumn<QByteArray>("pending");
    QTest::addColumn<bool>("overflows");
    const QByteArray full(ReplyLineLimit - 2, 'x');
    QTest::newRow("two replies, one read")
        << QByteArrayList{"240 a\r\n441 b\r\n"} << QByteArray("240 a\r\n441 b\r\n") << QByteArray()
        << false;
    QTest::newRow("cut inside the second")
        << QByteArrayList{"240 a\r\n44", "1 b\r\n"} << QByteArray("240 a\r\n441 b\r\n")
        << QByteArray() << false;
    QTest::newRow("cut between CR and LF")
        << QByteArrayList{"240 a\r", "\n2"} << QByteArray("240 a\r\n") << QByteArray("2") << false;
    QTest::newRow("second line at the limit")
        << QByteArrayList{"240 a\r\n" + full + "\r\n"} << QByteArray("240 a\r\n" + full + "\r\n")
        << QByteArray() << false;
    QTest::newRow("second line past the limit")
        << QByteArrayList{"240 a\r\n" + full + "yz\r\n"} << QByteArray()
        << QByteArray(full + "yz").left(ReplyLineLimit) << true;
    QTest::newRow("rest past the limit")
        << QByteArrayList{"240 a\r\n", QByteArray(ReplyLineLimit + 1, 'x')}
        << QByteArray("240 a\r\n") << QByteArray(ReplyLineLimit, 'x') << true;
}

// No reply is lost to another in the same read, and an unfinished line waits
// for its end, however the reads cut the bytes.
void TestReplyGatherer::WholeLinesKeepTheRest()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, pending);
    QFETCH(bool, overflows);
    ReplyGatherer gatherer;
    QByteArray returned;
    for (const QByteArray &read : std::as_const(reads)) {
        if (const std::optional<QByteArray> whole = gatherer.AppendLines(read)) {
            QVERIFY(whole->endsWith('\n'));
            returned += *whole;
        }
    }
    QCOMPARE(returned, lines);
    QCOMPARE(gatherer.Pending(), pending);
    QCOMPARE(gatherer.Overflowed(), overflows);
}

QTEST_APPLESS_MAIN(TestReplyGatherer)
#include "tst_ReplyGatherer.moc"
