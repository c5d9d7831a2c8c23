/*
 * Tests the part building that turns a file into yEnc article bodies. The functions covered are
 * PartCountFor, ReadNextPart, BuildPartBody and WireFileName. ReadNextPart fills a PartState with
 * the next slice of the file, and BuildPartBody wraps that slice in =ybegin/=ypart header lines
 * and an =yend trailer. PostWholeFile drives one PartState through read, build and a PartsDone
 * increment until PartCount is reached, and the tests compare the resulting bodies, line counts
 * and progress labels with text built by hand. Missing and shrunk files, names containing line
 * breaks and a sparse file over 4 GiB resumed at its last part are covered as well.
 */
#include "Crc32.h"
#include "PartBody.h"
#include "PartReader.h"
#include "Textcodecs.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// 500 KiB is 512,000 bytes, the part size used throughout. The row sizes are chosen around it.
constexpr qint64 PartSize500k = qint64(500) * 1024;

// Bytes that vary enough to make every part's checksum distinct.
QByteArray Pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

quint32 CrcOf(const QByteArray &bytes)
{
    Crc32 crc;
    // A fresh register on each call gives the standalone checksum of the bytes, as the pcrc32 and
    // crc32 fields are compared against.
    return crc.Calculate(bytes.constData(), bytes.size(), false);
}

// A copy of the three PartState outputs of one BuildPartBody call, kept before the state moves on
// to the next part.
struct BuiltPart
{
    QByteArray Body;
    qint64 LinesValue = 0;
    QString ProgressLabel;
};

// Drives the part counters the way the posting engine does for one file from
// its first part: read, build, count the part as accepted, until done.
QList<BuiltPart> PostWholeFile(const QString &path, qint64 listedSize, bool split, quint32 fileCrc)
{
    PartState state;
    state.PartSize = PartSize500k;
    Crc32 crc;
    QList<BuiltPart> parts;
    // The do-while runs at least once, so an empty file still yields one built part.
    do {
        ReadNextPart(state, path, listedSize, split);
        BuildPartBody(state, crc, fileCrc);
        parts.append({state.NextPartBody, state.LinesValue, state.ProgressLabel});
        // Incrementing PartsDone stands for the part being accepted. The loop stops after one part
        // unless ReadNextPart set MultiPart.
        ++state.PartsDone;
    } while (state.MultiPart && state.PartsDone < state.PartCount);
    return parts;
}

} // namespace

class TestPartBody final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void partCount_data();
    void partCount();
    void bodies_data();
    void bodies();
    void missingFileGivesEmptyParts();
    void shrunkFileIsReported();
    void lineCount_data();
    void lineCount();
    void lineCountOfLargeParts();
    void progressLabel_data();
    void progressLabel();
    void wireFileName_data();
    void wireFileName();
    void fileNameWithLineBreakStaysOnItsLine();
    void fileLargerThan4GiB();

private: // NOLINT(readability-redundant-access-specifiers): Q_SLOTS is a moc marker
    QString WriteFile(const QString &name, const QByteArray &bytes);
    QTemporaryDir dir;
};

void TestPartBody::initTestCase()
{
    // Every file is written under this temporary directory, which is removed together with the
    // test object.
    QVERIFY(dir.isValid());
}

QString TestPartBody::WriteFile(const QString &name, const QByteArray &bytes)
{
    QString path = dir.filePath(name);
    QFile file(path);
    // A missing or short write would make every later comparison meaningless, so qFatal stops the
    // run at once.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write test file");
    return path;
}

