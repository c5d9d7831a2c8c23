/*
 * Builds recovery sets both with Par2::CreateFromFiles and with the par2 command-line tool from
 * identical files, compares them packet by packet, then lets the tool verify and repair ours.
 * Packets splits every .par2 file of a folder into packets keyed by type and identity,
 * DamageSlices corrupts a chosen number of input slices, and RunPar2 runs the tool in a folder.
 * Further tests feed Par2::Encoder slices from several threads and compare the result with the
 * one-shot set. They also check that the encoder refuses incomplete or conflicting input without
 * leaving files, and that slice and recovery counts come out as expected.
 */
#include "Par2Create.h"
#include "Par2Encoder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <map>
#include <random>
#include <thread>

// Sets made here against Debian's par2 (par2cmdline): the same packets as
// `par2 create` for the same slice size and recovery count, `par2 verify`
// accepts them, and `par2 repair` mends as many damaged slices as there are
// recovery slices, and no more.
class tst_Par2Encoder : public QObject
{
    Q_OBJECT
    QString Par2Program;

private Q_SLOTS:
    void initTestCase();
    void sameAsPar2Create_data();
    void sameAsPar2Create();
    void slicesInAnyOrderFromThreads();
    void incompleteInputWritesNothing();
    void sliceAndRecoveryCounts();
};

