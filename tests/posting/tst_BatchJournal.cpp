/*
 * Tests BatchJournal, the on-disk record of a posting batch. Create writes a header, Sent and
 * Accepted append one framed record per article, and Load or Parse read it back as the header, the
 * accepted articles and those sent but never accepted. Reading stops at the first torn or damaged
 * record and reports ValidBytes and DroppedBytes, and Continue reopens a journal at its valid
 * length. A lock file beside each journal lets only one holder at a time create, continue, write
 * or remove it. Header comparison, derived Message-IDs, bounded-memory reading and a full file
 * system are checked as well.
 */
#include "BatchJournal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "FullFileSystem.h"

// Lets JournalHeader serve as a column type in differences_data.
Q_DECLARE_METATYPE(JournalHeader)

class TestBatchJournal final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip();
    void tornLastRecordIsDropped();
    void continuingCutsTheTornTail();
    void refusesWhatIsNotAJournal_data();
    void refusesWhatIsNotAJournal();
    void differences_data();
    void differences();
    void derivedMessageIds();
    void oneRunHoldsAJournal();
    void lockOfAProcessGoneIsTakenOver();
    void removesOnlyTheFileItHolds();
    void readsInBoundedMemory_data();
    void readsInBoundedMemory();
    void fullFileSystem();
};

namespace {

JournalHeader SampleHeader()
{
    // The fields are chosen to test serialising: quotes and non-ASCII text in the subject, a
    // newline inside a path, a modification time in milliseconds and a one-byte file with -1 in
    // its place.
    JournalHeader header;
    header.Server = QStringLiteral("news.example.net");
    header.Port = 119;
    header.AccountNumber = 2;
    header.Newsgroups = QStringLiteral("alt.binaries.test,alt.test");
    header.Subject = QStringLiteral("Holiday \"2026\" – ファイル");
    header.DescriptionDigest = BatchJournal::DescriptionDigest(QStringLiteral("Pictures"));
    header.Description = QStringLiteral("Pictures");
    header.PartSize = 716800;
    header.Files = {{QStringLiteral("/data/holiday video.mkv"), 5000000, 1765000000123},
                    {QStringLiteral("/data/a\nb.bin"), 1, -1}};
    // A fresh random salt on each call, so two sample headers differ only in IdSalt.
    header.IdSalt = BatchJournal::NewIdSalt();
    return header;
}

const JournalAccepted Description{-1, 0, 0, 0, 0, 1234, 0, 0};
// FirstPart accepts what Sent(0, 1, 0) sent, as the unconfirmed lists below show.
const JournalAccepted FirstPart{0, 0, 1, 0, 716800, 739210, 0xDEADBEEF, 0};
const JournalAccepted LastPart{1, 2, 1, 0, 1, 900, 0x12345678, 0x12345678};

// A journal with the header, the description and a part accepted, and the
// part after it sent.
QByteArray SampleJournal(const QString &folder)
{
    const QString path = folder + QStringLiteral("/sample.journal");
    BatchJournal journal;
    QString error;
    if (!journal.Create(path, SampleHeader(), &error))
        qFatal("cannot create the journal: %s", qPrintable(error));
    // The description is sent and accepted, then parts 1 and 2 of file 0 are sent and only the
    // first is accepted. That leaves (0, 2, 0) unconfirmed and makes FirstPart's acceptance the
    // last record.
    journal.Sent(-1, 0, 0);
    journal.Accepted(Description);
    journal.Sent(0, 1, 0);
    journal.Sent(0, 2, 0);
    journal.Accepted(FirstPart);
    journal.Close();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QByteArray Contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The most memory this process has held so far, in bytes.
qint64 PeakMemory()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is a high-water mark counted in kilobytes, so two readings only show growth above
    // the earlier peak.
    return qint64(usage.ru_maxrss) * 1024;
}

} // namespace

