/*
 * Tests ArticleLedger, the per-article plan of a posting batch built from a JournalHeader. It
 * covers how files are cut into part ranges with subjects and numbers, and how a whole-file CRC is
 * put together from part CRCs. It also covers how Message-IDs are drawn, kept or derived from the
 * salt, and how journal contents restore record states. Finally, it checks that replanning one
 * file leaves the others as they were. Record 0 is the description article and each file's parts
 * follow in order, which is why part indices below are offset by one.
 */
#include "ArticleLedger.h"

#include "Crc32.h"

#include <QtTest>

class TestArticleLedger final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void planFixesRangesSubjectsAndNumbers_data();
    void planFixesRangesSubjectsAndNumbers();
    void fileChecksumFromItsParts();
    void messageIdKeptUntilANewGeneration();
    void restoredFromItsJournal();
    void replannedFileKeepsTheOthers();
};

namespace {

// Subject, newsgroup and salt are fixed, so subjects and derived Message-IDs repeat between
// ledgers; only the split flag, part size and file list vary.
JournalHeader Header(bool split, qint64 partSize, const QList<JournalFile> &files)
{
    JournalHeader header;
    header.Subject = QStringLiteral("Holiday");
    header.Newsgroups = QStringLiteral("alt.binaries.test");
    header.Split = split;
    header.PartSize = partSize;
    // The ledger names each article itself; messageIdKeptUntilANewGeneration turns this off to see
    // the ID left empty.
    header.OwnMessageIds = true;
    // A fixed salt: two ledgers built from this header derive the same Message-IDs.
    header.IdSalt = "00112233445566778899aabbccddeeff";
    header.Files = files;
    return header;
}

// A has 25 bytes and B 10, so with 10-byte parts A becomes 10 + 10 + 5 and B one part, and the
// description reports 35 bytes.
const JournalFile A{QStringLiteral("/data/a.rar"), 25, -1};
const JournalFile B{QStringLiteral("/data/b.bin"), 10, -1};

} // namespace

void TestArticleLedger::planFixesRangesSubjectsAndNumbers_data()
{
    QTest::addColumn<bool>("split");
    QTest::addColumn<QList<qint64>>("begins"); // of a's parts
    QTest::addColumn<QList<qint64>>("lengths");
    QTest::addColumn<QByteArray>("lastSubject"); // of a's last part

    // 25 bytes at part size 10 give three parts, the last holding the 5 left over; the subject
    // counts the file as 1 of 2 and the part as 3 of 3.
    QTest::newRow("split") << true << QList<qint64>{0, 10, 20} << QList<qint64>{10, 10, 5}
                           << QByteArray("Holiday [1/2]  - \"a.rar\" yEnc (3/3)");
    // Unsplit, the whole 25-byte file is one part, so its counter reads (1/1).
    QTest::newRow("whole") << false << QList<qint64>{0} << QList<qint64>{25}
                           << QByteArray("Holiday [1/2]  - \"a.rar\" yEnc (1/1)");
}

