#pragma once

#include "ArticleLedger.h"
#include "BatchJournal.h"
#include "PartPipeline.h"
#include "PostingBatch.h"
#include "PostingEvents.h"
#include "PostingSession.h"
#include "RunSnapshot.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PostingHost;
class QTimer;

// Runs the host's batch over one or more connections: the batch's ledger
// holds one record per article, one PostingBatch hands out the records in
// the batch's order, one PostingSession per connection carries them, and a
// PartPipeline reads and encodes the parts ahead.
//
// Before any connection opens, every file is checked against what the
// articles can carry (RunChecks), and the first part is read and checked.
// Each part is checked again as it is handed to a connection: the file must
// still be the one planned (size, time, kind), and the list must still
// start with the rows the run planned.
//
// With one connection, its failure ends the run. With several, a session
// that fails puts its article back, logs why and opens again after a pause,
// a bounded number of times, while the others go on; a server that turns a
// connection away at its greeting while others are open leaves the batch
// with fewer connections. The run fails only when no session can go on.
class PostingCoordinator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostingCoordinator)

public:
    explicit PostingCoordinator(PostingHost &host, QObject *parent = nullptr);
    ~PostingCoordinator() override;

    // Plans the run over the host's list (a new batch, unless the last one
    // is still open), checks it and opens the connections. The run may end
    // (Finished) before this returns.
    void Start(int connections, int watchdogInterval);
    // Stop (Cancelled: QUIT on connections between articles, the others
    // closed) or an outside failure (Failed: every connection closed at once);
    // the articles in flight were not posted.
    void Stop(RunOutcome outcome, FailureKind kind = FailureKind::None);
    // The window is closing: every connection closes, without signals.
    void Abandon();
    // The batch changed: the next run plans a new one (a batch to continue
    // that was not started is given up too).
    void StartNewBatch();
    // Message-IDs of our own for every article (for an NZB), drawn from
    // source unless a journal's salt derives them. An article keeps its
    // Message-ID until the server refuses it; one refused as a duplicate of
    // its own Message-ID is asked for with STAT on the same connection, and
    // one whose "240" a later reply put in doubt is asked for first when it
    // goes out again: either counts once the server names it.
    void SetMessageIdSource(std::function<QByteArray()> source)
    {
        MessageIdSource = std::move(source);
    }

    void SetSourceOpener(SourceOpener opener) { Pipeline.SetSourceOpener(std::move(opener)); }

    // The journal the batches log their records to (the caller has created
    // or continued it, and removes it once the batch is complete); nothing:
    // no journal. A journal is used only for a batch its header describes.
    void SetJournal(BatchJournal *journal) { Journal = journal; }
    // The next batch begun continues the one in contents (read from the
    // journal): what it accepted counts, the articles sent but never
    // confirmed are asked for with STAT first (with Message-IDs of our own).
    void ContinueFrom(JournalContents contents) { Restoring = std::move(contents); }
    // The next batch begun is a new one.
    void DropContinuation() { Restoring.reset(); }

    bool Active() const { return Phase != RunPhase::Idle; }
    // Why the last run failed, as decisions read it (kind None after a good run).
    const NntpFailure &LastFailure() const { return EndFailure; }
    bool DescriptionPosted() const;
    // Connections not yet closed (QUIT may be waiting for its answer).
    bool ConnectionsOpen() const;
    // The run waits, or waited when it ended, for its first part to be read
    // (before any connection opens).
    bool FirstPartPending() const { return WaitedForFirstPart; }
    // The first connection's dialogue, and whether it carries the description.
    ConnectionState FirstConnectionState() const;
    bool FirstCarriesDescription() const;
    // The file at the top of the batch (the one a resumed run continues).
    QString CurrentPath() const;
    // The ledger of the current (or last) batch; nothing before the first run.
    std::shared_ptr<ArticleLedger> Ledger() const { return Records; }
    // The index of the file at the top of the batch in the ledger, -1 when none.
    qint32 CurrentFile() const;
    // The most parts that were read and encoded, waiting or on the wire, at
    // any one time since Start, and the bound they are kept to.
    qint64 PeakPrepared() const { return Pipeline.Peak(); }
    qint64 PreparedLimit() const { return Pipeline.Bound(); }
    // What the last run was started with.
    const RunSnapshot &Snapshot() const { return Run; }

    // Times a failed connection is opened again before it is given up.
    static constexpr int ReopenLimit = 3;