void TestPartBody::partCount_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("partSize");
    QTest::addColumn<qint64>("count");
    // An empty file has zero parts, while a part size of 0 is treated as a single part covering
    // the file.
    QTest::newRow("empty file") << qint64(0) << PartSize500k << qint64(0);
    QTest::newRow("one byte") << qint64(1) << PartSize500k << qint64(1);
    QTest::newRow("exactly one part") << qint64(512000) << PartSize500k << qint64(1);
    QTest::newRow("one byte over") << qint64(512001) << PartSize500k << qint64(2);
    QTest::newRow("1,200,000") << qint64(1200000) << PartSize500k << qint64(3);
    // 4,294,968,296 is 2^32 + 1000. 8388 full parts cover 4,294,656,000 bytes, leaving 312,296 for
    // an 8389th, and the count must not wrap at 32 bits.
    QTest::newRow("over 4 GiB") << qint64(4294968296) << PartSize500k << qint64(8389);
    // 8 GiB in 1024-byte parts is 2^33 / 2^10 = 2^23 = 8,388,608 parts.
    QTest::newRow("8 GiB in 1 KiB parts") << (qint64(8) << 30) << qint64(1024) << qint64(8388608);
    QTest::newRow("part size 0") << qint64(10) << qint64(0) << qint64(1);
}

void TestPartBody::partCount()
{
    QFETCH(qint64, fileSize);
    QFETCH(qint64, partSize);
    QFETCH(qint64, count);
    QCOMPARE(PartCountFor(fileSize, partSize), count);
}

void TestPartBody::bodies_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<bool>("split");
    // Per part: its header line(s) and the start of its trailer.
    QTest::addColumn<QByteArrayList>("heads");
    QTest::addColumn<QByteArrayList>("trailers");

    // A single part has no part= field and no =ypart line, and its trailer has no pcrc32.
    QTest::newRow("small single part")
        << qint64(5) << true << QByteArrayList{"=ybegin line=128 size=5 name=data.bin\r\n"}
        << QByteArrayList{"=yend size=5"};
    QTest::newRow("512,000 is one part")
        << qint64(512000) << true
        << QByteArrayList{"=ybegin line=128 size=512000 name=data.bin\r\n"}
        << QByteArrayList{"=yend size=512000"};
    // Part 1 covers bytes 1 to 512000 and part 2 the single byte 512001. The begin and end values
    // are 1-based and inclusive.
    QTest::newRow("512,001 is two parts")
        << qint64(512001) << true
        << QByteArrayList{"=ybegin part=1 line=128 size=512001 name=data.bin\r\n"
                          "=ypart begin=1 end=512000\r\n",
                          "=ybegin part=2 line=128 size=512001 name=data.bin\r\n"
                          "=ypart begin=512001 end=512001\r\n"}
        << QByteArrayList{"=yend size=512000 part=1", "=yend size=1 part=2"};
    // With split off, the whole 1,200,000 bytes go into one body whatever PartSize is.
    QTest::newRow("split off is one part")
        << qint64(1200000) << false
        << QByteArrayList{"=ybegin line=128 size=1200000 name=data.bin\r\n"}
        << QByteArrayList{"=yend size=1200000"};
}

void TestPartBody::bodies()
{
    QFETCH(qint64, fileSize);
    QFETCH(bool, split);
    QFETCH(QByteArrayList, heads);
    QFETCH(QByteArrayList, trailers);

    const QByteArray content = Pattern(fileSize);
    const QString path = WriteFile(QStringLiteral("data.bin"), content);
    const quint32 fileCrc = CrcOf(content);
    const QList<BuiltPart> parts = PostWholeFile(path, fileSize, split, fileCrc);
    QCOMPARE(parts.size(), heads.size());

    const bool multiPart = parts.size() > 1;
    qint64 offset = 0;
    for (qsizetype p = 0; p < parts.size(); ++p) {
        // mid clamps at the end, so the last slice is only what remains, and offset advances by
        // the slice's real length.
        const QByteArray slice = content.mid(offset, split ? PartSize500k : fileSize);
        offset += slice.size();
        // The trailer is CR LF ending the data, then =yend with its fields, pcrc32 only when there
        // are several parts, and crc32 of the whole file.
        QByteArray trailer = "\r\n" + trailers.at(p) + ' ';
        if (multiPart)
            trailer += "pcrc32=" + CrcText(CrcOf(slice)) + ' ';
        trailer += "crc32=" + CrcText(fileCrc) + "\r\n";
        const QByteArray expected =
            heads.at(p) + YEncEncodeBlock(slice.constData(), slice.size()) + trailer;
        QCOMPARE(parts.at(p).Body, expected);
    }
}