// Every fact a part is posted with is fixed when the batch is planned.
void TestArticleLedger::planFixesRangesSubjectsAndNumbers()
{
    QFETCH(bool, split);
    QFETCH(QList<qint64>, begins);
    QFETCH(QList<qint64>, lengths);
    QFETCH(QByteArray, lastSubject);
    const ArticleLedger ledger(Header(split, 10, {A, B}), {});
    // The description, A's parts, then B's single part.
    QCOMPARE(ledger.RecordCount(), 1 + begins.size() + 1);
    const ArticleRecord &description = ledger.Record(ArticleLedger::DescriptionRecord);
    QVERIFY(description.IsDescription());
    // The description is counted as file 0 of 2.
    QCOMPARE(description.Subject, QByteArray("Holiday [0/2] - Post Description (1/1)"));
    // 35 B is A's 25 plus B's 10 bytes.
    QVERIFY(ledger.DescriptionBody().startsWith("Post Size: 35 B\r\nFiles: 2\r\n"));
    const LedgerFile &a = ledger.File(0);
    QCOMPARE(a.PartCount, begins.size());
    for (qint64 part = 0; part < a.PartCount; ++part) {
        const ArticleRecord &record = ledger.Record(a.FirstRecord + part);
        QCOMPARE(record.File, 0);
        QCOMPARE(record.PartNumber, part + 1);
        QCOMPARE(record.Range.Begin, begins.at(part));
        QCOMPARE(record.Range.Length, lengths.at(part));
        QCOMPARE(record.State, ArticleState::Planned);
    }
    QCOMPARE(ledger.Record(a.FirstRecord + a.PartCount - 1).Subject, lastSubject);
    QCOMPARE(ledger.Record(ledger.File(1).FirstRecord).Subject,
             QByteArray("Holiday [2/2]  - \"b.bin\" yEnc (1/1)"));
    // Files are looked up by exact path, and an unknown path gives -1.
    QCOMPARE(ledger.FileIndexOf(B.Path), 1);
    QCOMPARE(ledger.FileIndexOf(QStringLiteral("/elsewhere")), -1);
}

void TestArticleLedger::fileChecksumFromItsParts()
{
    // A alone, split into records 1, 2 and 3, covering bytes 0-9, 10-19 and 20-24.
    ArticleLedger ledger(Header(true, 10, {A}), {});
    const QByteArray bytes = "0123456789abcdefghijKLMNO";
    Crc32 crc;
    // No part CRC is known yet, so there is no whole-file CRC.
    QCOMPARE(ledger.WholeFileCrc(0), std::nullopt);
    // In any order, as several connections read them.
    for (const qint64 part : {2, 0, 1}) {
        ArticleRecord &record = ledger.Record(1 + part);
        // Each part's CRC covers only its own range of the 25 bytes.
        record.PartCrc =
            crc.Calculate(bytes.constData() + record.Range.Begin, record.Range.Length, false);
        // After parts 2 and 0, part 1 is still unknown, so the whole-file value stays empty; it
        // appears only once part 1 is set.
        if (part != 1)
            QCOMPARE(ledger.WholeFileCrc(0), std::nullopt);
    }
    // The combined value must equal the CRC of all 25 bytes taken in one pass, whatever order the
    // parts came in.
    QCOMPARE(ledger.WholeFileCrc(0), crc.Calculate(bytes.constData(), bytes.size(), false));
}

// An article keeps its Message-ID through any number of tries until the
// server refuses it; derived from the salt, the next run names it again.
void TestArticleLedger::messageIdKeptUntilANewGeneration()
{
    // Counts calls to the generator handed to the ledger, which is used once the salt is cleared.
    int drawn = 0;
    JournalHeader unsalted = Header(true, 10, {A});
    unsalted.IdSalt.clear();
    ArticleLedger random(unsalted, {}, [&drawn]() -> QByteArray {
        return "<r" + QByteArray::number(++drawn) + "@quillet.invalid>";
    });
    ArticleRecord &part = random.Record(2);
    const QByteArray first = random.MessageIdFor(part);
    // Putting the article back keeps the ID it was given, so a retry uses the same one.
    random.PutBack(part);
    QCOMPARE(random.MessageIdFor(part), first);
    // A new generation drops the old ID; the next MessageIdFor draws again, which is why the
    // generator has run exactly twice.
    random.BeginNewGeneration(part);
    QCOMPARE(part.Generation, 1);
    QVERIFY(random.MessageIdFor(part) != first);
    QCOMPARE(drawn, 2);

    ArticleLedger derived(Header(true, 10, {A}), {});
    ArticleLedger again(Header(true, 10, {A}), {});
    // Two ledgers from the same salted header derive the same ID for the same record, while a
    // different record gets a different one.
    QCOMPARE(derived.MessageIdFor(derived.Record(2)), again.MessageIdFor(again.Record(2)));
    QVERIFY(derived.MessageIdFor(derived.Record(2)) != derived.MessageIdFor(derived.Record(1)));

    JournalHeader server = Header(true, 10, {A});
    server.OwnMessageIds = false;
    ArticleLedger none(server, {});
    // With OwnMessageIds off, the ledger returns an empty ID and leaves naming to the server.
    QVERIFY(none.MessageIdFor(none.Record(1)).isEmpty());
}

