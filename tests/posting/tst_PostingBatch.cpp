#include "PostingBatch.h"

#include <QtTest>

class TestPostingBatch final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void batchOrder();
    void putBackGoesToTheHead();
    void rowsFinishInListOrder();
    void resumeSkipsEveryAcceptedPart();
    void changedPartCountStartsAfresh();
    void forgetStartsANewBatch();
};

namespace {

const QString A = QStringLiteral("/data/a.rar");
const QString B = QStringLiteral("/data/b.rar");

BatchArticle Part(qint64 row, qint64 part)
{
    return {ArticleKind::FilePart, row, part};
}

const BatchArticle Description{ArticleKind::Description, -1, 0};

QList<BatchArticle> TakeAll(PostingBatch &batch)
{
    QList<BatchArticle> taken;
    while (const auto article = batch.Take())
        taken.append(*article);
    return taken;
}

} // namespace

void TestPostingBatch::batchOrder()
{
    PostingBatch batch;
    batch.Plan({{A, 2}, {B, 1}}, true);
    QCOMPARE(batch.Queued(), 4);
    QCOMPARE(TakeAll(batch),
             (QList<BatchArticle>{Description, Part(0, 1), Part(0, 2), Part(1, 1)}));
    QCOMPARE(batch.InFlight(), 4);
    QVERIFY(!batch.Done());

    PostingBatch noDescription;
    noDescription.Plan({{A, 1}}, false);
    QCOMPARE(TakeAll(noDescription), QList<BatchArticle>{Part(0, 1)});
}

// A failed session's article is the next one handed out, before the rest of
// the queue, and it is counted once whatever its journey.
void TestPostingBatch::putBackGoesToTheHead()
{
    PostingBatch batch;
    batch.Plan({{A, 3}}, true);
    const auto description = batch.Take();
    const auto first = batch.Take();
    const auto second = batch.Take();
    batch.Accept(*description);
    batch.PutBack(*first);
    batch.Accept(*second);
    QCOMPARE(batch.InFlight(), 0);
    QCOMPARE(batch.Take(), first);
    QCOMPARE(batch.Take(), Part(0, 3));
    QCOMPARE(batch.Take(), std::nullopt);
    batch.Accept(*first);
    batch.Accept(Part(0, 3));
    QVERIFY(batch.Done());
    QVERIFY(batch.DescriptionPosted());
    QCOMPARE(batch.AcceptedParts(A), 3);
}

// The second file may be complete before the first: it stays in the list
// until every row above it is done, then both go at once.
void TestPostingBatch::rowsFinishInListOrder()
{
    PostingBatch batch;
    batch.Plan({{A, 2}, {B, 1}}, false);
    TakeAll(batch);
    batch.Accept(Part(1, 1));
    QCOMPARE(batch.TakeFinishedRows(), 0);
    batch.Accept(Part(0, 2));
    QCOMPARE(batch.TakeFinishedRows(), 0);
    batch.Accept(Part(0, 1));
    QCOMPARE(batch.TakeFinishedRows(), 2);
    QCOMPARE(batch.TakeFinishedRows(), 0);
    QVERIFY(batch.Done());
}

// Parts accepted anywhere in a file (several sessions finish out of order)
// are skipped by the next run, and the description is not posted again.
void TestPostingBatch::resumeSkipsEveryAcceptedPart()
{
    PostingBatch batch;
    batch.Plan({{A, 5}, {B, 2}}, true);
    TakeAll(batch);
    batch.Accept(Description);
    batch.Accept(Part(0, 2));
    batch.Accept(Part(0, 4));
    batch.Accept(Part(1, 1));
    // The run fails with the rest in flight: none of it counts.
    QCOMPARE(batch.TakeFinishedRows(), 0);

    batch.Plan({{A, 5}, {B, 2}}, true);
    QCOMPARE(batch.InFlight(), 0);
    QCOMPARE(TakeAll(batch), (QList<BatchArticle>{Part(0, 1), Part(0, 3), Part(0, 5), Part(1, 2)}));
    batch.Accept(Part(0, 1));
    batch.Accept(Part(0, 3));
    batch.Accept(Part(0, 5));
    QCOMPARE(batch.TakeFinishedRows(), 1);
    batch.Accept(Part(1, 2));
    QCOMPARE(batch.TakeFinishedRows(), 1);
    QVERIFY(batch.Done());

    // Posted files are done with: the same file in a later batch goes whole.
    batch.Plan({{B, 2}}, false);
    QCOMPARE(batch.Queued(), 2);
}

void TestPostingBatch::changedPartCountStartsAfresh()
{
    PostingBatch batch;
    batch.Plan({{A, 4}}, false);
    TakeAll(batch);
    batch.Accept(Part(0, 1));
    batch.Accept(Part(0, 2));
    batch.Plan({{A, 8}}, false); // another split size: part 2 is other bytes now
    QCOMPARE(batch.Queued(), 8);
    QCOMPARE(batch.AcceptedParts(A), 0);
}

void TestPostingBatch::forgetStartsANewBatch()
{
    PostingBatch batch;
    batch.Plan({{A, 2}}, true);
    TakeAll(batch);
    batch.Accept(Description);
    batch.Accept(Part(0, 1));
    batch.Forget();
    QVERIFY(!batch.DescriptionPosted());
    batch.Plan({{A, 2}}, true);
    QCOMPARE(batch.Queued(), 3);
}

QTEST_APPLESS_MAIN(TestPostingBatch)
#include "tst_PostingBatch.moc"
