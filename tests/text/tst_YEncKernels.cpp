/*
 * Checks every yEnc encoding kernel this CPU supports against the scalar reference encoder.
 * Generators from the data table fill inputs of many lengths at random start offsets. CompareAll
 * runs each supported kernel into a buffer that reaches past YEncEncodedBound, then checks the
 * size, the encoded bytes and that the zone past the bound still holds the guard byte. A separate
 * test checks that YEncEncodeBlock gives the scalar result on one large block.
 */
#include "Textcodecs.h"
#include "YEncKernels.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QtTest>

#include <functional>
#include <vector>

// Every vector kernel the CPU runs against the scalar reference, byte for byte,
// with a guard zone after YEncEncodedBound to catch writes past the bound.
class TestYEncKernels final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void matchesScalar_data();
    void matchesScalar();
    void dispatcherMatchesScalar();
};

namespace {

using Generator = std::function<void(QRandomGenerator &, unsigned char *, qint64)>;

// Inputs that become the six escapable characters NUL TAB LF CR "." "=".
constexpr unsigned char EscapedInputs[] = {0xD6, 0xDF, 0xE0, 0xE3, 0x04, 0x13};
// Bytes past YEncEncodedBound are filled with GuardByte and must still hold it after each kernel
// runs; bytes between the encoded size and the bound are not checked, so kernels may write there.
constexpr qint64 Guard = 64;
constexpr char GuardByte = char(0xA5);

unsigned char RandomEscaped(QRandomGenerator &random)
{
    // bounded(6) yields 0 to 5, so the result is always one of the six table entries.
    return EscapedInputs[random.bounded(6)];
}

// 0..1000 all, then around the multiples of the vector widths and of the line.
std::vector<qint64> TestLengths()
{
    std::vector<qint64> lengths;
    for (qint64 n = 0; n <= 1000; ++n)
        lengths.push_back(n);
    // Five lengths around each multiple of step from just above 1000 up to 4096. For step 128, k
    // runs from 8 to 32, giving 1022..1026 up to 4094..4098; lengths shared by several steps are
    // tested more than once.
    for (const qint64 step : {16, 32, 64, 128}) {
        for (qint64 k = 1000 / step + 1; k <= 4096 / step; ++k) {
            for (qint64 d = -2; d <= 2; ++d)
                lengths.push_back(k * step + d);
        }
    }
    return lengths;
}

void CompareAll(const unsigned char *in, qint64 length, const QByteArray &what)
{
    const qint64 bound = YEncEncodedBound(length);
    std::vector<char> expected(static_cast<size_t>(bound));
    const qint64 expectedSize = YEncEncodeScalar(in, length, expected.data());
    // QVERIFY only returns from this helper, so the caller checks QTest::currentTestFailed to
    // stop.
    QVERIFY(expectedSize <= bound);
    std::vector<char> actual(static_cast<size_t>(bound + Guard));
    for (const YEncKernel &kernel : YEncKernels()) {
        if (!kernel.Supported)
            continue;
        // Refilled before each kernel, so bytes written by an earlier kernel are never taken as
        // this kernel's output or overrun.
        std::fill(actual.begin(), actual.end(), GuardByte);
        const qint64 actualSize = kernel.Function(in, length, actual.data());
        const QByteArray context =
            what + " kernel " + kernel.Name + " length " + QByteArray::number(length);
        QVERIFY2(actualSize == expectedSize, context.constData());
        QVERIFY2(std::equal(expected.begin(), expected.begin() + expectedSize, actual.begin()),
                 context.constData());
        QVERIFY2(std::all_of(actual.begin() + bound, actual.end(),
                             [](char b) { return b == GuardByte; }),
                 QByteArray(context + " wrote past the bound").constData());
    }
}

} // namespace

