/*
 * Exercises AtomicFileWriter, which writes new bytes either through Open, Write and Commit or at
 * once through WriteWhole, and leaves the old file in place when writing fails. The cases are a
 * full disk (from the FullFileSystem helper, skipped when it cannot mount), a writer destroyed
 * without Commit, a path that is a symbolic link, and the permission bits of new and replaced
 * files under a fixed umask.
 */
#include "AtomicFileWriter.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "FullFileSystem.h"

class TestAtomicFileWriter final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void uncommittedLeavesNothing();
    void linkStaysALink();
    void whoMayReadIt_data();
    void whoMayReadIt();
};

namespace {

QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed stat leaves the zeroed struct, so a missing file reads as mode 0; & 07777 keeps the
// permission, setuid, setgid and sticky bits and drops the file-type bits.
mode_t ModeOf(const QString &path)
{
    struct stat status = {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

} // namespace

void TestAtomicFileWriter::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<int>("pieces");
    QTest::newRow("in one write") << 1;
    // One 256 KiB write and 64 writes of 4 KiB put the same 262144 bytes against the full disk,
    // failing either in one call or partway through.
    QTest::newRow("in pieces") << 64;
}

// The bytes that do not fit fail the whole file: the one before stays as it
// was, and no half-written temporary is left beside it.
void TestAtomicFileWriter::fullDiskKeepsTheOldFile()
{
    QFETCH(int, pieces);
    FullFileSystem disk;
    if (!disk.IsMounted())
        QSKIP(qPrintable(disk.WhyNot()));
    const QString path = disk.FilePath(QStringLiteral("settings.reg"));
    QString error;
    QVERIFY2(AtomicFileWriter::WriteWhole(path, "before", &error), qPrintable(error));
    QVERIFY(disk.Fill());

    const QByteArray piece(4096, 'n');
    AtomicFileWriter writer(path);
    QVERIFY2(writer.Open(), qPrintable(writer.ErrorString()));
    bool written = true;
    // The loop stops at the first failed Write, and Commit after it must fail too.
    for (int i = 0; i < pieces && written; ++i)
        written = writer.Write(pieces == 1 ? QByteArray(qsizetype(64) * 4096, 'n') : piece);
    QVERIFY(!written);
    QVERIFY(!writer.Commit());
    // The error text is the system's own message for ENOSPC.
    QCOMPARE(writer.ErrorString(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QCOMPARE(Contents(path), QByteArray("before"));
    // Only the original file is left in the folder, so no temporary remains.
    QCOMPARE(QDir(disk.Path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.reg")});

    // Once space is freed, the same path writes normally, so the failure left nothing that blocks
    // the next write.
    disk.Free();
    QVERIFY2(AtomicFileWriter::WriteWhole(path, piece, &error), qPrintable(error));
    QCOMPARE(Contents(path), piece);
}

void TestAtomicFileWriter::uncommittedLeavesNothing()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("list.nzb"));
    {
        // Two writers share one path, and second commits while first is still open. When first is
        // destroyed without Commit at the end of the block, it must neither overwrite the result
        // nor leave its temporary behind.
        AtomicFileWriter first(path);
        AtomicFileWriter second(path);
        QVERIFY(first.Open() && second.Open());
        QVERIFY(first.Write("first") && second.Write("second"));
        QVERIFY(second.Commit());
        QCOMPARE(Contents(path), QByteArray("second"));
    }
    QCOMPARE(Contents(path), QByteArray("second"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("list.nzb")});
}

// Settings kept elsewhere through a link: the file it leads to is written.
void TestAtomicFileWriter::linkStaysALink()
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("elsewhere.reg"));
    const QString link = folder.filePath(QStringLiteral("registry.reg"));
    QVERIFY(AtomicFileWriter::WriteWhole(target, "old", nullptr));
    QVERIFY(QFile::link(target, link));
    // Writing through the link must replace the target's contents while the link itself stays a
    // link.
    QVERIFY(AtomicFileWriter::WriteWhole(link, "new", nullptr));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(Contents(target), QByteArray("new"));
}

void TestAtomicFileWriter::whoMayReadIt_data()
{
    QTest::addColumn<int>("before"); // the mode of the file replaced, 0 for none
    QTest::addColumn<int>("access");
    QTest::addColumn<int>("mode");
    // 0666 & ~0022 is 0644, the mode a plain new file gets under umask 0022.
    const int umasked = 0666 & ~0022;
    QTest::newRow("new file") << 0 << int(FileAccess::Default) << umasked;
    QTest::newRow("replaced file keeps its mode") << 0640 << int(FileAccess::Default) << 0640;
    // OwnerOnly drops the group and other bits even when the replaced file had them.
    QTest::newRow("the owner's alone") << 0644 << int(FileAccess::OwnerOnly) << 0600;
}

void TestAtomicFileWriter::whoMayReadIt()
{
    QFETCH(int, before);
    QFETCH(int, access);
    QFETCH(int, mode);
    // A known umask makes the new-file mode predictable; the old mask is put back before the mode
    // is checked.
    const mode_t mask = ::umask(0022);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("file"));
    if (before != 0) {
        QVERIFY(AtomicFileWriter::WriteWhole(path, "old", nullptr));
        // chmod gives the file to be replaced the row's mode before it is rewritten.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(before)), 0);
    }
    QVERIFY(AtomicFileWriter::WriteWhole(path, "new", nullptr, FileAccess(access)));
    ::umask(mask);
    QCOMPARE(int(ModeOf(path)), mode);
}

QTEST_GUILESS_MAIN(TestAtomicFileWriter)
#include "tst_AtomicFileWriter.moc"