void TestBatchJournal::roundTrip()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("j/round.journal"));
    JournalHeader header = SampleHeader();
    BatchJournal journal;
    QString error;
    QVERIFY2(journal.Create(path, header, &error), qPrintable(error));
    // Create leaves no temporary file beside the journal.
    QVERIFY(!QFile::exists(path + QStringLiteral(".new")));
    // Paths are matched exactly, embedded newline included.
    QCOMPARE(journal.FileIndex(QStringLiteral("/data/a\nb.bin")), 1);
    QCOMPARE(journal.FileIndex(QStringLiteral("/data/other")), -1);
    QVERIFY(journal.Sent(0, 1, 0));
    QVERIFY(journal.Sent(0, 2, 0));
    QVERIFY(journal.Sent(1, 1, 1));
    QVERIFY(journal.Accepted(FirstPart));
    QVERIFY(journal.Accepted(LastPart));
    journal.Close();

    const std::optional<JournalContents> read = BatchJournal::Load(path, &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->Header, header);
    QCOMPARE(read->Accepted, (std::vector<JournalAccepted>{FirstPart, LastPart}));
    // Only (0, 2, 0) was sent without an acceptance; the other two sends were matched by FirstPart
    // and LastPart.
    QCOMPARE(read->Unconfirmed, (std::vector<JournalSent>{{0, 2, 0}}));
    // The journal was closed cleanly, so nothing is dropped.
    QCOMPARE(read->DroppedBytes, 0);

    // After Close let the journal go, Continue takes it back; Remove then deletes both the journal
    // and its lock file.
    QVERIFY2(journal.Continue(path, *read, &error), qPrintable(error));
    journal.Remove();
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(BatchJournalLock::LockPathFor(path)));
    QVERIFY(!BatchJournal::Load(path, &error));
    QVERIFY(error.isEmpty()); // none is not a damaged one
}

// A crash may leave any prefix of the last record: it is dropped, whatever
// the cut, and nothing before it is lost or read otherwise.
void TestBatchJournal::tornLastRecordIsDropped()
{
    QTemporaryDir folder;
    const QByteArray whole = SampleJournal(folder.path());
    // The start of the last record: searching from size - 2 skips the file's final newline and
    // finds the one that ends the record before.
    const qsizetype lastStart = whole.lastIndexOf('\n', whole.size() - 2) + 1;
    for (qsizetype cut = lastStart; cut < whole.size(); ++cut) {
        QString error;
        // Parses every prefix from the last record's start up to one byte short of the whole file.
        const auto read = BatchJournal::Parse(whole.left(cut), &error);
        QVERIFY2(read, qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(error)));
        QCOMPARE(read->Accepted, std::vector<JournalAccepted>{Description});
        // The part whose acceptance was torn off is one to ask the server for.
        QCOMPARE(read->Unconfirmed, (std::vector<JournalSent>{{0, 1, 0}, {0, 2, 0}}));
        // ValidBytes ends before the torn record and DroppedBytes counts what is left of it, so
        // together they make the prefix length.
        QCOMPARE(read->ValidBytes, lastStart);
        QCOMPARE(read->DroppedBytes, cut - lastStart);
    }
    // Whole in length but not in content (a block of the file never written).
    for (qsizetype at = lastStart; at < whole.size(); ++at) {
        QByteArray damaged = whole;
        // One byte of the last record is swapped between '0' and '1' (any other byte becomes '0');
        // the record must be rejected, leaving only the description accepted.
        damaged[at] = damaged.at(at) == '0' ? '1' : '0';
        const auto read = BatchJournal::Parse(damaged, nullptr);
        QVERIFY(read);
        QCOMPARE(read->Accepted.size(), std::size_t(1));
    }
    QByteArray zeros = whole;
    zeros.append(4096, '\0');
    // Zero bytes after a whole journal are dropped without losing either accepted record.
    QCOMPARE(BatchJournal::Parse(zeros, nullptr)->Accepted.size(), std::size_t(2));
}

void TestBatchJournal::continuingCutsTheTornTail()
{
    QTemporaryDir folder;
    const QByteArray whole = SampleJournal(folder.path());
    const QString path = folder.filePath(QStringLiteral("sample.journal"));
    // Cuts 5 bytes off the last record, leaving a torn tail on disk.
    QFile::resize(path, whole.size() - 5);
    QString error;
    const auto read = BatchJournal::Load(path, &error);
    QVERIFY(read);
    BatchJournal journal;
    QVERIFY2(journal.Continue(path, *read, &error), qPrintable(error));
    // Continue cut the file back to its valid length first, so the new record directly follows the
    // description, the torn acceptance is gone and a reload drops nothing.
    QVERIFY(journal.Accepted(LastPart));
    journal.Close();
    const auto again = BatchJournal::Load(path, &error);
    QVERIFY(again);
    QCOMPARE(again->DroppedBytes, 0);
    QCOMPARE(again->Accepted, (std::vector<JournalAccepted>{Description, LastPart}));
}

