#pragma once

#include "ArticlePreparer.h"
#include "BatchJournal.h"
#include "FileChecksum.h"
#include "FileEntry.h"
#include "PostingBatch.h"
#include "PostingEvents.h"
#include "PostingSession.h"
#include "RunSnapshot.h"

#include <QList>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class PostingHost;
class QTimer;

// Runs the host's batch over one or more connections: one PostingBatch hands
// out the articles in the batch's order, one PostingSession per connection
// carries them, and an ArticlePreparer reads and encodes the parts ahead on
// worker threads, never more than one per connection plus two at a time
// (those on the wire included).
//
// Before any connection opens, every file is checked against what the
// articles can carry (an unsplit file above 64 MiB, a header line above 998
// octets), and the first part is read and checked. Each part is checked
// again as it is handed to a connection: the file must still be the one
// listed (size, time, kind), and the list must still start with the rows the
// run planned.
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

    // Plans the run over the host's list, checks it and opens the connections.
    // The run may end (Finished) before this returns.
    void Start(int connections, int watchdogInterval);
    // Stop (Cancelled: QUIT on connections between articles, the others
    // closed) or an outside failure (Failed: every connection closed at once);
    // the articles in flight were not posted.
    void Stop(RunOutcome outcome, FailureKind kind = FailureKind::None);
    // The window is closing: every connection closes, without signals.
    void Abandon();
    // The batch changed: nothing accepted before counts from the next run on
    // (until then the parts stay readable through CurrentParts).
    void Forget();
    // Message-IDs of our own for every article (for an NZB); an article
    // refused on one connection is built again, with a new one, when it is
    // handed out once more. One refused as a duplicate of its own Message-ID
    // is asked for with STAT on the same connection, and one whose "240" a
    // later reply put in doubt is asked for first when it goes out again:
    // either counts as accepted once the server names it, and goes out once
    // more under the same Message-ID when the server lacks it.
    void SetMessageIdSource(std::function<QByteArray()> source)
    {
        MessageIdSource = std::move(source);
    }

    void SetSourceOpener(SourceOpener opener) { Preparer.SetSourceOpener(std::move(opener)); }

    // The journal the batches record their articles in (the caller has
    // created or continued it, and removes it once the batch is complete);
    // nothing: no journal. With one whose header carries a salt, Message-IDs
    // are derived from it rather than taken from the source, and an article
    // that went out keeps its Message-ID until the server refuses it.
    void SetJournal(BatchJournal *journal) { Journal = journal; }
    // The next batch begun continues the one in contents (read from the
    // journal): what it accepted counts, the articles sent but never
    // confirmed are asked for with STAT first (with Message-IDs of our own).
    void ContinueFrom(JournalContents contents) { Restoring = std::move(contents); }

    bool Active() const { return Running; }
    // Why the last run failed, as decisions read it (None after a good run).
    FailureKind LastFailureKind() const { return EndKind; }
    bool DescriptionPosted() const { return !NewBatch && Batch.DescriptionPosted(); }
    // Connections not yet closed (QUIT may be waiting for its answer).
    bool ConnectionsOpen() const;
    // The run waits, or waited when it ended, for its first part to be read
    // (before any connection opens).
    bool FirstPartPending() const { return WaitingForFirstPart; }
    // The first connection's dialogue, and whether it carries the description.
    ConnectionState FirstConnectionState() const;
    bool FirstCarriesDescription() const;
    // The file at the top of the batch (the one a resumed run continues) and
    // its parts as the batch knows them: PartsDone is the number of parts
    // accepted from its first on, so PartsDone + 1 is the first one missing.
    QString CurrentPath() const;
    PartState CurrentParts() const;
    // The most parts that were read and encoded, waiting or on the wire, at
    // any one time since Start, and the bound they are kept to.
    qint64 PeakPrepared() const { return PreparedPeak; }
    qint64 PreparedLimit() const { return PreparedBound; }
    // What the last run was started with, and builds every article from.
    const RunSnapshot &Snapshot() const { return Run; }

    // Times a failed connection is opened again before it is given up.
    static constexpr int ReopenLimit = 3;