void TestPartBody::missingFileGivesEmptyParts()
{
    // Built as the list promised, with a trace; the engine posts none of
    // them (the part reports ReadIncomplete).
    for (int p = 0; p < 3; ++p)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("no bytes could be read")));
    // Three parts for 1,200,000 bytes, although nothing could be read, because the count follows
    // the listed size.
    const QList<BuiltPart> parts =
        PostWholeFile(dir.filePath(QStringLiteral("gone.bin")), 1200000, true, 0x1234ABCD);
    QCOMPARE(parts.size(), 3);
    for (int p = 1; p <= 3; ++p) {
        const QByteArray number = QByteArray::number(p);
        // An unreadable part still gets its header with begin=1 end=0, an empty data line, size=0
        // and pcrc32 00000000 for zero bytes. Only the crc32 passed in is carried over.
        QCOMPARE(parts.at(p - 1).Body, "=ybegin part=" + number +
                                           " line=128 size=1200000 name=gone.bin\r\n"
                                           "=ypart begin=1 end=0\r\n"
                                           "\r\n"
                                           "=yend size=0 part=" +
                                           number + " pcrc32=00000000 crc32=1234ABCD\r\n");
        // LinesValue is the LF count plus one, and this body has four CR LF line ends.
        QCOMPARE(parts.at(p - 1).LinesValue, 5);
        QCOMPARE(parts.at(p - 1).ProgressLabel, QStringLiteral("gone.bin (%1/3)").arg(p));
    }
}

void TestPartBody::shrunkFileIsReported()
{
    // Listed at 1,200,000 bytes, now 1,100,000: the last part comes out
    // 100,000 bytes short while "size=" still promises the listed size.
    const QByteArray content = Pattern(1100000);
    const QString path = WriteFile(QStringLiteral("shrunk.bin"), content);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("part 3 .* 76000 of 176000 bytes")));
    const QList<BuiltPart> parts = PostWholeFile(path, 1200000, true, 0);
    QCOMPARE(parts.size(), 3);
    // end= reports the last byte actually read, 1,100,000, not the listed 1,200,000.
    QVERIFY(parts.at(2).Body.contains("=ypart begin=1024001 end=1100000\r\n"));
    QVERIFY(parts.at(2).Body.contains("\r\n=yend size=76000 part=3 "));
}

void TestPartBody::lineCount_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("linesValue");
    QTest::addColumn<bool>("emptyLineBeforeTrailer");

    // 'a' encodes to one character, 0xD6 to two ("=@").
    QTest::newRow("empty part") << QByteArray() << qint64(4) << true;
    // A short data line has no break of its own. The trailer's leading CR LF ends it, so there are
    // three LFs and no empty line.
    QTest::newRow("40 bytes, one data line") << QByteArray(40, 'a') << qint64(4) << false;
    QTest::newRow("127 bytes") << QByteArray(127, 'a') << qint64(4) << false;
    // At 128 characters the encoder ends the line itself. The trailer's CR LF then adds an empty
    // line, and the count rises to 5.
    QTest::newRow("128 bytes end at a line break") << QByteArray(128, 'a') << qint64(5) << true;
    QTest::newRow("129 bytes") << QByteArray(129, 'a') << qint64(5) << false;
    // 127 one-character bytes and a two-character escape make a 129-character line, which also
    // gets its own break. An escape is not split at the limit.
    QTest::newRow("129-character line") << QByteArray(127, 'a') + '\xD6' << qint64(5) << true;
    QTest::newRow("two full lines") << QByteArray(256, 'a') << qint64(6) << true;
}