void TestBatchJournal::refusesWhatIsNotAJournal_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTemporaryDir folder;
    const QByteArray sample = SampleJournal(folder.path());
    const QString notOurs = QStringLiteral("not a batch journal of Quillet");

    // Empty input, plain text, a framed record that is not a header and another program's JSON all
    // get the same reason.
    QTest::newRow("empty") << QByteArray() << notOurs;
    QTest::newRow("text") << QByteArray("hello world\n") << notOurs;
    QTest::newRow("framed, not a header") << BatchJournal::Frame("S 0 1 0") << notOurs;
    QTest::newRow("JSON of another program")
        << BatchJournal::Frame(R"({"format":"something","version":1})") << notOurs;
    QByteArray flipped = sample;
    // A changed byte inside the header makes the file read as no journal at all, not as a damaged
    // one.
    flipped[40] = flipped.at(40) == 'a' ? 'b' : 'a';
    QTest::newRow("header damaged") << flipped << notOurs;
    QByteArray header = BatchJournal::HeaderPayload(SampleHeader());
    // A well-framed header of another format version gets a message naming both versions.
    header.replace("\"version\":1", "\"version\":7");
    QTest::newRow("another version") << BatchJournal::Frame(header)
                                     << QStringLiteral("journal format 7; this program reads "
                                                       "format 1");
    JournalHeader noFiles = SampleHeader();
    // A header listing no files is refused as incomplete.
    noFiles.Files.clear();
    QTest::newRow("no files") << BatchJournal::Frame(BatchJournal::HeaderPayload(noFiles))
                              << QStringLiteral("header is incomplete");
}

void TestBatchJournal::refusesWhatIsNotAJournal()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!BatchJournal::Parse(bytes, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void TestBatchJournal::differences_data()
{
    QTest::addColumn<JournalHeader>("now");
    QTest::addColumn<QString>("difference");
    const JournalHeader same = SampleHeader();
    QTest::newRow("same") << same << QString();
    JournalHeader salt = same;
    salt.IdSalt = BatchJournal::NewIdSalt();
    // The salt is not compared, so a run drawing a new one is still the same batch.
    QTest::newRow("another salt is the same batch") << salt << QString();

    JournalHeader size = same;
    size.Files[0].Size += 1;
    QTest::newRow("size") << size
                          << QStringLiteral("/data/holiday video.mkv changed since it was posted: "
                                            "it had 5000000 bytes, now 5000001");
    JournalHeader time = same;
    time.Files[1].ModifiedMs = 5;
    QTest::newRow("time") << time << QStringLiteral("modification time is not the same");
    JournalHeader fewer = same;
    fewer.Files.removeLast();
    QTest::newRow("fewer files") << fewer << QStringLiteral("it lists 2 files, this run 1");
    JournalHeader split = same;
    split.PartSize = 512000;
    QTest::newRow("split size") << split << QStringLiteral("another split size");
    JournalHeader ids = same;
    ids.OwnMessageIds = false;
    QTest::newRow("Message-IDs") << ids << QStringLiteral("leaves them to the server");
    JournalHeader description = same;
    description.DescriptionDigest = BatchJournal::DescriptionDigest(QStringLiteral("Other"));
    QTest::newRow("description") << description << QStringLiteral("another description");
}

void TestBatchJournal::differences()
{
    QFETCH(JournalHeader, now);
    QFETCH(QString, difference);
    // The first argument is the journal's header and the second this run's; an empty result means
    // no difference.
    const QString found = BatchJournal::Differences(SampleHeader(), now);
    if (difference.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.contains(difference), qPrintable(found));
}

// The same article of the same batch always has the same Message-ID, any
// other article or batch another; all are RFC 5536 msg-ids.
void TestBatchJournal::derivedMessageIds()
{
    const QByteArray salt = BatchJournal::NewIdSalt();
    // Arguments are salt, file, part and generation; file -1 is the description.
    const QByteArray id = BatchJournal::DerivedMessageId(salt, 0, 1, 0);
    QCOMPARE(BatchJournal::DerivedMessageId(salt, 0, 1, 0), id);
    const QRegularExpression form(QStringLiteral("^<[0-9a-f]{32}@quillet\\.invalid>$"));
    QVERIFY(form.match(QString::fromLatin1(id)).hasMatch());
    QSet<QByteArray> ids{id};
    ids.insert(BatchJournal::DerivedMessageId(salt, 0, 2, 0));
    ids.insert(BatchJournal::DerivedMessageId(salt, 1, 1, 0));
    ids.insert(BatchJournal::DerivedMessageId(salt, 0, 1, 1));
    ids.insert(BatchJournal::DerivedMessageId(salt, -1, 0, 0));
    ids.insert(BatchJournal::DerivedMessageId(BatchJournal::NewIdSalt(), 0, 1, 0));
    // Changing any one of the four inputs gives a distinct ID: six inputs, six IDs.
    QCOMPARE(ids.size(), 6);
}

// Two runs of one batch: the second neither reads, replaces, continues nor
// removes the journal the first one writes, and learns who holds it.
void TestBatchJournal::oneRunHoldsAJournal()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("j/held.journal"));
    // Where a fixed temporary name once was: not this program's to replace.
    const QString neighbour = path + QStringLiteral(".new");
    QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("j"))));
    QFile file(neighbour);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("someone else's");
    file.close();

    BatchJournal first;
    QString error;
    QVERIFY2(first.Create(path, SampleHeader(), &error), qPrintable(error));
    QVERIFY(first.Sent(-1, 0, 0));
    const QByteArray written = Contents(path);

    BatchJournal second;
    // The lock works between two journal objects even within one process, and HolderProcess
    // reports the holder's pid, here this process's own.
    QCOMPARE(second.Hold(path, &error), JournalHold::HeldElsewhere);
    QCOMPARE(second.HolderProcess(), QCoreApplication::applicationPid());
    // Create refuses while another object holds the journal, and the error names the holder's
    // process id.
    QVERIFY(!second.Create(path, SampleHeader(), &error));
    QVERIFY2(error == QStringLiteral("another process (%1) is posting this batch")
                          .arg(QCoreApplication::applicationPid()),
             qPrintable(error));
    const std::optional<JournalContents> read = BatchJournal::Load(path, &error);
    QVERIFY(read);
    QVERIFY(!second.Continue(path, *read, &error));
    // Remove by an object that does not hold the journal touches neither the journal nor the
    // unrelated ".new" file.
    second.Remove();
    QCOMPARE(Contents(path), written);
    QCOMPARE(Contents(neighbour), QByteArray("someone else's"));
    // The holder keeps writing after all that; its two Sent records are both unconfirmed.
    QVERIFY(first.Sent(0, 1, 0));
    QCOMPARE(BatchJournal::Load(path, &error)->Unconfirmed.size(), std::size_t(2));

    // Let go, it is the next run's.
    first.Close();
    // Once Close releases the lock the second object takes it, and now the first is refused.
    QCOMPARE(second.Hold(path, &error), JournalHold::Held);
    QVERIFY2(second.Continue(path, *BatchJournal::Load(path, &error), &error), qPrintable(error));
    QCOMPARE(first.Hold(path, &error), JournalHold::HeldElsewhere);
    second.Remove();
    QVERIFY(!QFile::exists(path));
    // Remove deletes the journal and releases the lock, so the first object can hold the path
    // again.
    QCOMPARE(first.Hold(path, &error), JournalHold::Held);
}

