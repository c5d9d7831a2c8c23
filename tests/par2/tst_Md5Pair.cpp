/*
 * Checks that Par2::AddToBoth, which feeds one byte range to both a whole-file MD5 state and a
 * per-slice MD5 state, gives the same digests as the one-shot Par2::Md5Of. Each slice state is
 * topped up with AddZeros to the full slice size and compared with the digest of that slice copied
 * and zero-padded. The file state is compared at the end, and a single state fed through Add in
 * uneven pieces is checked as well.
 */
#include "Md5Pair.h"
#include "Par2Hash.h"

#include <QTest>

#include <random>

// The interleaved file-and-slice MD5 against OpenSSL's, for slice sizes that
// put the file's blocks at every offset from the slice's, and a file handed
// in pieces of other sizes.
class tst_Md5Pair : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsOpenSsl_data();
    void sameAsOpenSsl();
};

void tst_Md5Pair::sameAsOpenSsl_data()
{
    QTest::addColumn<int>("fileBytes");
    QTest::addColumn<int>("sliceBytes");
    QTest::newRow("empty") << 0 << 64;
    // 55 bytes plus the 0x80 byte and the 8-byte length just fill one 64-byte block; 56 bytes push
    // the length into a second block.
    QTest::newRow("under a block") << 55 << 64;
    QTest::newRow("length spills a block") << 56 << 64;
    QTest::newRow("aligned slices") << 64 * 100 << 640;
    // 536872 is 64 × 8388 + 40, so the slices start at offsets 0, 40, 16 and 56 within a block.
    QTest::newRow("slices 40 bytes off") << 536872 * 3 + 17 << 536872;
    QTest::newRow("slice smaller than a block") << 1000 << 44;
    QTest::newRow("odd tail") << 100003 << 4000;
}

void tst_Md5Pair::sameAsOpenSsl()
{
    QFETCH(int, fileBytes);
    QFETCH(int, sliceBytes);
    std::mt19937 random{static_cast<uint32_t>(fileBytes)};
    std::vector<uint8_t> data(static_cast<size_t>(fileBytes));
    for (uint8_t &byte : data)
        byte = static_cast<uint8_t>(random());

    Par2::Md5State file;
    for (size_t at = 0; at < data.size(); at += size_t(sliceBytes)) {
        const size_t bytes = std::min(data.size() - at, size_t(sliceBytes));
        Par2::Md5State slice;
        Par2::AddToBoth(file, slice, data.data() + at, bytes);
        // Only the last slice can be short; the zeros bring its state up to sliceBytes to match
        // the padded copy. The empty row skips this loop entirely.
        slice.AddZeros(uint64_t(sliceBytes) - bytes);
        std::vector<uint8_t> padded(data.begin() + qsizetype(at),
                                    data.begin() + qsizetype(at + bytes));
        padded.resize(size_t(sliceBytes));
        QCOMPARE(slice.Finish(), Par2::Md5Of(padded.data(), padded.size()));
    }
    QCOMPARE(file.Finish(), Par2::Md5Of(data.data(), data.size()));

    // One stream alone, fed in uneven pieces.
    Par2::Md5State pieces;
    // step runs 1, 4, 13, 40, 121, 108, … and stays between 1 and 257, so pieces fall at unaligned
    // offsets and cross block edges in many ways; min trims the last piece.
    for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 257 + 1)
        pieces.Add(data.data() + at, std::min(step, data.size() - at));
    QCOMPARE(pieces.Finish(), Par2::Md5Of(data.data(), data.size()));
}

QTEST_GUILESS_MAIN(tst_Md5Pair)
#include "tst_Md5Pair.moc"
