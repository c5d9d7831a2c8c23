/*
 * Checks Calculate, the fast path, against CalculateWithTable. It tries every length up to 4096
 * from shifting start offsets, random chains of calls with random piece lengths, and empty calls
 * that must leave the running register as it was. Both the returned value and RunningValue are
 * compared after each call. A fast path that returned the right checksum but left a different
 * register would therefore still fail.
 */
#include "Crc32.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QtTest>

// The fast checksum path against the byte table it replaces.
class TestCrcFastPath final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyLengthMatchesTable();
    void chainedCallsMatchTable();
    void emptyCallsLeaveRegister();
};

namespace {

QByteArray RandomBytes(QRandomGenerator &random, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = static_cast<char>(random.bounded(256));
    return bytes;
}

} // namespace

void TestCrcFastPath::everyLengthMatchesTable()
{
    QRandomGenerator random(4711);
    // The 64 spare bytes make room for the start offset, which reaches 60, beyond the longest
    // length of 4096.
    const QByteArray data = RandomBytes(random, 4096 + 64);
    Crc32 fast;
    Crc32 table;
    for (qint64 length = 0; length <= 4096; ++length) {
        // Odd start offsets as well, so unaligned heads and tails are covered.
        const char *start = data.constData() + (length % 61);
        const quint32 expected = table.CalculateWithTable(start, length, false);
        QCOMPARE(fast.Calculate(start, length, false), expected);
        QCOMPARE(fast.RunningValue, table.RunningValue);
    }
}

void TestCrcFastPath::chainedCallsMatchTable()
{
    QRandomGenerator random(815);
    for (int round = 0; round < 300; ++round) {
        const QByteArray data = RandomBytes(random, random.bounded(1, 20000));
        Crc32 fast;
        Crc32 table;
        qint64 done = 0;
        bool first = true;
        while (done < data.size()) {
            // Pieces may be empty, and a piece may take everything left, since the upper bound
            // data.size() - done is included.
            const qint64 piece = random.bounded(qint64(0), data.size() - done + 1);
            const quint32 fastValue = fast.Calculate(data.constData() + done, piece, !first);
            const quint32 tableValue =
                table.CalculateWithTable(data.constData() + done, piece, !first);
            QCOMPARE(fastValue, tableValue);
            QCOMPARE(fast.RunningValue, table.RunningValue);
            // The chain starts only after the first non-empty piece. Empty calls leave the
            // register untouched, so an empty first call with false must not count as the start.
            first = first && piece == 0;
            done += piece;
        }
        Crc32 whole;
        // RunningValue holds the register before the final inversion, so XOR with all ones turns
        // it into the whole buffer's checksum.
        QCOMPARE(fast.RunningValue ^ 0xFFFFFFFFU,
                 whole.CalculateWithTable(data.constData(), data.size(), false));
    }
}

void TestCrcFastPath::emptyCallsLeaveRegister()
{
    Crc32 crc;
    // 0x9BE3E0A3 is the checksum of "1234" alone, taken from a fresh register.
    QCOMPARE(crc.Calculate("1234", 4, false), 0x9BE3E0A3U);
    const quint32 register1234 = crc.RunningValue;
    // Even with the chaining flag set, a zero length returns 0 and does not advance the register.
    QCOMPARE(crc.Calculate("x", 0, true), 0U);
    QCOMPARE(crc.Calculate(nullptr, 5, false), 0U);
    QCOMPARE(crc.RunningValue, register1234);
    QCOMPARE(crc.Calculate("56789", 5, true), 0xCBF43926U);
}

QTEST_APPLESS_MAIN(TestCrcFastPath)
#include "tst_CrcFastPath.moc"