// The kernel drops a flock() with its holder, however that ends: a run
// killed leaves a lock file that holds nothing.
void TestBatchJournal::lockOfAProcessGoneIsTakenOver()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("killed.journal"));
    const QString lockPath = BatchJournalLock::LockPathFor(path);
    QProcess holder;
    // flock(1) locks the lock file and runs a shell that writes its pid into it, prints "held" and
    // sleeps. With --no-fork and exec this stays one process, so the pid written is the one
    // QProcess reports.
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("--nonblock"), QStringLiteral("--no-fork"), lockPath,
                  QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("echo $$ > \"$0\"; echo held; exec sleep 60"), lockPath});
    QVERIFY(holder.waitForStarted());
    QVERIFY2(holder.waitForReadyRead(), holder.readAllStandardError().constData());
    QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));
    BatchJournal journal;
    QString error;
    QCOMPARE(journal.Hold(path, &error), JournalHold::HeldElsewhere);
    QCOMPARE(journal.HolderProcess(), holder.processId());
    // Killed, the child leaves its lock file with its pid in it, but the kernel has already
    // released the lock.
    holder.kill();
    QVERIFY(holder.waitForFinished());
    QVERIFY(QFile::exists(lockPath));
    QCOMPARE(journal.Hold(path, &error), JournalHold::Held);
    QVERIFY2(journal.Create(path, SampleHeader(), &error), qPrintable(error));
    // Create rewrote the lock file with this process's id.
    QCOMPARE(Contents(lockPath).trimmed().toLongLong(), QCoreApplication::applicationPid());
}

