#include "ArticleLedger.h"
#include "PostingBatch.h"

#include <QtTest>

class TestPostingBatch final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void batchOrder();
    void putBackGoesToTheHead();
    void rowsFinishInListOrder();
    void resumeSkipsEveryConfirmedPart();
};

namespace {

// Two files, a of 5 parts and b of 2, at 10 bytes a part.
ArticleLedger TwoFiles()
{
    JournalHeader header;
    header.Subject = QStringLiteral("s");
    header.Newsgroups = QStringLiteral("g");
    header.Split = true;
    header.PartSize = 10;
    header.OwnMessageIds = false;
    header.Files = {{QStringLiteral("/data/a.rar"), 45, -1},
                    {QStringLiteral("/data/b.rar"), 20, -1}};
    return ArticleLedger(header, {});
}

QList<qint64> TakeAll(PostingBatch &batch)
{
    QList<qint64> taken;
    while (const auto article = batch.Take())
        taken.append(*article);
    return taken;
}

void Confirm(ArticleLedger &ledger, PostingBatch &batch, qint64 record)
{
    ledger.Confirm(ledger.Record(record), 1);
    batch.Settle();
}

} // namespace

void TestPostingBatch::batchOrder()
{
    const ArticleLedger ledger = TwoFiles();
    PostingBatch batch;
    batch.Plan(ledger, {0, 1});
    QCOMPARE(batch.Queued(), 8);
    QCOMPARE(TakeAll(batch), (QList<qint64>{0, 1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(batch.InFlight(), 8);
    QVERIFY(!batch.Done());

    PostingBatch second;
    second.Plan(ledger, {1});
    QCOMPARE(TakeAll(second), (QList<qint64>{0, 6, 7}));
}

// A failed session's article is the next one handed out, before the rest of
// the queue, and it is counted once whatever its journey.
void TestPostingBatch::putBackGoesToTheHead()
{
    ArticleLedger ledger = TwoFiles();
    PostingBatch batch;
    batch.Plan(ledger, {1});
    const auto description = batch.Take();
    const auto first = batch.Take();
    Confirm(ledger, batch, *description);
    batch.PutBack(*first);
    QCOMPARE(batch.InFlight(), 0);
    QCOMPARE(batch.Take(), first);
    QCOMPARE(batch.Take(), 7);
    QCOMPARE(batch.Take(), std::nullopt);
    Confirm(ledger, batch, *first);
    Confirm(ledger, batch, 7);
    QVERIFY(batch.Done());
    QCOMPARE(batch.TakeFinishedRows(ledger), 1);
}

// The second file may be complete before the first: it stays in the list
// until every row above it is done, then both go at once.
void TestPostingBatch::rowsFinishInListOrder()
{
    ArticleLedger ledger = TwoFiles();
    PostingBatch batch;
    batch.Plan(ledger, {0, 1});
    TakeAll(batch);
    for (const qint64 record : {0, 6, 7, 1, 2, 3, 4}) {
        Confirm(ledger, batch, record);
        QCOMPARE(batch.TakeFinishedRows(ledger), 0);
    }
    Confirm(ledger, batch, 5);
    QCOMPARE(batch.TakeFinishedRows(ledger), 2);
    QCOMPARE(batch.TakeFinishedRows(ledger), 0);
    QVERIFY(batch.Done());
}

// Parts confirmed anywhere in a file (several sessions finish out of order)
// are skipped by the next run, and the description is not posted again.
void TestPostingBatch::resumeSkipsEveryConfirmedPart()
{
    ArticleLedger ledger = TwoFiles();
    PostingBatch batch;
    batch.Plan(ledger, {0, 1});
    TakeAll(batch);
    for (const qint64 record : {0, 2, 4, 6})
        Confirm(ledger, batch, record);
    QCOMPARE(batch.TakeFinishedRows(ledger), 0);

    batch.Plan(ledger, {0, 1});
    QCOMPARE(batch.InFlight(), 0);
    QCOMPARE(TakeAll(batch), (QList<qint64>{1, 3, 5, 7}));
    QCOMPARE(ledger.LeadingConfirmed(0), 0);
    QCOMPARE(ledger.ConfirmedParts(0), 2);
}

QTEST_APPLESS_MAIN(TestPostingBatch)
#include "tst_PostingBatch.moc"