namespace {

struct FileCase
{
    QString Name;
    int Size;
};

// The same size and pattern always give the same bytes, which is how the tests regenerate a file's
// original content after repair.
QByteArray Content(int size, int pattern)
{
    std::mt19937 random{static_cast<uint32_t>(pattern)};
    QByteArray data(size, '\0');
    for (char &byte : data)
        byte = char(random());
    return data;
}

void WriteFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    // An unreadable file reads as empty, so a missing file shows up as a content mismatch.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every packet of every .par2 file in `folder` but Creator, keyed by type
// and what tells packets of a type apart (file ID, exponent); a packet met
// again must be the same.
std::map<QByteArray, QByteArray> Packets(const QString &folder, bool *consistent)
{
    std::map<QByteArray, QByteArray> packets;
    *consistent = true;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.par2")}, QDir::Files);
    for (const QString &name : names) {
        const QByteArray data = ReadFile(folder + QLatin1Char('/') + name);
        // Each packet starts with a 64-byte header: 8 magic bytes, the little-endian length at
        // offset 8 and the 16-byte type at offset 48. Anything else ends the scan of this file and
        // marks the set inconsistent.
        qsizetype at = 0;
        // If fewer than 64 bytes are left, the scan ends without marking anything.
        while (at + 64 <= data.size()) {
            if (data.mid(at, 8) != QByteArray("PAR2\0PKT", 8)) {
                *consistent = false;
                break;
            }
            const auto length = qsizetype(qFromLittleEndian<quint64>(data.constData() + at + 8));
            // A length under the header size, or one that runs past the end of the file, would
            // misplace every packet after it.
            if (length < 64 || at + length > data.size()) {
                *consistent = false;
                break;
            }
            const QByteArray packet = data.mid(at, length);
            const QByteArray type = packet.mid(48, 16);
            QByteArray key = type;
            // Recovery slices are told apart by the 4-byte exponent after the header, and
            // file-description and IFSC packets by the 16-byte file ID. Other types are keyed by
            // type alone, so the map holds one of each.
            if (type.endsWith("RecvSlic"))
                key += packet.mid(64, 4);
            else if (type.startsWith(QByteArray("PAR 2.0\0FileDesc", 16)) || type.contains("IFSC"))
                key += packet.mid(64, 16);
            // Creator packets are left out of the map, so they take no part in the comparison.
            if (!type.startsWith(QByteArray("PAR 2.0\0Creator", 15))) {
                // emplace keeps the first copy; a later copy under the same key must match it byte
                // for byte.
                auto [it, added] = packets.emplace(key, packet);
                if (!added && it->second != packet)
                    *consistent = false;
            }
            at += length;
        }
    }
    return packets;
}

int RunPar2(const QString &program, const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // Each run gets two minutes. A timeout or crash returns -1, so it never passes as a zero exit.
    if (!process.waitForFinished(120000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Flips a byte in each of `count` input slices (over all files, in their
// order here) of at least one byte, so that par2 finds that many damaged.
void DamageSlices(const QString &folder, const QList<FileCase> &files, int sliceBytes, int count)
{
    for (const FileCase &file : files) {
        // count carries over between files: once one file runs out of slices, damage continues in
        // the next.
        if (count == 0)
            return;
        // An empty file has no slice to damage.
        if (file.Size == 0)
            continue;
        const QString path = folder + QLatin1Char('/') + file.Name;
        QByteArray data = ReadFile(path);
        // The first byte of each slice is inverted, which always changes it; the loop ends at the
        // end of the file or when count reaches zero.
        for (int slice = 0; count > 0 && qsizetype(slice) * sliceBytes < data.size();
             ++slice, --count)
            data[qsizetype(slice) * sliceBytes] = char(~data[qsizetype(slice) * sliceBytes]);
        WriteFile(path, data);
    }
}

} // namespace

void tst_Par2Encoder::initTestCase()
{
    // Debian's par2 is part of the test set-up (scripts/install-deps.sh).
    Par2Program = QStandardPaths::findExecutable(QStringLiteral("par2"));
    // A failure here ends the whole run, since every other test in this set-up relies on the tool.
    QVERIFY2(!Par2Program.isEmpty(), "par2 (Debian package par2) is not installed");
}

void tst_Par2Encoder::sameAsPar2Create_data()
{
    QTest::addColumn<QList<FileCase>>("files");
    QTest::addColumn<int>("sliceBytes");
    QTest::addColumn<int>("recovery");
    QTest::addColumn<int>("memoryLimit"); // bytes; 0: the default
    QTest::addColumn<bool>("md5Thread");  // the whole-file MD5 on its own thread

    const auto one = [](const char *name, int size) {
        return FileCase{QString::fromUtf8(name), size};
    };
    // 100001 bytes make 26 slices of 4000, the last one only a single byte.
    QTest::newRow("one file") << QList<FileCase>{one("data.bin", 100001)} << 4000 << 5 << 0
                              << false;
    QTest::newRow("many files") << QList<FileCase>{one("a.bin", 3000), one("b.bin", 50000),
                                                   one("c.bin", 12345), one("d.bin", 4096),
                                                   one("e.bin", 70001)}
                                << 4096 << 9 << 0 << true;
    // Each file fits in one slice, and one of them holds only 3 bytes.
    QTest::newRow("smaller than a slice")
        << QList<FileCase>{one("small.bin", 1000), one("tiny.bin", 3)} << 4000 << 2 << 0 << false;
    // The empty file contributes no input slices.
    QTest::newRow("zero-byte file")
        << QList<FileCase>{one("empty.bin", 0), one("full.bin", 20000)} << 4000 << 3 << 0 << false;
    QTest::newRow("exact multiple")
        << QList<FileCase>{one("even.bin", 40000)} << 4000 << 4 << 0 << false;
    QTest::newRow("one recovery slice")
        << QList<FileCase>{one("x.bin", 30000)} << 4000 << 1 << 0 << false;
    // 9000 bytes make 3 input slices against 7 recovery slices, so repair mends all 3 and the
    // over-damage step is skipped.
    QTest::newRow("more recovery than input")
        << QList<FileCase>{one("x.bin", 9000)} << 4000 << 7 << 0 << false;
    QTest::newRow("non-ASCII names")
        << QList<FileCase>{one("Grüße aus Köln.bin", 9000), one("日本語 ファイル.dat", 5000)}
        << 4000 << 4 << 0 << false;
    // A 12288-byte memory limit forces the encoder into several passes; this is the only row with
    // a limit.
    QTest::newRow("several passes") << QList<FileCase>{one("p.bin", 60000), one("q.bin", 33333)}
                                    << 4000 << 10 << 3 * 4096 << false;
    // 77777 bytes at 1000 make 78 slices, with a slice size that is no multiple of 128.
    QTest::newRow("slice not a multiple of 128")
        << QList<FileCase>{one("r.bin", 77777)} << 1000 << 6 << 0 << false;
}

void tst_Par2Encoder::sameAsPar2Create()
{
    QFETCH(QList<FileCase>, files);
    QFETCH(int, sliceBytes);
    QFETCH(int, recovery);
    QFETCH(int, memoryLimit);
    QFETCH(bool, md5Thread);

    // Each side works in its own folder on the same files, so the tool's output and ours never
    // mix.
    QTemporaryDir ours;
    QTemporaryDir theirs;
    QVERIFY(ours.isValid() && theirs.isValid());
    QStringList paths;
    QStringList names;
    // Pattern i + 1 seeds file i, and the repair check regenerates the content from the same seed.
    for (int i = 0; i < files.size(); ++i) {
        const QByteArray data = Content(files[i].Size, i + 1);
        WriteFile(ours.filePath(files[i].Name), data);
        WriteFile(theirs.filePath(files[i].Name), data);
        paths << ours.filePath(files[i].Name);
        names << files[i].Name;
    }

    Par2::CreateSettings settings;
    settings.SliceBytes = uint64_t(sliceBytes);
    settings.RecoveryCount = recovery;
    if (memoryLimit > 0)
        settings.MemoryLimitBytes = uint64_t(memoryLimit);
    settings.WholeFileMd5OnOwnThread = md5Thread;
    const Par2::CreateResult result =
        Par2::CreateFromFiles(paths, ours.filePath(QStringLiteral("set")), settings);
    QVERIFY2(result.Succeeded, qPrintable(result.Error));
    // The encoder must take more than one pass exactly when a memory limit is given.
    QCOMPARE(result.Passes > 1, memoryLimit > 0);

    // -s sets the slice size and -c the recovery count, the same values ours was given, and the
    // set is named set.par2 on both sides.
    QCOMPARE(RunPar2(Par2Program, theirs.path(),
                     QStringList{QStringLiteral("create"), QStringLiteral("-q"),
                                 QStringLiteral("-s%1").arg(sliceBytes),
                                 QStringLiteral("-c%1").arg(recovery), QStringLiteral("set.par2")} +
                         names),
             0);
    bool oursConsistent = false;
    bool theirsConsistent = false;
    const auto ourPackets = Packets(ours.path(), &oursConsistent);
    const auto theirPackets = Packets(theirs.path(), &theirsConsistent);
    QVERIFY(oursConsistent && theirsConsistent);
    // Equal sizes, plus every key of theirs found in ours with equal bytes, mean the two maps hold
    // the same packets.
    QCOMPARE(ourPackets.size(), theirPackets.size());
    for (const auto &[key, packet] : theirPackets) {
        QVERIFY2(ourPackets.count(key) == 1, key.toHex().constData());
        QVERIFY2(ourPackets.at(key) == packet, key.toHex().constData());
    }
    // The same file names, in the same sizes.
    QCOMPARE(QDir(ours.path()).entryList({QStringLiteral("*.par2")}, QDir::Files),
             QDir(theirs.path()).entryList({QStringLiteral("*.par2")}, QDir::Files));

    QCOMPARE(RunPar2(Par2Program, ours.path(),
                     {QStringLiteral("verify"), QStringLiteral("-q"), QStringLiteral("set.par2")}),
             0);

    // Input slices are counted per file and rounded up: 100001 bytes at 4000 give 26, and an empty
    // file gives 0.
    int inputSlices = 0;
    for (const FileCase &file : files)
        inputSlices += (file.Size + sliceBytes - 1) / sliceBytes;
    // No more slices can be damaged than exist, so with fewer input slices than recovery slices
    // every input slice is damaged.
    const int mendable = std::min(recovery, inputSlices);
    DamageSlices(ours.path(), files, sliceBytes, mendable);
    QCOMPARE(RunPar2(Par2Program, ours.path(),
                     {QStringLiteral("repair"), QStringLiteral("-q"), QStringLiteral("set.par2")}),
             0);
    // After repair each file must equal its regenerated original.
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(ReadFile(ours.filePath(files[i].Name)), Content(files[i].Size, i + 1));

    // Damaging one slice more than the recovery count must make repair fail. This needs more input
    // slices than recovery slices, and it runs on the files just repaired.
    if (recovery < inputSlices) {
        DamageSlices(ours.path(), files, sliceBytes, recovery + 1);
        QVERIFY(RunPar2(Par2Program, ours.path(),
                        {QStringLiteral("repair"), QStringLiteral("-q"),
                         QStringLiteral("set.par2")}) != 0);
    }
}

void tst_Par2Encoder::slicesInAnyOrderFromThreads()
{
    // As the posting run will: slices from several threads in a shuffled
    // order, the bytes in order from another; the set equals the one made
    // from the files in order.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // At 2000 bytes, 123457, 40000 and 999 bytes make 62, 20 and 1 slices: short last slices, and
    // one file made of a single short slice.
    const QList<QByteArray> contents{Content(123457, 7), Content(40000, 8), Content(999, 9)};
    QStringList paths;
    std::vector<Par2::EncoderFile> files;
    for (int i = 0; i < contents.size(); ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        WriteFile(folder.filePath(name), contents[i]);
        paths << folder.filePath(name);
        Par2::EncoderFile file;
        file.Name = name.toUtf8();
        file.Size = uint64_t(contents[i].size());
        // The encoder gets the MD5 of the first 16 KiB up front; a file shorter than that is
        // hashed whole.
        file.First16KiBMd5 = Par2::Md5Of(contents[i].constData(),
                                         size_t(std::min<qsizetype>(contents[i].size(), 16384)));
        files.push_back(file);
    }
    // The set made from the same files in order is the reference for the encoder's output.
    Par2::CreateSettings oneShot;
    oneShot.SliceBytes = 2000;
    oneShot.RecoveryCount = 11;
    QVERIFY(Par2::CreateFromFiles(paths, folder.filePath(QStringLiteral("inorder")), oneShot)
                .Succeeded);

    Par2::EncoderSettings settings;
    settings.SliceBytes = 2000;
    settings.RecoveryCount = 11;
    settings.Threads = 3;
    Par2::Encoder encoder(folder.filePath(QStringLiteral("shuffled")), files, settings);
    QVERIFY2(encoder.IsValid(), qPrintable(encoder.Error()));
    // With a single pass, every slice is fed once, in any order, before Finish.
    QCOMPARE(encoder.PassCount(), 1);
    std::vector<std::pair<int, uint32_t>> slices;
    for (int i = 0; i < contents.size(); ++i)
        for (uint32_t s = 0; s < encoder.SliceCountOf(i); ++s)
            slices.emplace_back(i, s);
    // The fixed seed 5 makes the shuffled order the same on every run.
    std::shuffle(slices.begin(), slices.end(), std::mt19937(5));
    // feed(0) takes the even positions of the shuffled list and feed(1) the odd ones, so two
    // threads add disjoint slices in interleaved order.
    auto feed = [&](size_t first) {
        for (size_t k = first; k < slices.size(); k += 2) {
            const auto [file, slice] = slices[k];
            // mid clips the last slice of each file to its true length.
            const QByteArray bytes = contents[file].mid(qsizetype(slice) * 2000, 2000);
            QVERIFY(encoder.AddSlice(file, slice,
                                     reinterpret_cast<const uint8_t *>(bytes.constData()),
                                     size_t(bytes.size())));
        }
    };
    // A third thread adds the whole-file bytes in order, in 777-byte pieces that do not line up
    // with the 2000-byte slices.
    std::thread wholeFiles([&] {
        for (int i = 0; i < contents.size(); ++i)
            for (qsizetype at = 0; at < contents[i].size(); at += 777) {
                const QByteArray piece = contents[i].mid(at, 777);
                encoder.AddFileBytes(i, reinterpret_cast<const uint8_t *>(piece.constData()),
                                     size_t(piece.size()));
            }
    });
    std::thread other(feed, 1);
    feed(0);
    other.join();
    wholeFiles.join();
    // Finish runs only after all three threads have joined.
    QVERIFY2(encoder.Finish(), qPrintable(encoder.Error()));

    const std::vector<QString> made = encoder.OutputFiles();
    QCOMPARE(made.size(), size_t(5));
    // Each output is paired with the in-order file by replacing shuffled with inorder in its path,
    // and the two must match byte for byte.
    for (const QString &path : made) {
        QString inOrder = path;
        inOrder.replace(QStringLiteral("shuffled"), QStringLiteral("inorder"));
        QCOMPARE(ReadFile(path), ReadFile(inOrder));
    }
}

void tst_Par2Encoder::incompleteInputWritesNothing()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // 10000 bytes at 4000 make slices of 4000, 4000 and 2000; since the file is under 16 KiB,
    // First16KiBMd5 covers all of it.
    const QByteArray content = Content(10000, 3);
    Par2::EncoderFile file;
    file.Name = "x.bin";
    file.Size = uint64_t(content.size());
    file.First16KiBMd5 = Par2::Md5Of(content.constData(), size_t(content.size()));
    Par2::EncoderSettings settings;
    settings.SliceBytes = 4000;
    settings.RecoveryCount = 3;
    {
        Par2::Encoder encoder(folder.filePath(QStringLiteral("set")), {file}, settings);
        QVERIFY(encoder.IsValid());
        // A slice of the wrong size is refused.
        QVERIFY(
            !encoder.AddSlice(0, 2, reinterpret_cast<const uint8_t *>(content.constData()), 4000));
        QVERIFY(!encoder.Error().isEmpty());
        // Once a slice has been refused, Finish fails as well.
        QVERIFY(!encoder.Finish());
    }
    {
        // Slice 1 is never added and slice 2 is added twice; the second copy is refused, and the
        // missing slice makes Finish fail.
        Par2::Encoder encoder(folder.filePath(QStringLiteral("set")), {file}, settings);
        encoder.AddFileBytes(0, reinterpret_cast<const uint8_t *>(content.constData()),
                             size_t(content.size()));
        QVERIFY(
            encoder.AddSlice(0, 0, reinterpret_cast<const uint8_t *>(content.constData()), 4000));
        QVERIFY(encoder.AddSlice(
            0, 2, reinterpret_cast<const uint8_t *>(content.constData()) + 8000, 2000));
        QVERIFY(!encoder.AddSlice(
            0, 2, reinterpret_cast<const uint8_t *>(content.constData()) + 8000, 2000));
        QVERIFY(!encoder.Finish());
    }
    {
        Par2::Encoder encoder(folder.filePath(QStringLiteral("set")), {file}, settings);
        // SliceSizeOf gives 4000, 4000 and 2000, so every slice is accepted.
        for (uint32_t s = 0; s < 3; ++s)
            QVERIFY(encoder.AddSlice(
                0, s, reinterpret_cast<const uint8_t *>(content.constData()) + size_t(s) * 4000,
                size_t(encoder.SliceSizeOf(0, s))));
        // The whole-file checksum saw only half the file.
        encoder.AddFileBytes(0, reinterpret_cast<const uint8_t *>(content.constData()), 5000);
        QVERIFY(!encoder.Finish());
        // The error names the byte count the whole-file checksum received.
        QVERIFY(encoder.Error().contains(QStringLiteral("5000")));
    }
    {
        // Two files of one name: a client would restore one over the other.
        Par2::Encoder encoder(folder.filePath(QStringLiteral("set")), {file, file}, settings);
        // Two files with the same name make the encoder invalid at construction, and the error
        // names the file.
        QVERIFY(!encoder.IsValid());
        QVERIFY(encoder.Error().contains(QStringLiteral("x.bin")));
    }
    // None of the four encoders left a file behind, hidden temporaries included.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void tst_Par2Encoder::sliceAndRecoveryCounts()
{
    // The goals' geometries: 10 % of 256 MiB in 716,800-byte slices is 38,
    // 5 % of ten 100 MiB files is 74.
    QCOMPARE(Par2::InputSliceCountFor(716800, {256ULL << 20}), 375U);
    QCOMPARE(Par2::RecoveryCountFor(10, 375), 38U);
    // Each 100 MiB file needs 146.3 slices, rounded up per file to 147, so ten files make 1470
    // rather than the 1463 of their combined size; 5 % of 1470 is 73.5, rounded up to 74.
    QCOMPARE(Par2::InputSliceCountFor(716800, std::vector<uint64_t>(10, 100ULL << 20)), 1470U);
    QCOMPARE(Par2::RecoveryCountFor(5, 1470), 74U);
    // 10 % of 380 is exactly 38, and 0 % gives no recovery slices.
    QCOMPARE(Par2::RecoveryCountFor(10, 380), 38U);
    QCOMPARE(Par2::RecoveryCountFor(0, 380), 0U);
    // A multiple of 4, and at most 32,768 slices by growing to a multiple.
    QCOMPARE(Par2::ChooseSliceBytes(4001, {100000}), uint64_t(4004));
    // A hundred 1 GiB files at 716800 bytes need 1498 slices each, 149800 in all. Four times that
    // slice size gives 37500 slices and five times gives 30000, so the two checks below pin big to
    // 3584000, the smallest multiple that fits.
    const uint64_t big = Par2::ChooseSliceBytes(716800, std::vector<uint64_t>(100, 1ULL << 30));
    QCOMPARE(big % 716800, uint64_t(0));
    QVERIFY(Par2::InputSliceCountFor(big, std::vector<uint64_t>(100, 1ULL << 30)) <= 32768);
    QVERIFY(Par2::InputSliceCountFor(big - 716800, std::vector<uint64_t>(100, 1ULL << 30)) > 32768);
}

QTEST_GUILESS_MAIN(tst_Par2Encoder)
#include "tst_Par2Encoder.moc"
