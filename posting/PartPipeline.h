#pragma once

#include "ArticlePreparer.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <set>

class ArticleLedger;
class PostingBatch;

// The part half of a run: reads and encodes the parts ahead of the
// connections on worker threads, in the queue's order, never more than the
// bound at once (those the connections hold counted in), so a connection
// never waits for the disk or the encoder while an article is on the wire.
// Each part's checksum goes into its record as it arrives, and the parts of
// a file whose checksum is still unknown when its last part is due are read
// again for it alone (only in a batch continued from another process).
class PartPipeline final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PartPipeline)

public:
    // held tells how many parts the connections hold at the moment.
    explicit PartPipeline(std::function<qint64()> held, QObject *parent = nullptr);

    void SetSourceOpener(SourceOpener opener) { Preparer.SetSourceOpener(std::move(opener)); }

    // A run begins over ledger with connections connections: nothing of the
    // last run's parts is kept.
    void Begin(std::shared_ptr<ArticleLedger> ledger, qint64 connections, qint64 queued);
    // The run ended: no result arrives any more and every file is closed.
    void End();
    void CloseFile(const QString &path) { Preparer.CloseFile(path); }

    // Reads the queue's next parts as far as the bound allows.
    void ReadAhead(const PostingBatch &queue);
    // The record's part when it is ready (it leaves the pipeline); else it
    // is read now, ahead of anything read for later, and PartRead brings it.
    std::optional<PreparedPart> Take(qint64 record);
    // A part read but not posted (its connection failed) waits for the next.
    void Keep(PreparedPart part);
    // Reads the parts of the file whose checksums are unknown, for them alone.
    void ReadChecksums(qint32 file);

    // Parts being read or ready, those the connections hold included.
    qint64 Count() const;
    qint64 Bound() const { return Limit; }
    qint64 Peak() const { return Highest; }

Q_SIGNALS:
    // A part asked for was read and encoded (or could not be: see its texts).
    void PartRead(const PreparedPart &part);
    // The parts read for their checksums alone added to the ledger, or one of
    // them could not be read (its texts say why).
    void ChecksumsRead(const PreparedPart &part);

private:
    PartJob JobFor(qint64 record) const;
    void Submit(qint64 record);
    void Prepared(const PreparedPart &part);
    void NoteChecksum(const PreparedPart &part);

    std::function<qint64()> Held;
    std::shared_ptr<ArticleLedger> Ledger;
    ArticlePreparer Preparer;
    std::set<qint64> Reading;
    std::map<qint64, PreparedPart> Ready;
    std::set<qint64> Summing;
    qint64 Limit = 3;
    qint64 Highest = 0;
};