Q_SIGNALS:
    // Start begins a batch afresh or continues one from its journal, before
    // any article of it; Ledger() is the new batch's.
    void BatchBegun();
    // After BatchBegun, for a batch continued from its journal: each article
    // an earlier run had posted.
    void ArticleRestored(const ArticleRecord &article);
    void ArticleStarted(const ArticleRecord &article);
    void ArticleAccepted(const ArticleRecord &article);
    // The run ended; the host's rows hold what is left.
    void Finished(RunOutcome outcome);
    // Every connection is closed after the run.
    void AllClosed();
    // The progress of a run (PostingEngine's signals of the same names).
    void BatchMaximumChanged(qint64 batchBytes);
    void StatusTextChanged(const QString &text);
    void ArticleProgressBegun(qint64 articleLength);
    void ProgressClockStarted();
    void BytesSent(qint64 count);

private:
    enum class RunPhase {
        Idle,
        ReadingFirstPart, // no connection opens before the first part was read and checked
        Posting,
    };

    // What one connection is doing with the article it carries.
    enum class Carry {
        None,
        Reading,         // the part is being read and encoded
        AwaitingFileCrc, // a file's last part waits for the checksums of the parts before it
        Posting,         // handed to the session
    };

    struct Slot
    {
        std::unique_ptr<PostingSession> Session;
        std::optional<qint64> Carried; // the record it carries
        Carry Doing = Carry::None;
        std::optional<PreparedPart> Part;
        QByteArray Body; // shared with Part, for a repeat under the same Message-ID
        qint64 Lines = 0;
        qint64 ArticleBytes = 0;
        bool Repeat = false; // the article goes out once more on the same connection
        bool Sent = false;   // some of the article went out (the server said 340)
        // Answered "240" and not confirmed yet (PostingSession::Confirmed); it
        // still counts as carried in the batch.
        std::optional<qint64> Pending;
        int Reopens = 0;
        bool Retired = false;
        std::unique_ptr<QTimer> Pause;
    };

    void PlanBatch();
    void AttachJournal();
    bool MapRows(QList<qint32> &files);
    void DropSlots();
    void OpenSessions();
    qint64 PartsHeld() const;
    void PartRead(const PreparedPart &part);
    void ChecksumsRead(const PreparedPart &part);
    bool CheckPrepared(const PreparedPart &part);
    void FailFileChanged(qint32 file, const QString &why);
    void FailFile(qint32 file, const QString &message, FailureKind kind);
    void Fail(const QString &message, FailureKind kind);
    void Fail(const NntpFailure &failure);
    void Feed(Slot &slot);
    void Deliver(Slot &slot, PreparedPart part);
    void Send(Slot &slot);
    void PostDescription(Slot &slot);
    void DeliverAwaitingFileCrc();
    void SessionSending(Slot &slot);
    void SessionAccepted(Slot &slot);
    void SessionConfirmed(Slot &slot);
    void CountAccepted(qint64 record);
    void QuitWhenOnlyPendingLeft();
    void SessionRefusedDuplicate(Slot &slot, const QByteArray &reply);
    void SessionFailed(Slot &slot, const NntpFailure &failure);
    void SessionClosed();
    void ReleaseFinishedRows();
    void Finish(RunOutcome outcome);
    void NoteJournalFailure();
    NntpSettings Settings() const;
    int LiveSlots() const;
    ArticleRecord &RecordOf(qint64 index) { return Records->Record(index); }
    // The row of the record's file in this run's list, counted from the top
    // of the list as it stands now; -1 when the file has no row.
    qint64 ListRowOf(qint32 file) const;

    PostingHost &Host;
    RunSnapshot Run;
    std::shared_ptr<ArticleLedger> Records;
    PostingBatch Batch;
    PartPipeline Pipeline;
    std::vector<std::unique_ptr<Slot>> Slots;
    RunPhase Phase = RunPhase::Idle;
    NntpFailure EndFailure;
    std::optional<qint64> OpeningPart; // read and checked before the connections open
    bool WaitedForFirstPart = false;
    int Connections = 1;
    qint64 BatchBytes = 0;  // the batch gauge's maximum, as the host shows it
    QString LastPath;       // the file at the top of the batch when the run ended
    bool BatchOpen = false; // the next run continues the batch of Records
    bool ClockStarted = false;
    bool AwaitingClose = false;
    int WatchdogInterval = 1000;
    std::function<QByteArray()> MessageIdSource;
    BatchJournal *Journal = nullptr;
    std::optional<JournalContents> Restoring;
};
