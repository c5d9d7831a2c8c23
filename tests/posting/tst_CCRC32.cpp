#include "CCRC32.h"

#include <QtTest>

class TestCCRC32 final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkValue();
    void chaining();
    void lengthZeroChangesNothing();
    void text_data();
    void text();
    void instanceCount();
};

void TestCCRC32::checkValue()
{
    CCRC32 crc;
    QCOMPARE(crc.Calculate("123456789", 9, false), 0xCBF43926U);
    QCOMPARE(CrcText(0xCBF43926U), QByteArray("CBF43926"));
}

void TestCCRC32::chaining()
{
    CCRC32 crc;
    crc.Calculate("1234", 4, false);
    QCOMPARE(crc.Calculate("56789", 5, true), 0xCBF43926U);
    // Without the flag the register starts afresh.
    QCOMPARE(crc.Calculate("56789", 5, false), crc.Calculate("56789", 5, false));
    QVERIFY(crc.Calculate("56789", 5, false) != 0xCBF43926U);
}

void TestCCRC32::lengthZeroChangesNothing()
{
    CCRC32 crc;
    crc.Calculate("1234", 4, false);
    const quint32 running = crc.RunningValue;
    QCOMPARE(crc.Calculate("5", 0, false), 0U);
    QCOMPARE(crc.Calculate(nullptr, 5, false), 0U);
    QCOMPARE(crc.RunningValue, running);
    QCOMPARE(crc.Calculate("56789", 5, true), 0xCBF43926U);
}

void TestCCRC32::text_data()
{
    QTest::addColumn<quint32>("crc");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("zero") << 0U << QByteArray("00000000");
    QTest::newRow("leading zeros") << 0x0000ABCDU << QByteArray("0000ABCD");
    QTest::newRow("upper case") << 0xDEADBEEFU << QByteArray("DEADBEEF");
    QTest::newRow("all ones") << 0xFFFFFFFFU << QByteArray("FFFFFFFF");
}

void TestCCRC32::text()
{
    QFETCH(quint32, crc);
    QFETCH(QByteArray, text);
    QCOMPARE(CrcText(crc), text);
}

void TestCCRC32::instanceCount()
{
    const int before = CCRC32::InstanceCount();
    {
        CCRC32 first;
        CCRC32 second;
        QCOMPARE(CCRC32::InstanceCount(), before + 2);
    }
    QCOMPARE(CCRC32::InstanceCount(), before);
}

QTEST_APPLESS_MAIN(TestCCRC32)
#include "tst_CCRC32.moc"
