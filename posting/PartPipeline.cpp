#include "PartPipeline.h"

#include "ArticleLedger.h"
#include "PostingBatch.h"

#include <QThread>

namespace {

// Parts read and encoded ahead beyond the one each connection carries.
constexpr qint64 ReadAheadParts = 2;

} // namespace

PartPipeline::PartPipeline(std::function<qint64()> held, QObject *parent)
    : QObject(parent), Held(std::move(held))
{
    connect(&Preparer, &ArticlePreparer::Prepared, this, &PartPipeline::Prepared);
}

void PartPipeline::Begin(std::shared_ptr<ArticleLedger> ledger, qint64 connections, qint64 queued)
{
    End();
    Ledger = std::move(ledger);
    Limit = qMin<qint64>(connections, qMax<qint64>(1, queued)) + ReadAheadParts;
    Highest = 0;
    Preparer.SetThreads(int(qMin<qint64>(Limit, qMax(1, QThread::idealThreadCount()))));
}

void PartPipeline::End()
{
    Preparer.Cancel();
    Preparer.CloseFiles();
    // Nothing is read for a run that ended: its queue may name records the
    // ledger planned anew since.
    Ledger.reset();
    Reading.clear();
    Ready.clear();
    Summing.clear();
}

qint64 PartPipeline::Count() const
{
    return qint64(Reading.size()) + qint64(Ready.size()) + Held();
}

void PartPipeline::ReadAhead(const PostingBatch &queue)
{
    if (!Ledger)
        return;
    for (qint64 i = 0; Count() < Limit; ++i) {
        const std::optional<qint64> next = queue.Peek(i);
        if (!next)
            break;
        if (Ledger->Record(*next).IsDescription())
            continue;
        if (Reading.count(*next) == 0 && Ready.count(*next) == 0)
            Submit(*next);
    }
}

std::optional<PreparedPart> PartPipeline::Take(qint64 record)
{
    if (!Ledger)
        return std::nullopt;
    const auto ready = Ready.find(record);
    if (ready != Ready.end()) {
        PreparedPart part = std::move(ready->second);
        Ready.erase(ready);
        return part;
    }
    if (Reading.count(record) == 0) {
        // Keep to the bound: a part read ahead for later gives way.
        if (Count() >= Limit && !Ready.empty())
            Ready.erase(std::prev(Ready.end()));
        Submit(record);
    }
    return std::nullopt;
}

void PartPipeline::Keep(PreparedPart part)
{
    if (!Ledger)
        return;
    const qint64 record = part.Record;
    Ready.emplace(record, std::move(part));
}

// Everything that decides the bytes of the part comes from its record and
// its file as the batch planned it.
PartJob PartPipeline::JobFor(qint64 index) const
{
    const ArticleRecord &record = Ledger->Record(index);
    const JournalFile &listed = Ledger->File(record.File).Listed;
    const JournalHeader &batch = Ledger->Header();
    PartJob job;
    job.Path = listed.Path;
    job.FileSize = qMax<qint64>(0, listed.Size);
    job.ModifiedMs = listed.ModifiedMs;
    job.Split = batch.Split;
    job.Range = record.Range;
    job.State.PartSize = batch.PartSize;
    job.State.PartsDone = record.PartNumber - 1;
    job.State.PartNumber = record.PartNumber;
    job.State.PartBegin = record.Range.Begin + 1;
    return job;
}

void PartPipeline::Submit(qint64 record)
{
    Reading.insert(record);
    Preparer.Prepare(record, JobFor(record));
    Highest = qMax(Highest, Count());
}

void PartPipeline::ReadChecksums(qint32 file)
{
    if (!Ledger)
        return;
    const LedgerFile &planned = Ledger->File(file);
    for (qint64 part = 0; part + 1 < planned.PartCount; ++part) {
        const qint64 index = planned.FirstRecord + part;
        if (Ledger->Record(index).PartCrc || Reading.count(index) != 0 || Summing.count(index) != 0)
            continue;
        PartJob job = JobFor(index);
        job.ChecksumOnly = true;
        Summing.insert(index);
        Preparer.Prepare(index, job);
    }
}

void PartPipeline::NoteChecksum(const PreparedPart &part)
{
    if (part.ChangedBefore.isEmpty() && part.ReadError.isEmpty() && !part.State.ReadIncomplete)
        Ledger->Record(part.Record).PartCrc = part.State.PartCrc;
}

void PartPipeline::Prepared(const PreparedPart &part)
{
    if (part.ChecksumOnly) {
        if (Summing.erase(part.Record) == 0)
            return;
        NoteChecksum(part);
        Q_EMIT ChecksumsRead(part);
        return;
    }
    if (Reading.erase(part.Record) == 0)
        return; // not asked for in this run
    NoteChecksum(part);
    Q_EMIT PartRead(part);
}