void TestPartBody::lineCount()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, linesValue);
    QFETCH(bool, emptyLineBeforeTrailer);

    const QString path = WriteFile(QStringLiteral("lines.bin"), content);
    const QList<BuiltPart> parts = PostWholeFile(path, content.size(), true, 0);
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts.first().LinesValue, linesValue);
    QCOMPARE(parts.first().Body.contains("\r\n\r\n=yend "), emptyLineBeforeTrailer);
}

// LinesValue is the body's LF count plus one, over thousands of 128- and
// 129-character lines.
void TestPartBody::lineCountOfLargeParts()
{
    QRandomGenerator random(12);
    // Two full parts plus a 128-byte third part.
    QByteArray content(PartSize500k * 2 + 128, Qt::Uninitialized);
    for (char &b : content)
        b = random.bounded(3) == 0 ? '\xD6' : static_cast<char>(random.bounded(256));
    const QString path = WriteFile(QStringLiteral("large.bin"), content);
    const QList<BuiltPart> parts = PostWholeFile(path, content.size(), true, 0);
    QCOMPARE(parts.size(), 3);
    for (const BuiltPart &part : parts)
        QCOMPARE(part.LinesValue, 1 + part.Body.count('\n'));
}

void TestPartBody::progressLabel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("listedSize");
    QTest::addColumn<QStringList>("labels");

    const QString name30 = QStringLiteral("abcdefghijklmnopqrstuvwxyz.bin");
    // The cut limit is 30 characters, so a 30-character name is kept whole.
    QVERIFY(name30.size() == 30);
    QTest::newRow("30 characters whole")
        << name30 << qint64(10) << QStringList{name30 + QStringLiteral(" (1/1)")};
    QTest::newRow("31 characters cut")
        << QStringLiteral("abcdefghijklmnopqrstuvwxyz0.bin") << qint64(10)
        << QStringList{QStringLiteral("abcdefghijklmnopqrstuvwxyz0.bi... (1/1)")};
    QTest::newRow("several parts, unpadded")
        << QStringLiteral("a.bin") << qint64(10 * PartSize500k)
        << QStringList{QStringLiteral("a.bin (1/10)"), QStringLiteral("a.bin (2/10)"),
                       QStringLiteral("a.bin (3/10)"), QStringLiteral("a.bin (4/10)"),
                       QStringLiteral("a.bin (5/10)"), QStringLiteral("a.bin (6/10)"),
                       QStringLiteral("a.bin (7/10)"), QStringLiteral("a.bin (8/10)"),
                       QStringLiteral("a.bin (9/10)"), QStringLiteral("a.bin (10/10)")};
}

void TestPartBody::progressLabel()
{
    QFETCH(QString, name);
    QFETCH(qint64, listedSize);
    QFETCH(QStringList, labels);

    // The file need not exist: the label only depends on the name and counts.
    for (qsizetype p = 0; p < labels.size(); ++p)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("no bytes could be read")));
    // A missing file still produces one body, and one label, per part of the listed size.
    const QList<BuiltPart> parts = PostWholeFile(dir.filePath(name), listedSize, true, 0);
    QStringList got;
    for (const BuiltPart &part : parts)
        got.append(part.ProgressLabel);
    QCOMPARE(got, labels);
}

void TestPartBody::wireFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("plain") << QStringLiteral("/home/u/pics.rar") << QByteArray("pics.rar");
    QTest::newRow("no folder") << QStringLiteral("pics.rar") << QByteArray("pics.rar");
    // Each of CR, LF and NUL becomes one underscore, so nothing in the name can end or cut the
    // =ybegin line.
    QTest::newRow("CR, LF, NUL") << QStringLiteral("/x/a\rb\nc") + QChar(0) + QStringLiteral("d")
                                 << QByteArray("a_b_c_d");
    // A CR LF pair gives two underscores, one per character.
    QTest::newRow("CR LF pair") << QStringLiteral("/x/a\r\nb") << QByteArray("a__b");
    // Non-ASCII characters pass through as their UTF-8 bytes.
    QTest::newRow("UTF-8 kept as bytes") << QStringLiteral("/x/\u00fcber.bin")
                                         << QByteArray("\xc3\xbc"
                                                       "ber.bin");
    // ESC and DEL are replaced, while the printable rest of the terminal sequence stays.
    QTest::newRow("escape and DEL")
        << QStringLiteral("/x/a\x1b[31mb\x7f.bin") << QByteArray("a_[31mb_.bin");
    // Tab is kept although it is a control character, and so are spaces.
    QTest::newRow("tab and spaces kept")
        << QStringLiteral("/x/a\tb c.bin") << QByteArray("a\tb c.bin");
}

