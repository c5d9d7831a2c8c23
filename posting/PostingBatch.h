#pragma once

#include <QList>

#include <deque>
#include <optional>

class ArticleLedger;

// The queue of one run over its batch's ledger: the articles still to post
// in the batch's order (the description first, then every part of every
// file in list order), as indexes of their records, and which rows of the
// list are finished. It knows nothing of sockets; every session takes its
// next article here, and the ledger says what the server accepted.
//
// An article whose session failed goes back to the head of the queue, so the
// order stays the batch's as far as the sessions allow. Rows are finished in
// list order: a row leaves the list once all its parts and those of every row
// above it were confirmed, so the list always shows exactly what is left from
// its top.
class PostingBatch final
{
public:
    // Queues every record the server does not hold yet: the description, then
    // the parts of the files the list's rows name (rowFiles: a file index of
    // the ledger per row, top first).
    void Plan(const ArticleLedger &ledger, const QList<qint32> &rowFiles);

    // The next article, taken off the head of the queue; nothing when the
    // queue is empty (other sessions may still carry articles).
    std::optional<qint64> Take();
    // The article index places behind the head of the queue, left there.
    std::optional<qint64> Peek(qint64 index) const;
    // The server did not accept the article (its session failed or was
    // stopped): it goes back to the head of the queue.
    void PutBack(qint64 record);
    // An article taken is settled: the server holds it.
    void Settle();

    // Rows at the top of the list whose parts were all confirmed and that
    // were not reported yet; the caller removes that many first rows.
    qint64 TakeFinishedRows(const ArticleLedger &ledger);
    // Rows of the plan that left the list.
    qint64 RowsFinished() const { return RowsReleased; }
    const QList<qint32> &RowFiles() const { return Rows; }

    // Articles handed out and neither settled nor put back.
    qint64 InFlight() const { return Carried; }
    qint64 Queued() const { return qint64(Queue.size()); }
    // Every planned article was settled.
    bool Done() const { return Queue.empty() && Carried == 0; }

private:
    QList<qint32> Rows;
    std::deque<qint64> Queue;
    qint64 Carried = 0;
    qint64 RowsReleased = 0;
};