Q_SIGNALS:
    // Start begins a batch afresh (not a resumed one), before any article of it.
    void BatchBegun();
    // After BatchBegun, for a batch continued from its journal: each article
    // an earlier run had posted, as it was accepted then.
    void ArticleRestored(const PostedArticle &article);
    void ArticleStarted(const PostedArticle &article);
    void ArticleAccepted(const PostedArticle &article);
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
    using PartKey = std::pair<qint64, qint64>; // row, part number

    struct Slot
    {
        std::unique_ptr<PostingSession> Session;
        std::optional<BatchArticle> Carried;
        bool Waiting = false; // Carried is still being read and encoded
        // Part is a file's last, waiting for the checksums of the parts before it.
        bool AwaitingFileCrc = false;
        std::optional<PreparedPart> Part;
        PostedArticle Posted;
        QByteArray Subject;
        QByteArray Body; // shared with Part, for a repeat under a new Message-ID
        qint64 Lines = 0;
        qint64 RawBytes = 0;
        qint64 ArticleBytes = 0;
        bool Repeat = false; // the article goes out once more on the same connection
        bool Sent = false;   // some of the article went out (the server said 340)
        // Answered "240" and not confirmed yet (PostingSession::Confirmed); it
        // still counts as carried in the batch.
        std::optional<BatchArticle> Pending;
        PostedArticle PendingPosted;
        int Reopens = 0;
        bool Retired = false;
        std::unique_ptr<QTimer> Pause;
    };

    bool CheckBeforeConnecting();
    void DropSlots();
    bool HeadersFit(const QByteArray &subject, qint64 lines);
    void OpenSessions();
    void Pump();
    void Submit(const BatchArticle &article);
    void PartPrepared(const PreparedPart &part);
    bool CheckPrepared(const PreparedPart &part);
    void FailFileChanged(qint64 row, const QString &why);
    void FailFile(qint64 row, const QString &message, FailureKind kind);
    void Fail(const QString &message, FailureKind kind);
    void Feed(Slot &slot);
    void Deliver(Slot &slot, PreparedPart part);
    // Composes the slot's article for account and hands it to its session.
    void Send(Slot &slot, const Account &account);
    void PostDescription(Slot &slot);
    FileChecksum &ChecksumOf(qint64 row);
    void NoteChecksum(const PreparedPart &part);
    void RequestMissingChecksums(qint64 row);
    void DeliverAwaitingFileCrc();
    PartJob JobFor(const BatchArticle &article) const;
    void SessionSending(Slot &slot);
    void SessionAccepted(Slot &slot);
    void SessionConfirmed(Slot &slot);
    void CountAccepted(const BatchArticle &article, const PostedArticle &posted);
    void QuitWhenOnlyPendingLeft();
    void SessionRefusedDuplicate(Slot &slot, const QByteArray &reply);
    void SessionFailed(Slot &slot, const QString &message, FailureKind kind);
    void SessionClosed();
    void ReleaseFinishedRows();
    void Identify(PostedArticle &posted, const QString &path, const QByteArray &firstSubject,
                  qint64 partNumber, qint64 partCount);
    void Finish(RunOutcome outcome);
    SessionSettings Settings() const;
    int LiveSlots() const;
    qint64 PreparedCount() const;
    qint64 FileNumberOf(qint64 row) const;
    PartKey KeyOf(const BatchArticle &article) const { return {article.Row, article.PartNumber}; }
    std::pair<QString, qint64> UnsureKey(const BatchArticle &article) const;
    void ForgetUnsure(const QString &path);
    void Restore(const JournalContents &contents);
    QByteArray MessageIdFor(const QString &path, qint64 partNumber);
    // The article's file in the journal: -1 for the description, NoJournalFile
    // for a file the journal does not name.
    qint32 JournalFileOf(const BatchArticle &article) const;
    static constexpr qint32 NoJournalFile = -2;
    qint32 GenerationOf(const std::pair<QString, qint64> &key) const;
    void NoteJournalFailure();
    void RecordSending(const Slot &slot);
    void RecordAccepted(const BatchArticle &article, const PostedArticle &posted);
    void KeepMessageId(const Slot &slot, FailureKind kind);

    PostingHost &Host;
    RunSnapshot Run;
    PostingBatch Batch;
    ArticlePreparer Preparer;
    std::vector<std::unique_ptr<Slot>> Slots;
    QList<BatchFile> Planned;
    QList<FileEntry> PlannedRows;
    std::set<PartKey> Building;
    std::map<PartKey, PreparedPart> Ready;
    std::set<PartKey> Summing; // parts read again for their checksum alone
    // The parts' checksums of every file of the batch, kept across runs so a
    // resumed file's last part can name the whole file's.
    std::map<QString, FileChecksum> Checksums;
    QList<qint64> PlannedModifiedMs;    // each row's time as listed, -1 when unknown
    std::optional<PartKey> OpeningPart; // read and checked before the connections open
    // Articles whose "240" a later reply contradicted, with the Message-ID
    // they went out under: the server is asked for it before they go again.
    // Kept by path, since rows move between runs; the description has none.
    std::map<std::pair<QString, qint64>, QByteArray> Unsure;
    FailureKind EndKind = FailureKind::None;
    qint64 PreparedBound = 3;
    qint64 PreparedPeak = 0;
    int Connections = 1;
    qint64 FileTotal = 0;     // files of the batch as first posted
    qint64 FilesReleased = 0; // rows of the batch that left the list
    qint64 RowsReleasedThisRun = 0;
    qint64 PartSize = 0;
    qint64 BatchBytes = 0; // the batch gauge's maximum, as the host shows it
    QString LastPath;      // the file at the top of the batch when the run ended
    bool Split = true;
    bool Running = false;
    bool ClockStarted = false;
    bool BatchPlanned = false;
    bool NewBatch = false; // forgotten: the next run starts the batch afresh
    bool AwaitingClose = false;
    bool WaitingForFirstPart = false;
    int WatchdogInterval = 1000;
    std::function<QByteArray()> MessageIdSource;
    BatchJournal *Journal = nullptr;
    std::optional<JournalContents> Restoring;
    // The batch's Message-IDs come from its journal's salt.
    bool DerivedIds = false;
    // Articles given a new Message-ID after the server refused them (those
    // absent are at 0), by the same key as Unsure.
    std::map<std::pair<QString, qint64>, qint32> Generations;
};