void TestPartBody::wireFileName()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, name);
    QCOMPARE(WireFileName(path), name);
}

void TestPartBody::fileNameWithLineBreakStaysOnItsLine()
{
    // The name tries to end the =ybegin line and forge an =yend line of its own.
    const QString path = WriteFile(QStringLiteral("evil\r\n=yend size=0.bin"), "abc");
    const QList<BuiltPart> parts = PostWholeFile(path, 3, true, 0);
    QCOMPARE(parts.size(), 1);
    QVERIFY(
        parts.first().Body.startsWith("=ybegin line=128 size=3 name=evil__=yend size=0.bin\r\n"));
    // There are exactly two =yend: the harmless one inside the name and the real trailer.
    QCOMPARE(parts.first().Body.count("=yend"), 2); // the name's and the trailer's
    // Four lines, as for any short single part, so the name added no line break.
    QCOMPARE(parts.first().LinesValue, 4);
}

void TestPartBody::fileLargerThan4GiB()
{
    // Sparse: only the tail is real data, so nothing near 4 GiB is written or read.
    const qint64 size = (qint64(4) << 30) + 1000;
    const QByteArray tail = Pattern(1000);
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize fills the new length with zero bytes, which is why the expected part is zeros
        // followed by the tail.
        QVERIFY(file.resize(size));
        QVERIFY(file.seek(size - tail.size()));
        QCOMPARE(file.write(tail), qint64(tail.size()));
    }

    // Resume at the last part, as the engine does after PartsDone parts.
    PartState state;
    state.PartSize = PartSize500k;
    // With 8388 parts of 512,000 bytes done, the resumed part is number 8389 and begins at 8388 *
    // 512000 + 1 = 4,294,656,001.
    state.PartsDone = 8388;
    state.PartNumber = state.PartsDone + 1;
    state.PartBegin = state.PartsDone * state.PartSize + 1;
    ReadNextPart(state, path, size, true);
    QCOMPARE(state.PartCount, qint64(8389));
    QVERIFY(state.MultiPart);
    // The last part holds 4,294,968,296 - 4,294,656,000 = 312,296 bytes.
    const qint64 n = size - 8388 * PartSize500k;
    QCOMPARE(state.NextPartBytes.size(), n);
    const QByteArray expectedPart = QByteArray(n - tail.size(), '\0') + tail;
    QCOMPARE(state.NextPartBytes, expectedPart);

    Crc32 crc;
    BuildPartBody(state, crc, 0xDEADBEEF);
    QVERIFY(state.NextPartBody.startsWith("=ybegin part=8389 line=128 size=4294968296 "
                                          "name=big.bin\r\n"
                                          "=ypart begin=4294656001 end=4294968296\r\n"));
    const QByteArray trailer =
        "\r\n=yend size=312296 part=8389 pcrc32=" + CrcText(CrcOf(expectedPart)) +
        " crc32=DEADBEEF\r\n";
    QVERIFY(state.NextPartBody.endsWith(trailer));
    // After building, PartBegin points one past the file's end and PartNumber to the next part.
    QCOMPARE(state.PartBegin, size + 1);
    QCOMPARE(state.PartNumber, qint64(8390));
    QCOMPARE(state.ProgressLabel, QStringLiteral("big.bin (8389/8389)"));
}

QTEST_APPLESS_MAIN(TestPartBody)
#include "tst_PartBody.moc"