void TestYEncKernels::initTestCase()
{
    // Logs which kernels run here, so a pass on a CPU without AVX2 or AVX-512 shows that those
    // kernels were skipped.
    for (const YEncKernel &kernel : YEncKernels())
        qInfo("kernel %s: %s", kernel.Name, kernel.Supported ? "runs here" : "not on this CPU");
}

void TestYEncKernels::matchesScalar_data()
{
    QTest::addColumn<Generator>("generate");

    QTest::newRow("random") << Generator([](QRandomGenerator &random, unsigned char *to, qint64 n) {
        for (qint64 i = 0; i < n; ++i)
            to[i] = static_cast<unsigned char>(random.bounded(256));
    });
    QTest::newRow("only escapable")
        << Generator([](QRandomGenerator &random, unsigned char *to, qint64 n) {
               for (qint64 i = 0; i < n; ++i)
                   to[i] = RandomEscaped(random);
           });
    QTest::newRow("mixed runs") << Generator(
        [](QRandomGenerator &random, unsigned char *to, qint64 n) {
            qint64 i = 0;
            while (i < n) {
                // Runs are 1 to 199 bytes long, clipped to what is left of n, and each run is all
                // escapable, all random or all 'a'.
                const qint64 run = std::min<qint64>(n - i, random.bounded(1, 200));
                const int kind = random.bounded(3);
                for (qint64 k = 0; k < run; ++k, ++i) {
                    if (kind == 0)
                        to[i] = RandomEscaped(random);
                    else if (kind == 1)
                        to[i] = static_cast<unsigned char>(random.bounded(256));
                    else
                        to[i] = 'a';
                }
            }
        });
    // A lone escape sliding over every column, so that escape pairs start at
    // columns 127 and 128 (129-character lines) and straddle vector edges.
    QTest::newRow("sliding escape")
        << Generator([](QRandomGenerator &random, unsigned char *to, qint64 n) {
               const qint64 spacing = random.bounded(100, 300);
               for (qint64 i = 0; i < n; ++i)
                   to[i] = i % spacing == spacing - 1 ? RandomEscaped(random) : 'a';
           });
}

void TestYEncKernels::matchesScalar()
{
    QFETCH(Generator, generate);
    // A fixed seed feeds every run the same inputs, so a failing length and offset repeat.
    QRandomGenerator random(20261212);
    // The longest test length is 4098 (32 * 128 + 2) and the offset is at most 63, so at most 4161
    // of these 4162 bytes are used.
    std::vector<unsigned char> buffer(4096 + 2 + 64);
    for (const qint64 length : TestLengths()) {
        // Random start offsets, so the loads are unaligned in every way.
        const qint64 offset = random.bounded(64);
        unsigned char *in = buffer.data() + offset;
        generate(random, in, length);
        CompareAll(in, length, QByteArray("offset ") + QByteArray::number(offset));
        // Stops at the first failing length instead of piling up reports for every later one.
        if (QTest::currentTestFailed())
            return;
    }
    std::vector<unsigned char> large(1 << 20);
    generate(random, large.data(), qint64(large.size()));
    // Starting one byte in gives a 1048575-byte input that does not begin at the buffer's start,
    // checking long stretches of full vectors across many line ends.
    CompareAll(large.data() + 1, qint64(large.size()) - 1, "1 MiB");
}

void TestYEncKernels::dispatcherMatchesScalar()
{
    QRandomGenerator random(7);
    QByteArray data(70000, Qt::Uninitialized);
    for (char &b : data)
        b = static_cast<char>(random.bounded(256));
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    QByteArray expected(YEncEncodedBound(data.size()), Qt::Uninitialized);
    // expected is sized for the worst case and then cut back to the size the scalar encoder
    // reports.
    expected.truncate(YEncEncodeScalar(in, data.size(), expected.data()));
    // Compares the public block encoder on 70000 random bytes (seed 7) with the scalar output.
    QCOMPARE(YEncEncodeBlock(data.constData(), data.size()), expected);
}

// Builds a main that runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestYEncKernels)
#include "tst_YEncKernels.moc"
