/*
 * Checks ComputeFileCrc against a Crc32 computed in one call over the same bytes. ComputeFileCrc
 * reads a file in FileCrcBlockSize blocks and calls a callback once per read, the final empty read
 * included; a false return cancels. It returns the CRC, a Cancelled flag and any read error text.
 * The rows cover block boundaries, a missing file, a failing read, and a cancel followed by a full
 * rerun.
 */
#include "Crc32.h"
#include "FileCrc.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestFileCrc final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wholeFile_data();
    void wholeFile();
    void missingFileReadsAsEmpty();
    void readErrorIsLogged();
    void cancelBetweenBlocks();
};

void TestFileCrc::wholeFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("blocksSeen"); // calls between reads, the final empty read included

    // Three whole blocks plus 17 bytes, filled from a fixed seed so every run uses the same data.
    QByteArray random(3 * FileCrcBlockSize + 17, Qt::Uninitialized);
    QRandomGenerator generator(2);
    for (char &c : random)
        c = static_cast<char>(generator.bounded(256));

    // The calls are the reads that return data plus one final empty read: 9 bytes give 1 + 1 = 2,
    // and 3 blocks + 17 give 4 + 1 = 5.
    QTest::newRow("empty file") << QByteArray() << 1;
    QTest::newRow("check value") << QByteArray("123456789") << 2;
    QTest::newRow("exactly 1 MiB") << random.left(FileCrcBlockSize) << 2;
    QTest::newRow("1 MiB + 1") << random.left(FileCrcBlockSize + 1) << 3;
    QTest::newRow("3 MiB + 17") << random << 5;
}

void TestFileCrc::wholeFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, blocksSeen);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
    file.close();

    Crc32 reference;
    const quint32 expected = reference.Calculate(content.constData(), content.size(), false);

    Crc32 crc;
    crc.RunningValue = 0x12345678; // whatever the last part left behind
    int calls = 0;
    const FileCrcResult result = ComputeFileCrc(crc, path, [&calls] {
        ++calls;
        return true;
    });
    // The result must equal a fresh reference, so the leftover running value must not reach it.
    QCOMPARE(result.Crc, expected);
    QVERIFY(!result.Cancelled);
    QCOMPARE(calls, blocksSeen);
}

void TestFileCrc::missingFileReadsAsEmpty()
{
    QTemporaryDir dir;
    Crc32 crc;
    const FileCrcResult result =
        ComputeFileCrc(crc, dir.filePath(QStringLiteral("gone.bin")), [] { return true; });
    // A missing file gives the CRC of no data, 0, shown as eight zero digits.
    QCOMPARE(result.Crc, 0U);
    QCOMPARE(CrcText(result.Crc), QByteArray("00000000"));
    QVERIFY(!result.Cancelled);
}

void TestFileCrc::readErrorIsLogged()
{
    // The process's own memory file opens but every read from offset 0 fails
    // (EIO): the checksum covers only what was read, so it must not pass
    // unnoticed into every trailer.
    const QString path = QStringLiteral("/proc/self/mem");
    if (!QFile(path).open(QIODevice::ReadOnly))
        QSKIP("no /proc/self/mem to read");
    // If no warning matching "read failed" is logged, QtTest fails the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("read failed")));
    Crc32 crc;
    const FileCrcResult result = ComputeFileCrc(crc, path, [] { return true; });
    QVERIFY(!result.Cancelled);
    QVERIFY(!result.ReadError.isEmpty());
}

void TestFileCrc::cancelBetweenBlocks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(3 * FileCrcBlockSize));
    file.close();

    // Stop pressed while the second block was being read.
    int calls = 0;
    Crc32 crc;
    // The first call returns 1 < 2, true; the second returns 2 < 2, false, and that cancels.
    const FileCrcResult result = ComputeFileCrc(crc, path, [&calls] { return ++calls < 2; });
    QVERIFY(result.Cancelled);
    QCOMPARE(calls, 2);

    // The next run reads the whole file again.
    const FileCrcResult again = ComputeFileCrc(crc, path, {});
    QVERIFY(!again.Cancelled);
    const QByteArray zeros(3 * FileCrcBlockSize, '\0');
    Crc32 reference;
    // resize filled the file with zero bytes, so the reference runs over three blocks of zeros.
    QCOMPARE(again.Crc, reference.Calculate(zeros.constData(), zeros.size(), false));
}

QTEST_APPLESS_MAIN(TestFileCrc)
#include "tst_FileCrc.moc"
