#pragma once

#include "ArticlePreparer.h"
#include "BatchJournal.h"
#include "NntpFailure.h"
#include "PartBody.h"
#include "ArticleLedger.h"
#include "PostingEvents.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class PostingHost;
class PostingCoordinator;
struct RunSnapshot;

// Outcome of StartPosting. The host shows the message box for the two checks
// (StartResultText / StartResultTitle); an empty list does nothing at all.
enum class StartResult {
    Started,
    NotConfigured,     // the account's Name, Email or Server is empty
    MissingNewsgroups, // the newsgroups field is empty
    EmptyList,
};
QString StartResultText(StartResult result);  // empty for Started and EmptyList
QString StartResultTitle(StartResult result); // empty for Started and EmptyList

// The dialogue, named for what is awaited.
enum class SessionState {
    Greeting,
    Logon, // the probe and the logon (ProbeAndLogon), or a logon asked for by POST
    DescriptionPost,
    DescriptionSent,
    PartPost,
    PartSent,
    Closing,
};

// The posting engine: takes the host's file list as a batch, posts the
// description once per batch and then every part of every file, over the
// account's number of connections (PostingCoordinator), and says what it
// does with its signals. A failed or stopped run keeps its rows; the next StartPosting resumes
// with the parts the server had not accepted.
class PostingEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostingEngine)

public:
    explicit PostingEngine(PostingHost &host, QObject *parent = nullptr);
    ~PostingEngine() override;

    // The Post command when idle: checks, batch bookkeeping, then the first step.
    StartResult StartPosting();
    // Stop: logs "Posting canceled." and ends the run (also during the
    // whole-file checksum pass). Does nothing when no run is active.
    void CancelPosting();
    // A connection failure reported from outside the dialogue (the last-resort
    // handler): the run ends as after any failure, logging nothing of its
    // own, and the host's end of a run follows even when no run was active.
    void AbortPosting();
    // The window is closing: the connections close and the prepared parts go,
    // without a word to the host.
    void Shutdown();
    // The batch changed outside the file list (the account dialog's OK): the
    // next post is a new batch. List changes arrive through FileListModel::BatchChanged.
    void ClearDescriptionPosted();

    bool PostingActive() const { return Active; }
    // The failure that ended the last run, whole (kind None when it did not fail).
    const NntpFailure &LastFailure() const;
    FailureKind LastFailureKind() const { return LastFailure().Kind; }
    bool DescriptionPosted() const;
    bool ResumePending() const { return Resume; }
    // The first part is read before any connection opens, or was being read
    // when the run ended.
    bool FirstPartPending() const;
    // The first connection's dialogue (Closing when none is open).
    SessionState State() const;
    // The file at the top of the batch and its parts as the batch knows them:
    // PartsDone counts the parts accepted from its first on.
    PartState Parts() const;
    QString LastFilePath() const;
    // A connection is still open (QUIT may be waiting for its answer).
    bool ConnectionOpen() const;
    // The most part articles read and encoded at one time in the last run
    // (those on the wire included), and the bound they are kept to.
    qint64 PeakPreparedArticles() const;
    qint64 PreparedArticleLimit() const;
    // The account, newsgroups, subject, description and rows the current (or
    // last) run was started with; every article of it is built from them.
    const RunSnapshot &Snapshot() const;
    // The records of the current (or last) batch, one per article; nothing
    // before the first run. A new batch has a new ledger (BatchBegun).
    std::shared_ptr<ArticleLedger> Ledger() const;

    // Where Message-IDs come from ("<...>"). Unset, articles carry none and
    // the server assigns them; set, an article refused as a duplicate gets a
    // new one and is posted once more.
    void SetMessageIdSource(std::function<QByteArray()> source);
    // The journal batches are recorded in, and a batch to continue from it
    // (PostingCoordinator::SetJournal, ContinueFrom).
    void SetJournal(BatchJournal *journal);
    void ContinueFrom(JournalContents contents);
    // The batch offered for continuing is given up: the next post is a new batch.
    void DropContinuation();

    // How the files are opened for reading (tests give files that fail).
    void SetSourceOpener(SourceOpener opener);

    // The one-second watchdog tick (connect, reply and QUIT waits are counted
    // in it). Tests shorten it together with ServerTimeoutSeconds.
    void SetWatchdogInterval(int milliseconds);

Q_SIGNALS:
    // The events of a run, in this order: for each article ArticleStarted, then
    // ArticleAccepted once the server took it ("240"); RunFinished exactly once
    // per started run, after PostingFinished. An article started but not
    // accepted when the run ends was not posted. The engine is in the middle
    // of a step when it emits any of its signals: a slot must not call
    // StartPosting or CancelPosting directly (queue the call). BatchBegun
    // comes first in a run that begins a new batch rather than resuming the
    // last one.
    void BatchBegun();
    // After BatchBegun of a batch continued from its journal: each article an
    // earlier run posted, as it was accepted then.
    void ArticleRestored(const ArticleRecord &article);
    void ArticleStarted(const ArticleRecord &article);
    void ArticleAccepted(const ArticleRecord &article);
    void RunFinished(RunOutcome outcome);
    // No run is active and every connection is closed: a command-line host may exit.
    void SessionEnded();

    // What a window shows of a run. StartPosting says ListRedChanged(false)
    // first, even when its checks then refuse the run; a run that starts goes
    // on with BatchProgressShown (the gauge at 0 of the list's bytes) and
    // PostingStateEntered (controls disabled, Post reads Stop).
    void ListRedChanged(bool red);
    void BatchProgressShown(qint64 batchBytes);
    void PostingStateEntered();
    // The batch gauge's maximum changed (an article's overhead added, resumed
    // parts taken off).
    void BatchMaximumChanged(qint64 batchBytes);
    // The status line: the current file and part.
    void StatusTextChanged(const QString &text);
    // An article of this many bytes is about to be sent: its gauge restarts.
    void ArticleProgressBegun(qint64 articleLength);
    // The first article of the run went out: the clock starts.
    void ProgressClockStarted();
    // The socket took count bytes of an article.
    void BytesSent(qint64 count);
    // The run ended (done, failed or cancelled) and the engine cleared its own
    // posting state: the progress display stops and the window returns to
    // idle. After a run that did not end done, ListRedChanged(true) comes first.
    void PostingFinished();

private:
    void RunEnded(RunOutcome outcome);
    // The end of a run as a window sees it, without RunFinished.
    void EndRun(RunOutcome outcome);
    void ReportSessionEnded();

    PostingHost &Host;
    PostingCoordinator *Coordinator = nullptr;
    int WatchdogInterval = 1000;
    bool Active = false;
    bool Resume = false;
    bool EndReported = true;
};
