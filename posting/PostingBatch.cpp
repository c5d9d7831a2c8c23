#include "PostingBatch.h"

#include "ArticleLedger.h"

void PostingBatch::Plan(const ArticleLedger &ledger, const QList<qint32> &rowFiles)
{
    Rows = rowFiles;
    Queue.clear();
    Carried = 0;
    RowsReleased = 0;
    if (ledger.Record(ArticleLedger::DescriptionRecord).State != ArticleState::Confirmed)
        Queue.push_back(ArticleLedger::DescriptionRecord);
    for (const qint32 file : std::as_const(Rows)) {
        const LedgerFile &planned = ledger.File(file);
        for (qint64 part = 0; part < planned.PartCount; ++part) {
            const qint64 index = planned.FirstRecord + part;
            if (ledger.Record(index).State != ArticleState::Confirmed)
                Queue.push_back(index);
        }
    }
}

std::optional<qint64> PostingBatch::Take()
{
    if (Queue.empty())
        return std::nullopt;
    const qint64 record = Queue.front();
    Queue.pop_front();
    ++Carried;
    return record;
}

std::optional<qint64> PostingBatch::Peek(qint64 index) const
{
    if (index < 0 || index >= qint64(Queue.size()))
        return std::nullopt;
    return Queue.at(std::size_t(index));
}

void PostingBatch::PutBack(qint64 record)
{
    if (Carried > 0)
        --Carried;
    Queue.push_front(record);
}

void PostingBatch::Settle()
{
    if (Carried > 0)
        --Carried;
}

qint64 PostingBatch::TakeFinishedRows(const ArticleLedger &ledger)
{
    qint64 finished = 0;
    while (RowsReleased < Rows.size() && ledger.FileConfirmed(Rows.at(RowsReleased))) {
        ++RowsReleased;
        ++finished;
    }
    return finished;
}
