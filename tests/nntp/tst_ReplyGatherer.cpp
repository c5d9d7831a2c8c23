#include "ReplyGatherer.h"

#include <QTest>

class TestReplyGatherer final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void GathersUntilLineEnd();
    void LongLineOverflows_data();
    void LongLineOverflows();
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

QTEST_APPLESS_MAIN(TestReplyGatherer)
#include "tst_ReplyGatherer.moc"
