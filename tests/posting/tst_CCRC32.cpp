#include "CCRC32.h"

#include "FileChecksum.h"

#include <QtTest>

#include <algorithm>
#include <numeric>
#include <random>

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
    void fileChecksumFromParts_data();
    void fileChecksumFromParts();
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

void TestCCRC32::fileChecksumFromParts_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("partSize");
    QTest::newRow("one part") << qint64(1000) << qint64(4096);
    QTest::newRow("two parts, the last of one byte") << qint64(4097) << qint64(4096);
    QTest::newRow("many parts") << qint64(100000) << qint64(999);
    QTest::newRow("parts of 5 MB") << qint64(12) * 1000 * 1000 << qint64(5) * 1000 * 1000;
}

// The parts' checksums, taken in any order, give the whole file's; one part
// missing gives none.
void TestCCRC32::fileChecksumFromParts()
{
    QFETCH(qint64, size);
    QFETCH(qint64, partSize);
    std::mt19937 random{quint32(size)};
    QByteArray bytes(size, Qt::Uninitialized);
    std::generate(bytes.begin(), bytes.end(), [&random] { return char(random()); });
    CCRC32 crc;
    const quint32 whole = crc.CalculateWithTable(bytes.constData(), size, false);

    const qint64 count = (size + partSize - 1) / partSize;
    std::vector<qint64> order(std::size_t(count), 0);
    std::iota(order.begin(), order.end(), 1);
    std::shuffle(order.begin(), order.end(), random);
    FileChecksum checksum(count);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const qint64 number = order[i];
        const qint64 offset = (number - 1) * partSize;
        const qint64 length = qMin(partSize, size - offset);
        QCOMPARE(checksum.Whole().has_value(), false);
        checksum.AddPart(number, crc.Calculate(bytes.constData() + offset, length, false), length);
    }
    QCOMPARE(checksum.Whole(), std::optional<quint32>(whole));
    QCOMPARE(CCRC32::Combine(whole, 0, 0), whole);
}

QTEST_APPLESS_MAIN(TestCCRC32)
#include "tst_CCRC32.moc"