void TestArticleLedger::restoredFromItsJournal()
{
    ArticleLedger ledger(Header(true, 10, {A, B}), {});
    JournalContents contents;
    contents.Header = ledger.Header();
    // The first entry is the description (file -1); the second is file 0's part 2 in generation 2,
    // with wire bytes 1200 and part CRC 0xabcd, as read back below.
    contents.Accepted = {{-1, 0, 0, 0, 0, 900, 0, 0}, {0, 2, 2, 10, 10, 1200, 0xabcd, 0}};
    contents.Unconfirmed = {{0, 3, 1}, {5, 1, 0}}; // the second names no file: left out
    // Accepted entries become Confirmed and sent-but-unaccepted ones Doubtful, each with the
    // Message-ID derived from the salt, file, part and generation it was sent under.
    ledger.Restore(contents);
    QCOMPARE(ledger.Record(0).State, ArticleState::Confirmed);
    const ArticleRecord &second = ledger.Record(2);
    QCOMPARE(second.State, ArticleState::Confirmed);
    QCOMPARE(second.Generation, 2);
    QCOMPARE(second.PartCrc, 0xabcdU);
    QCOMPARE(second.WireBytes, 1200);
    QCOMPARE(second.MessageId, BatchJournal::DerivedMessageId(ledger.Header().IdSalt, 0, 2, 2));
    const ArticleRecord &third = ledger.Record(3);
    QCOMPARE(third.State, ArticleState::Doubtful);
    QCOMPARE(third.MessageId, BatchJournal::DerivedMessageId(ledger.Header().IdSalt, 0, 3, 1));
    // Part 1 is in neither list, so it stays Planned.
    QCOMPARE(ledger.Record(1).State, ArticleState::Planned);
    // One of A's three parts is confirmed, but since part 1 is not, no confirmed run starts at the
    // file's beginning.
    QCOMPARE(ledger.ConfirmedParts(0), 1);
    QCOMPARE(ledger.LeadingConfirmed(0), 0);
}

// A file that changed is planned again with what it holds now, under new
// Message-IDs; what is known of the other files stays.
void TestArticleLedger::replannedFileKeepsTheOthers()
{
    ArticleLedger ledger(Header(true, 10, {A, B}), {});
    ledger.Confirm(ledger.Record(0), 5);
    ArticleRecord &b = ledger.Record(ledger.File(1).FirstRecord);
    b.PartCrc = 7;
    ledger.Confirm(b, 6);
    // Part 1 had already reached generation 3.
    ledger.Record(1).Generation = 3;
    // A now has 41 bytes, which at 10 per part means five parts, the last of 1 byte; B's record
    // therefore moves from index 4 to 6.
    ledger.ReplanFile(0, {A.Path, 41, 123});
    QCOMPARE(ledger.File(0).PartCount, 5);
    QCOMPARE(ledger.Record(5).Range.Length, 1);
    // All five of A's parts share generation 4, above the 3 part 1 had reached, so none gets an ID
    // derived before.
    for (qint64 part = 1; part <= 5; ++part)
        QCOMPARE(ledger.Record(part).Generation, 4);
    // The description and B keep their confirmation; B's record moved but kept its CRC and
    // subject.
    QCOMPARE(ledger.Record(0).State, ArticleState::Confirmed);
    const ArticleRecord &movedB = ledger.Record(ledger.File(1).FirstRecord);
    QCOMPARE(movedB.State, ArticleState::Confirmed);
    QCOMPARE(movedB.PartCrc, 7U);
    QCOMPARE(movedB.Subject, QByteArray("Holiday [2/2]  - \"b.bin\" yEnc (1/1)"));
}

QTEST_APPLESS_MAIN(TestArticleLedger)
#include "tst_ArticleLedger.moc"
