/*
 * Checks the GF(2^16) arithmetic behind the recovery data, and checks each kernel that
 * AvailableKernels lists. fieldFacts pins the field polynomial, the order of the generator and the
 * distinct input constants. matchesScalar drives a kernel through Prepare, MakeTable, two
 * MultiplyAccumulate calls and Finish, then compares the result with MultiplyAccumulateReference.
 * layoutRoundTrip checks that Prepare followed by Finish gives back the bytes with zero padding.
 * The data rows are built per kernel, and each test looks its kernel up again by name through
 * KernelNamed.
 */
#include "Gf16.h"
#include "Gf16Kernels.h"

#include <QTest>

#include <random>

// Every vector kernel this CPU runs against the plain word-by-word product,
// through its own layout (Prepare, multiply-accumulate, Finish), on the
// inputs where a lane, a nibble or a carry would go wrong.
class tst_Gf16Kernels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fieldFacts();
    void matchesScalar_data();
    void matchesScalar();
    void layoutRoundTrip_data();
    void layoutRoundTrip();
};

void tst_Gf16Kernels::fieldFacts()
{
    // x^16 = x^12 + x^3 + x + 1, and 2 generates all 65535 non-zero values.
    QCOMPARE(Gf16::Multiply(0x8000, 2), uint16_t(0x100B));
    // The multiplicative group has 65535 = 3·5·17·257 elements, so 2^65535 = 1 together with
    // 2^(65535/p) ≠ 1 for each of those primes proves that 2 has order exactly 65535.
    QCOMPARE(Gf16::Power(2, 65535), uint16_t(1));
    for (uint32_t n : {3U, 5U, 17U, 257U})
        QVERIFY(Gf16::Power(2, 65535 / n) != 1);
    // The input constants: 2^n for n = 1, 2, 4, 7, 8, 11, ... (no factor 3,
    // 5, 17 or 257), 32,768 of them, all different.
    const std::vector<uint16_t> constants = Gf16::InputSliceConstants(32768);
    // Index 2 is 2^4 because 3 is skipped; index 5 is 2^11 because 9 and 10 are skipped (factors 3
    // and 5); index 6 is 2^13 because 12 is skipped.
    QCOMPARE(constants[0], Gf16::Exp(1));
    QCOMPARE(constants[2], Gf16::Exp(4));
    QCOMPARE(constants[5], Gf16::Exp(11));
    QCOMPARE(constants[6], Gf16::Exp(13));
    // One flag per 16-bit value marks each constant, so a repeated constant fails at its second
    // sighting.
    std::vector<bool> seen(65536);
    for (uint16_t constant : constants) {
        QVERIFY(!seen[constant]);
        seen[constant] = true;
    }
}

void tst_Gf16Kernels::matchesScalar_data()
{
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("inputs");
    QTest::addColumn<QString>("pattern");
    for (const Gf16::Kernel *kernel : Gf16::AvailableKernels()) {
        const QString name = QString::fromLatin1(kernel->Name);
        // Each kernel and pattern gets three sizes: 128 bytes with one input, 4002 bytes (no
        // multiple of 128) with an odd count of 7 inputs, and 12800 bytes (100 × 128) with 16
        // inputs.
        for (const char *pattern : {"random", "all-ones", "single-bits"}) {
            QTest::addRow("%s %s 1 block", kernel->Name, pattern)
                << name << 128 << 1 << QString::fromLatin1(pattern);
            QTest::addRow("%s %s odd tail", kernel->Name, pattern)
                << name << 4002 << 7 << QString::fromLatin1(pattern);
            QTest::addRow("%s %s 16 inputs", kernel->Name, pattern)
                << name << 12800 << 16 << QString::fromLatin1(pattern);
        }
    }
}

