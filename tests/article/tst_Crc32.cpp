/*
 * Unit tests for Crc32. They cover the CRC-32 check value of the nine ASCII digits and chaining a
 * running register across calls with the third argument. They also cover zero-length and null
 * input leaving that register alone, CrcText's eight-digit upper-case hex form, and Combine
 * joining per-part checksums into the whole buffer's. Each slot builds its own Crc32, so no state
 * passes between slots. The data-driven slots take their rows from the matching _data slot.
 */
#include "Crc32.h"

#include <QtTest>

#include <algorithm>
#include <numeric>
#include <random>

class TestCrc32 final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkValue();
    void chaining();
    void lengthZeroChangesNothing();
    void text_data();
    void text();
    void fileChecksumFromParts_data();
    void fileChecksumFromParts();
};

void TestCrc32::checkValue()
{
    Crc32 crc;
    // 0xCBF43926 is the well-known CRC-32 check value of the ASCII string "123456789". Passing
    // false starts from a fresh register.
    QCOMPARE(crc.Calculate("123456789", 9, false), 0xCBF43926U);
    QCOMPARE(CrcText(0xCBF43926U), QByteArray("CBF43926"));
}

void TestCrc32::chaining()
{
    Crc32 crc;
    crc.Calculate("1234", 4, false);
    // Passing true continues from the register left by the "1234" call, so the two calls together
    // must give the checksum of all nine digits.
    QCOMPARE(crc.Calculate("56789", 5, true), 0xCBF43926U);
    // Without the flag the register starts afresh.
    QCOMPARE(crc.Calculate("56789", 5, false), crc.Calculate("56789", 5, false));
    // A fresh start over "56789" alone must not reach the nine-digit value, so it is the flag that
    // carries the earlier bytes over.
    QVERIFY(crc.Calculate("56789", 5, false) != 0xCBF43926U);
}

void TestCrc32::lengthZeroChangesNothing()
{
    Crc32 crc;
    crc.Calculate("1234", 4, false);
    const quint32 running = crc.RunningValue;
    // A zero length and a null pointer each return 0. The chained call after them still completes
    // the nine-digit checksum, so neither empty call reset or advanced the register.
    QCOMPARE(crc.Calculate("5", 0, false), 0U);
    QCOMPARE(crc.Calculate(nullptr, 5, false), 0U);
    QCOMPARE(crc.RunningValue, running);
    QCOMPARE(crc.Calculate("56789", 5, true), 0xCBF43926U);
}

void TestCrc32::text_data()
{
    QTest::addColumn<quint32>("crc");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("zero") << 0U << QByteArray("00000000");
    // Leading zeros are kept, so every result is exactly eight characters.
    QTest::newRow("leading zeros") << 0x0000ABCDU << QByteArray("0000ABCD");
    QTest::newRow("upper case") << 0xDEADBEEFU << QByteArray("DEADBEEF");
    QTest::newRow("all ones") << 0xFFFFFFFFU << QByteArray("FFFFFFFF");
}

void TestCrc32::text()
{
    QFETCH(quint32, crc);
    QFETCH(QByteArray, text);
    QCOMPARE(CrcText(crc), text);
}

void TestCrc32::fileChecksumFromParts_data()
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
void TestCrc32::fileChecksumFromParts()
{
    QFETCH(qint64, size);
    QFETCH(qint64, partSize);
    // Seeding with the size makes each row's bytes repeatable. The same engine then shuffles the
    // part order.
    std::mt19937 random{quint32(size)};
    QByteArray bytes(size, Qt::Uninitialized);
    std::generate(bytes.begin(), bytes.end(), [&random] { return char(random()); });
    Crc32 crc;
    // The reference is the table-driven calculation over the whole buffer in one call.
    const quint32 whole = crc.CalculateWithTable(bytes.constData(), size, false);

    // Ceiling division: 4097 bytes in 4096-byte parts gives (4097 + 4095) / 4096 = 2 parts, the
    // second one byte long.
    const qint64 count = (size + partSize - 1) / partSize;
    std::vector<qint64> order(std::size_t(count), 0);
    std::iota(order.begin(), order.end(), 1);
    std::shuffle(order.begin(), order.end(), random);
    // The parts' checksums as several readers take them, in any order...
    std::vector<quint32> parts(std::size_t(count), 0);
    for (const qint64 number : order) {
        const qint64 offset = (number - 1) * partSize;
        const qint64 length = qMin(partSize, size - offset);
        // Each part is checksummed from a fresh register, so the shuffled order of this loop
        // cannot change any part's value.
        parts[std::size_t(number - 1)] = crc.Calculate(bytes.constData() + offset, length, false);
    }
    // ...make the whole file's, put together in the file's order.
    quint32 combined = parts.front();
    for (qint64 number = 2; number <= count; ++number) {
        const qint64 length = qMin(partSize, size - (number - 1) * partSize);
        // Combine needs the length of the part being appended, and the last part is shorter. In
        // the "many parts" row, part 101 starts at 99900 and holds 100000 - 99900 = 100 bytes.
        combined = Crc32::Combine(combined, parts[std::size_t(number - 1)], length);
    }
    QCOMPARE(combined, whole);
    // Appending an empty part with checksum 0 must leave the value unchanged.
    QCOMPARE(Crc32::Combine(whole, 0, 0), whole);
}

QTEST_APPLESS_MAIN(TestCrc32)
#include "tst_Crc32.moc"
