#pragma once

#include <memory>

#include <QObject>
#include <QStringList>
#include <QTimer>

#include "ArticleCheck.h"
#include "BatchJournal.h"
#include "CommandLineHost.h"
#include "FileListModel.h"
#include "NzbRecorder.h"
#include "NntpFailure.h"
#include "PostingEngine.h"

class ErrorLog;
class ProgressPrinter;

// How hard a run tries: a failed run is continued Retries times, after a
// pause that doubles from RetryPauseMilliseconds.
struct RetryPolicy
{
    int Retries = 3;
    qint64 RetryPauseMilliseconds = 5000;
};

// The pause before retry number retry (1 for the first): 5, 10, 20 seconds
// and so on from a base of 5, never more than ten minutes.
qint64 RetryPause(qint64 baseMilliseconds, int retry);

// A run failed as the run before it did (the same kind, server reply and
// socket error), and its kind is not one that passes with time (a
// connection, a time-out, a server that lost its place): the server (or a
// check before posting) refuses the same thing again, and another try would
// only repeat it.
bool RetryCannotHelp(const NntpFailure &failure, const NntpFailure &previous);

// Why the file at path was left out: the window's reason, told apart for a
// file that is missing, a folder, empty or unreadable.
QString LeftOutReason(const QString &path, AddFileResult result);

// Exit status of quillet-post.
enum ExitStatus : int {
    ExitPosted = 0,        // every file was posted
    ExitFilesLeft = 1,     // files were left (listed on the error output)
    ExitUsageError = 2,    // the command line or the account was not usable
    ExitCheckFailed = 3,   // posted, but the check found articles missing or could not run
    ExitNzbNotWritten = 3, // posted, but the NZB file could not be written
};

// One quillet-post batch: adds the files by the window's rules, runs the
// engine, continues the batch after a failure as the window's next Post
// would, and reports what was left.
class PostJob final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostJob)

public:
    PostJob(BatchSettings settings, RetryPolicy policy, ProgressPrinter &printer,
            const ErrorLog &log, QObject *parent = nullptr);
    ~PostJob() override;

    // Adds the files, naming each one left out with the reason, and starts.
    // Finished follows, always from the event loop.
    void Start(const QStringList &paths);
    // Ctrl+C: stops at once, logs the cancel, no retry.
    void Cancel();

    // Writes the batch's NZB to path after every run; articles carry
    // Message-IDs of our own from now on.
    void WriteNzbTo(const QString &path);
    // Once every file is posted, asks the server for every article and posts
    // the missing ones again (ArticleCheck); the run succeeds only when all
    // are found. Articles carry Message-IDs of our own from now on.
    void CheckAfterPosting(int waitSeconds, int tries);

    // Articles carry no Message-ID of ours (they do unless this is called).
    void LeaveMessageIdsToServer();

    // Keeps the batch's journal in dataFolder's journals folder: a batch of
    // the same files, groups and subject left unfinished there is continued
    // (unless newBatch), one whose files changed refuses the run (exit 2).
    // The journal goes once every file is posted.
    void KeepJournal(const QString &dataFolder, int accountNumber, bool newBatch);

    const PostingEngine &Engine() const { return Posting; }

Q_SIGNALS:
    void Finished(int exitStatus);

private:
    void BeginRun();
    void ArticleStarted(const ArticleRecord &article);
    void ArticleAccepted(const ArticleRecord &article);
    void RunFinished(RunOutcome outcome);
    void SessionEnded();
    void Conclude(int exitStatus);
    void CheckFinished(CheckOutcome outcome);
    void SaveNzb();
    void ConcludePosted();
    void ReportFilesLeft();
    QString FirstPartNotAccepted();
    bool OpenJournal();
    bool JournalCannotBeKept(const QString &path, const QString &error);
    JournalHeader HeaderOfBatch();

    ProgressPrinter &Printer;
    RetryPolicy Policy;
    CommandLineHost Host;
    PostingEngine Posting;
    QTimer RetryTimer;
    std::unique_ptr<NzbRecorder> Nzb;
    std::unique_ptr<ArticleCheck> Check;
    BatchJournal Journal;
    QString JournalFolder;
    int JournalAccount = 0;
    bool NewBatchWanted = false;
    bool KeepsJournal = false;
    bool JournalOpened = false;
    bool OwnMessageIds = true;
    QString NzbPath;
    bool NzbFailed = false;
    QStringList LeftOut;
    RunOutcome Outcome = RunOutcome::Failed; // of the last run
    NntpFailure PreviousFailure;
    int RetriesDone = 0;
    bool Canceled = false;
    bool Concluded = false;
};
