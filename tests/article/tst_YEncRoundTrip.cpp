/*
 * End-to-end tests that encode files into part bodies the way the posting engine does and hand
 * them to the two decoders behind IndependentDecoder. Each decoder must recover the exact name and
 * bytes without errors. PostFile writes the content to a temporary file and takes its whole-file
 * checksum with ComputeFileCrc. It then loops ReadNextPart and BuildPartBody over one PartState
 * until every part is built. Other tests flip one data byte, which both decoders must report, and
 * mix a plain article with two multi-part files, which both decoders must pick out in order.
 */
#include "Crc32.h"
#include "FileCrc.h"
#include "IndependentDecoder.h"
#include "PartBody.h"
#include "PartReader.h"
#include "TestData.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Only the bytes that encode to NUL, TAB, LF, CR, "." and "=": every one
// becomes an escape pair, 64 bytes to a line.
QByteArray EscapedBytes(qint64 size)
{
    static constexpr char Escaped[] = {'\xD6', '\xDF', '\xE0', '\xE3', '\x04', '\x13'};
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = Escaped[i % sizeof(Escaped)];
    return bytes;
}

} // namespace

class TestYEncRoundTrip final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void decodersNoticeCorruption();
    void batchOfFilesWithDescription();

private: // NOLINT(readability-redundant-access-specifiers): Q_SLOTS is a moc marker
    QList<QByteArray> PostFile(const QString &name, const QByteArray &content, qint64 partSize);
    QTemporaryDir dir;
};

void TestYEncRoundTrip::initTestCase()
{
    QVERIFY(dir.isValid());
}

// The part bodies of one file, built the way the engine builds them.
QList<QByteArray> TestYEncRoundTrip::PostFile(const QString &name, const QByteArray &content,
                                              qint64 partSize)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A failed or short write stops the run, since both the checksum and the parts are read back
    // from the file on disk.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write test file");
    // The file is closed, and so flushed, before ComputeFileCrc and ReadNextPart open it by path.
    file.close();

    Crc32 crc;
    // The file's crc32 goes into every trailer, so it is taken before the first part is built.
    const quint32 fileCrc = ComputeFileCrc(crc, path, {}).Crc;
    PartState state;
    state.PartSize = partSize;
    QList<QByteArray> bodies;
    do {
        // The listed size is the content's size and splitting is always on, so partSize alone
        // decides the part count.
        ReadNextPart(state, path, content.size(), true);
        BuildPartBody(state, crc, fileCrc);
        bodies.append(state.NextPartBody);
        ++state.PartsDone;
    } while (state.MultiPart && state.PartsDone < state.PartCount);
    return bodies;
}

void TestYEncRoundTrip::roundTrip_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("partSize");
    QTest::addColumn<int>("parts");

    // 512,000-byte parts keep the smaller rows to one part, while 2,500,000 bytes in such parts
    // gives 5.
    const qint64 oneBig = 512000;
    QTest::newRow("random 1 byte") << RandomBytes(1, 1) << oneBig << 1;
    // The sizes sit around the 128-character line length and 40 such lines, so line ends just
    // before, on and after a boundary all get decoded.
    for (const qint64 size : {127, 128, 129, 256, 128 * 40 - 1, 128 * 40, 128 * 40 + 1}) {
        QTest::addRow("random %lld", static_cast<long long>(size))
            << RandomBytes(size, quint32(size)) << oneBig << 1;
        // Escaped bytes take two characters each, so the same sizes fill lines twice as fast.
        QTest::addRow("escaped %lld", static_cast<long long>(size))
            << EscapedBytes(size) << oneBig << 1;
    }
    QTest::newRow("random single part 300,000") << RandomBytes(300000, 7) << oneBig << 1;
    QTest::newRow("random 5 parts") << RandomBytes(2500000, 8) << oneBig << 5;
    // 1,024 escaped bytes are 16 full lines: every part ends at a line break.
    QTest::newRow("escaped parts ending at line breaks")
        << EscapedBytes(10 * 1024 + 5) << qint64(1024) << 11;
    // 200,000 bytes in 65,537-byte parts is three full parts and a fourth of 200000 - 196611 =
    // 3,389 bytes.
    QTest::newRow("escaped parts, odd size") << EscapedBytes(200000) << qint64(65537) << 4;
}