// A journal put in this one's place (a copy the user restored) is not
// this run's to remove.
void TestBatchJournal::removesOnlyTheFileItHolds()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("own.journal"));
    BatchJournal journal;
    QString error;
    QVERIFY2(journal.Create(path, SampleHeader(), &error), qPrintable(error));
    const QString copy = folder.filePath(QStringLiteral("copy"));
    QVERIFY(QFile::copy(path, copy));
    // rename puts a different file under the journal's path; Remove must leave it, as it is not
    // the file this object holds.
    QVERIFY(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) ==
            0);
    journal.Remove();
    QVERIFY(BatchJournal::Load(path, &error));

    // Its own it removes, and its hold with it.
    QVERIFY2(journal.Create(path, SampleHeader(), &error), qPrintable(error));
    journal.Remove();
    QVERIFY(!QFile::exists(path));
    // Nothing is left, not even a hidden lock file.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestBatchJournal::readsInBoundedMemory_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<bool>("readable");
    QTemporaryDir folder;
    QTest::newRow("garbage") << QByteArray("garbage") << false;
    // Each row's bytes start a file that is then extended with zeros to a gigabyte; the two length
    // rows announce records no header can fill and must be refused without reading that much.
    QTest::newRow("a length beyond any header") << QByteArray("999999999 ") << false;
    QTest::newRow("the longest header's length")
        << QByteArray::number(BatchJournal::LongestHeader) + ' ' << false;
    QTest::newRow("a journal, then garbage") << SampleJournal(folder.path()) << true;
}

// A gigabyte that is no journal, or follows one, is not read into memory:
// a journal is read one bounded record at a time.
void TestBatchJournal::readsInBoundedMemory()
{
    QFETCH(QByteArray, start);
    QFETCH(bool, readable);
    constexpr qint64 Size = qint64(1) << 30;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.journal"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(start);
    QVERIFY(file.resize(Size)); // sparse: no gigabyte on the disk
    file.close();

    // Peak growth is measured, so a passing large allocation during loading counts as well, not
    // only memory kept afterwards.
    const qint64 before = PeakMemory();
    QString error;
    const std::optional<JournalContents> read = BatchJournal::Load(path, &error);
    const qint64 grown = PeakMemory() - before;
    // Allowed growth is four times the longest header, far below the gigabyte the file holds.
    QVERIFY2(grown < BatchJournal::LongestHeader * 4,
             qPrintable(QStringLiteral("reading took %1 MiB").arg(grown >> 20)));
    QCOMPARE(bool(read), readable);
    if (readable) {
        QCOMPARE(read->Accepted.size(), std::size_t(2));
        QCOMPARE(read->ValidBytes, start.size());
        // Everything after the sample journal's records, the zeros up to the gigabyte, counts as
        // dropped.
        QCOMPARE(read->DroppedBytes, Size - start.size());
    } else {
        QVERIFY2(error.contains(QStringLiteral("not a batch journal")), qPrintable(error));
    }
}

// A journal on a full file system: a record that does not fit fails, and
// the journal reads back whole up to the last record that did; a journal
// that cannot be created leaves nothing behind.
void TestBatchJournal::fullFileSystem()
{
    FullFileSystem disk;
    // Needs a small file system the test can fill, and is skipped with the reason when there is
    // none.
    if (!disk.IsMounted())
        QSKIP(qPrintable(disk.WhyNot()));
    const QString path = disk.FilePath(QStringLiteral("journals/full.journal"));
    BatchJournal journal;
    QString error;
    QVERIFY2(journal.Create(path, SampleHeader(), &error), qPrintable(error));
    QVERIFY(disk.Fill());
    // The last page of the file still takes some.
    qint64 sent = 0;
    // Appends Sent records until one fails, bounded at 10000 in case the disk never runs out.
    while (sent < 10000 && journal.Sent(0, sent, 0))
        ++sent;
    QVERIFY(sent < 10000);
    // A failed write closes the journal and keeps the system's error text, and later appends fail
    // as well.
    QVERIFY(!journal.IsOpen());
    QCOMPARE(journal.Error(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QVERIFY(!journal.Accepted(FirstPart));
    const std::optional<JournalContents> read = BatchJournal::Load(path, &error);
    QVERIFY2(read, qPrintable(error));
    // Every Sent that returned true is on disk; the failed one left at most a tail, counted in
    // DroppedBytes.
    QCOMPARE(qint64(read->Unconfirmed.size()), sent);
    QCOMPARE(read->ValidBytes + read->DroppedBytes, QFileInfo(path).size());

    BatchJournal other;
    const QString otherPath = disk.FilePath(QStringLiteral("journals/other.journal"));
    // Creating on the full disk fails with ENOSPC and leaves neither the journal nor a .tmp file
    // in the folder.
    QVERIFY(!other.Create(otherPath, SampleHeader(), &error));
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QVERIFY(!QFile::exists(otherPath));
    const QStringList left =
        QDir(disk.FilePath(QStringLiteral("journals"))).entryList({QStringLiteral("*.tmp")});
    QCOMPARE(left, QStringList());
    disk.Free();
    // With space freed, the same object can create the journal.
    QVERIFY2(other.Create(otherPath, SampleHeader(), &error), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestBatchJournal)
#include "tst_BatchJournal.moc"