void tst_Gf16Kernels::matchesScalar()
{
    QFETCH(QString, kernel);
    QFETCH(int, bytes);
    QFETCH(int, inputs);
    QFETCH(QString, pattern);
    const auto count = static_cast<size_t>(inputs);
    const auto length = static_cast<size_t>(bytes);
    const Gf16::Kernel *under = Gf16::KernelNamed(kernel.toLatin1().constData());
    QVERIFY(under);
    const size_t padded = Gf16::PaddedBytes(length);

    // The seed depends only on the size and input count, so a failing row repeats with the same
    // bytes.
    std::mt19937 random{static_cast<uint32_t>(bytes * 31 + inputs)};
    std::vector<std::vector<uint8_t>> data(count, std::vector<uint8_t>(length));
    std::vector<uint16_t> coefficients(count);
    for (int i = 0; i < inputs; ++i) {
        for (int at = 0; at < bytes; ++at) {
            // single-bits sets bit (at + i) % 8, so neighbouring bytes and inputs each carry a
            // lone bit in a different position, which exposes a shifted lane or nibble.
            if (pattern == QLatin1String("random"))
                data[size_t(i)][size_t(at)] = uint8_t(random());
            else if (pattern == QLatin1String("all-ones"))
                data[size_t(i)][size_t(at)] = 0xFF;
            else
                data[size_t(i)][size_t(at)] = uint8_t(1U << ((at + i) % 8));
        }
        // 0, 1 and 0xFFFF among the coefficients: no product, the input
        // itself, the largest table entries.
        const uint16_t fixed[] = {0, 1, 0xFFFF, 0x8000};
        // The first four inputs take the fixed coefficients in order, so a one-input row uses only
        // 0 and its result must equal the start bytes.
        coefficients[size_t(i)] = i < 4 ? fixed[i] : uint16_t(random());
        // all-ones pairs 0xFF bytes with coefficient 0xFFFF from the fifth input on, putting the
        // largest operands on both sides.
        if (pattern == QLatin1String("all-ones") && i >= 4)
            coefficients[size_t(i)] = 0xFFFF;
    }
    std::vector<uint8_t> expected(length);
    for (int at = 0; at < bytes; ++at)
        expected[size_t(at)] = uint8_t(random()); // a non-zero start shows a kernel that overwrites
    const std::vector<uint8_t> start = expected;
    // The reference works in place on expected, adding each input's product onto the random start
    // in the same input order the kernel gets.
    for (int i = 0; i < inputs; ++i)
        Gf16::MultiplyAccumulateReference(expected.data(), data[size_t(i)].data(),
                                          coefficients[size_t(i)], length);

    // Prepared buffers have the padded length and are pre-filled with 0xAA, so any padding that
    // Prepare leaves unwritten holds non-zero bytes instead of zero.
    std::vector<std::vector<uint8_t>> prepared(count, std::vector<uint8_t>(padded, 0xAA));
    std::vector<const uint8_t *> pointers;
    std::vector<uint8_t> tables(count * under->TableBytes);
    for (int i = 0; i < inputs; ++i) {
        under->Prepare(prepared[size_t(i)].data(), data[size_t(i)].data(), length);
        pointers.push_back(prepared[size_t(i)].data());
        // Table i sits at i × TableBytes, in the same order as pointers, which is how
        // MultiplyAccumulate pairs each input with its coefficient.
        under->MakeTable(coefficients[size_t(i)], tables.data() + size_t(i) * under->TableBytes);
    }
    std::vector<uint8_t> accumulator(padded);
    // The accumulator starts as the prepared start bytes rather than zero, so a kernel that stores
    // instead of adding loses them and fails the comparison.
    under->Prepare(accumulator.data(), start.data(), length);
    // In two calls over separate ranges, as the encoder's tiles are.
    const size_t half = padded / Gf16::BlockBytes / 2 * Gf16::BlockBytes;
    under->MultiplyAccumulate(accumulator.data(), pointers.data(), tables.data(), count, 0, half);
    // The second call advances the destination pointer, but it passes half as an offset into the
    // full-length input buffers.
    under->MultiplyAccumulate(accumulator.data() + half, pointers.data(), tables.data(), count,
                              half, padded - half);
    std::vector<uint8_t> actual(length);
    // Finish writes back only length bytes, so the padding never reaches the comparison.
    under->Finish(actual.data(), accumulator.data(), length);
    QCOMPARE(actual, expected);
}

void tst_Gf16Kernels::layoutRoundTrip_data()
{
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<int>("bytes");
    // The sizes sit below, on and just past 128, plus larger multiples and non-multiples of it.
    for (const Gf16::Kernel *kernel : Gf16::AvailableKernels())
        for (int bytes : {4, 126, 128, 130, 300, 1024})
            QTest::addRow("%s %d", kernel->Name, bytes)
                << QString::fromLatin1(kernel->Name) << bytes;
}

void tst_Gf16Kernels::layoutRoundTrip()
{
    QFETCH(QString, kernel);
    QFETCH(int, bytes);
    const Gf16::Kernel *under = Gf16::KernelNamed(kernel.toLatin1().constData());
    QVERIFY(under);
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    // at * 7 + 3 gives neighbouring bytes different values, so a swapped or shifted byte shows.
    for (int at = 0; at < bytes; ++at)
        data[size_t(at)] = uint8_t(at * 7 + 3);
    std::vector<uint8_t> prepared(Gf16::PaddedBytes(size_t(bytes)), 0xAA);
    under->Prepare(prepared.data(), data.data(), size_t(bytes));
    // The padding is zero, as a short slice's padding must be.
    std::vector<uint8_t> whole(prepared.size(), 0xAA);
    // Finishing the whole padded size exposes the padding that Prepare wrote; since both buffers
    // start as 0xAA, a zero there can only come from Prepare.
    under->Finish(whole.data(), prepared.data(), prepared.size());
    for (size_t at = size_t(bytes); at < whole.size(); ++at)
        QCOMPARE(whole[at], uint8_t(0));
    // Eight 0x55 guard bytes follow the data, so a write past length is seen.
    std::vector<uint8_t> back(size_t(bytes) + 8, 0x55);
    under->Finish(back.data(), prepared.data(), size_t(bytes));
    QVERIFY(std::equal(data.begin(), data.end(), back.begin()));
    QCOMPARE(back[size_t(bytes)], uint8_t(0x55)); // nothing written past the end
}

QTEST_GUILESS_MAIN(tst_Gf16Kernels)
#include "tst_Gf16Kernels.moc"