void TestYEncRoundTrip::roundTrip()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, partSize);
    QFETCH(int, parts);

    // The space in the name checks that it survives the =ybegin line intact.
    const QByteArray name = "round trip.bin";
    const QList<QByteArray> bodies = PostFile(QString::fromUtf8(name), content, partSize);
    QCOMPARE(bodies.size(), parts);

    const DecodeResult decoders[] = {IndependentDecoder::DecodeWithSabyenc(bodies),
                                     IndependentDecoder::DecodeWithUudeview(bodies)};
    for (const DecodeResult &decoded : decoders) {
        // Ran being false means the decoder itself could not be run, and Failure says why.
        QVERIFY2(decoded.Ran, qPrintable(decoded.Failure));
        QCOMPARE(decoded.Files.size(), 1);
        const DecodedFile &file = decoded.Files.first();
        QCOMPARE(file.Name, name);
        QVERIFY2(file.Errors.isEmpty(), qPrintable(file.Errors.join(QLatin1Char('\n'))));
        QCOMPARE(file.Bytes.size(), content.size());
        QVERIFY(file.Bytes == content);
    }
}

void TestYEncRoundTrip::decodersNoticeCorruption()
{
    // A byte of the second part's data changed after its pcrc32 was taken.
    const QByteArray content = RandomBytes(3000, 99);
    QList<QByteArray> bodies = PostFile(QStringLiteral("corrupt.bin"), content, 1024);
    QCOMPARE(bodies.size(), 3);
    QByteArray &second = bodies[1];
    // The data starts after the LF that ends the =ypart line, and the sixth data character is
    // changed.
    const qsizetype dataStart = second.indexOf("\n", second.indexOf("=ypart")) + 1;
    // Switching between A and B always changes the byte, and neither letter is an escape or a line
    // break.
    second[dataStart + 5] = second.at(dataStart + 5) == 'A' ? 'B' : 'A';

    const DecodeResult decoders[] = {IndependentDecoder::DecodeWithSabyenc(bodies),
                                     IndependentDecoder::DecodeWithUudeview(bodies)};
    for (const DecodeResult &decoded : decoders) {
        QVERIFY2(decoded.Ran, qPrintable(decoded.Failure));
        QCOMPARE(decoded.Files.size(), 1);
        // The test only requires each decoder to report some error for the file, not which check
        // found it.
        QVERIFY(!decoded.Files.first().Errors.isEmpty());
    }
}

void TestYEncRoundTrip::batchOfFilesWithDescription()
{
    const QByteArray first = RandomBytes(2500, 3);
    const QByteArray second = EscapedBytes(700);
    // The first article has headers and plain text but no yEnc lines, and both decoders must skip
    // it.
    QList<QByteArray> articles{"From: poster@example.invalid\r\nNewsgroups: alt.test\r\n"
                               "Subject: two files\r\n\r\nNot yEnc at all.\r\n"};
    articles += PostFile(QStringLiteral("first.bin"), first, 1024);
    articles += PostFile(QStringLiteral("second.bin"), second, 1024);
    // One plain article, three parts of the 2500-byte file and one part of the 700-byte file.
    QCOMPARE(articles.size(), 5);

    const DecodeResult decoders[] = {IndependentDecoder::DecodeWithSabyenc(articles),
                                     IndependentDecoder::DecodeWithUudeview(articles)};
    for (const DecodeResult &decoded : decoders) {
        QVERIFY2(decoded.Ran, qPrintable(decoded.Failure));
        QCOMPARE(decoded.Files.size(), 2);
        QCOMPARE(decoded.Files.at(0).Name, QByteArray("first.bin"));
        QVERIFY(decoded.Files.at(0).Bytes == first);
        QCOMPARE(decoded.Files.at(1).Name, QByteArray("second.bin"));
        QVERIFY(decoded.Files.at(1).Bytes == second);
        QVERIFY(decoded.Files.at(0).Errors.isEmpty() && decoded.Files.at(1).Errors.isEmpty());
    }
}

QTEST_APPLESS_MAIN(TestYEncRoundTrip)
#include "tst_YEncRoundTrip.moc"
