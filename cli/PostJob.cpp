#include "PostJob.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include "ArticleComposer.h"
#include "ErrorLog.h"
#include "ProgressPrinter.h"
#include "RegularFile.h"

namespace {
constexpr qint64 LongestRetryPauseMilliseconds = qint64(10) * 60 * 1000;
} // namespace

bool RetryCannotHelp(const NntpFailure &failure, const NntpFailure &previous)
{
    // A connection that failed or went quiet may well work a little later.
    // A file that changed is posted afresh from what it holds now.
    if (failure.Kind == FailureKind::None || failure.Kind == FailureKind::FileChanged ||
        MayPassWithTime(failure.Kind))
        return false;
    return failure.Kind == previous.Kind && failure.Reply == previous.Reply &&
           failure.SocketErrorNumber == previous.SocketErrorNumber;
}

qint64 RetryPause(qint64 baseMilliseconds, int retry)
{
    if (baseMilliseconds <= 0 || retry < 1)
        return 0;
    qint64 pause = baseMilliseconds;
    for (int i = 1; i < retry && pause < LongestRetryPauseMilliseconds; ++i)
        pause *= 2;
    return std::min(pause, LongestRetryPauseMilliseconds);
}

QString LeftOutReason(const QString &path, AddFileResult result)
{
    if (result != AddFileResult::EmptyOrUnreadable)
        return AddFileResultText(result);
    // The command line's bytes are decoded as UTF-8; what was not valid UTF-8
    // came out as replacement characters, and no file has that name.
    if (path.contains(QChar::ReplacementCharacter))
        return QStringLiteral("the name is not valid UTF-8; rename the file");
    if (const FileKind kind = KindOfFile(path); kind != FileKind::Regular)
        return FileKindText(kind);
    QFile file;
    if (!OpenRegularFile(file, path)) {
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot be read: ") + file.errorString();
    }
    if (file.size() == 0)
        return QStringLiteral("empty file");
    // Readable now: it changed since it was added.
    return AddFileResultText(result);
}

PostJob::PostJob(BatchSettings settings, RetryPolicy policy, ProgressPrinter &printer,
                 const ErrorLog &log, QObject *parent)
    : QObject(parent), Printer(printer), Policy(policy), Host(std::move(settings), printer, log),
      Posting(Host)
{
    RetryTimer.setSingleShot(true);
    // Every batch carries Message-IDs of our own, so that a later run can ask
    // the server what it holds of it.
    Posting.SetMessageIdSource(&RandomMessageId);
    connect(&RetryTimer, &QTimer::timeout, this, &PostJob::BeginRun);
    connect(&Posting, &PostingEngine::ArticleStarted, this, &PostJob::ArticleStarted);
    connect(&Posting, &PostingEngine::ArticleAccepted, this, &PostJob::ArticleAccepted);
    connect(&Posting, &PostingEngine::RunFinished, this, &PostJob::RunFinished);
    connect(&Posting, &PostingEngine::SessionEnded, this, &PostJob::SessionEnded);
    // The window's gauges become the progress output; its posting state,
    // status line and list colour have no counterpart here (the progress line
    // names the article from ArticleStarted, and the files left are listed
    // when the run ends).
    connect(&Posting, &PostingEngine::BatchProgressShown, this,
            [this](qint64 batchBytes) { Printer.Restart(batchBytes); });
    connect(&Posting, &PostingEngine::BatchMaximumChanged, this,
            [this](qint64 batchBytes) { Printer.SetTotal(batchBytes); });
    connect(&Posting, &PostingEngine::ProgressClockStarted, this, [this] { Printer.StartClock(); });
    connect(&Posting, &PostingEngine::BytesSent, this,
            [this](qint64 count) { Printer.AddBytes(count); });
}

PostJob::~PostJob() = default;

void PostJob::Start(const QStringList &paths)
{
    const QList<AddFileResult> results = Host.FileList().AddFiles(paths);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (results.at(i) == AddFileResult::Added)
            continue;
        LeftOut << paths.at(i);
        Printer.Failure(QStringLiteral("Left out ") + paths.at(i) + QStringLiteral(": ") +
                        LeftOutReason(paths.at(i), results.at(i)));
    }
    // Finished must not be emitted before the caller is listening.
    QMetaObject::invokeMethod(this, &PostJob::BeginRun, Qt::QueuedConnection);
}

void PostJob::Cancel()
{
    if (Concluded)
        return;
    Canceled = true;
    if (Check && Check->Running()) {
        Check->Cancel(); // CheckFinished follows
        return;
    }
    if (RetryTimer.isActive()) {
        // Between tries nothing runs; starting the run only to cancel it at
        // once logs the cancel and ends the session the one way the engine has.
        RetryTimer.stop();
        if (Posting.StartPosting() != StartResult::Started) {
            Conclude(ExitFilesLeft);
            return;
        }
    }
    if (Posting.PostingActive())
        Posting.CancelPosting(); // SessionEnded follows
}

void PostJob::BeginRun()
{
    if (Concluded)
        return;
    if (Canceled) {
        // Ctrl+C before the first run began: nothing to stop, nothing posted.
        ReportFilesLeft();
        Conclude(ExitFilesLeft);
        return;
    }
    if (Host.FileList().IsEmpty()) {
        Printer.Failure(QStringLiteral("No file to post."));
        Conclude(ExitFilesLeft);
        return;
    }
    if (KeepsJournal && !JournalOpened) {
        JournalOpened = true;
        if (!OpenJournal()) {
            Conclude(ExitUsageError);
            return;
        }
    }
    const StartResult result = Posting.StartPosting();
    switch (result) {
    case StartResult::Started:
        return;
    case StartResult::NotConfigured:
    case StartResult::MissingNewsgroups:
        Printer.Failure(StartResultText(result));
        Conclude(ExitUsageError);
        return;
    case StartResult::EmptyList:
        Conclude(ExitFilesLeft);
        return;
    }
}

void PostJob::ArticleStarted(const ArticleRecord &article)
{
    Printer.BeginArticle(ArticleLabel(article));
}

void PostJob::ArticleAccepted(const ArticleRecord &article)
{
    Printer.ArticleAccepted(ArticleLabel(article));
}

// The connection may still be closing; SessionEnded follows.
void PostJob::RunFinished(RunOutcome outcome)
{
    Outcome = outcome;
    Printer.End();
    SaveNzb();
}

void PostJob::SaveNzb()
{
    if (!Nzb || NzbPath.isEmpty() || Nzb->IsEmpty())
        return;
    QString error;
    NzbFailed = !Nzb->SaveTo(NzbPath, &error);
    if (NzbFailed) {
        Printer.Failure(QStringLiteral("The NZB file could not be written: ") + NzbPath +
                        QStringLiteral(": ") + error);
    }
}

void PostJob::LeaveMessageIdsToServer()
{
    Posting.SetMessageIdSource({});
    OwnMessageIds = false;
}

void PostJob::KeepJournal(const QString &dataFolder, int accountNumber, bool newBatch)
{
    KeepsJournal = true;
    JournalFolder = dataFolder;
    JournalAccount = accountNumber;
    NewBatchWanted = newBatch;
}

JournalHeader PostJob::HeaderOfBatch()
{
    // The engine takes its own snapshot at the start; the journal is opened
    // before, from the same host answers.
    const RunSnapshot run{Host.CurrentAccount(), Host.NewsgroupsText(), Host.SubjectText(),
                          Host.DescriptionText(), Host.FileList().Entries()};
    JournalHeader header = JournalHeaderOf(run, JournalAccount);
    header.OwnMessageIds = OwnMessageIds;
    return header;
}

// Continues the unfinished batch of these files or begins a new journal;
// false when an unfinished one stands in the way (reported).
bool PostJob::OpenJournal()
{
    JournalHeader header = HeaderOfBatch();
    const QString path = BatchJournal::PathFor(JournalFolder, header);
    const QString remedy =
        QStringLiteral(" Run with --new-batch to post the files as a new batch.");
    QString error;
    // Held before it is read, and for the whole run: two runs of one batch
    // would post it twice and replace each other's journal.
    switch (Journal.Hold(path, &error)) {
    case JournalHold::Held:
        break;
    case JournalHold::HeldElsewhere:
        Printer.Failure(Journal.HolderProcess() > 0
                            ? QStringLiteral("Another quillet-post (process %1) is posting this "
                                             "batch.")
                                  .arg(Journal.HolderProcess())
                            : QStringLiteral("Another quillet-post is posting this batch."));
        return false;
    case JournalHold::Failed:
        return JournalCannotBeKept(path, error);
    }
    if (!NewBatchWanted) {
        const std::optional<JournalContents> contents = BatchJournal::Load(path, &error);
        if (!contents && !error.isEmpty()) {
            Printer.Failure(QStringLiteral("The journal of an unfinished batch of these files, %1, "
                                           "cannot be used: %2.")
                                .arg(path, error) +
                            remedy);
            return false;
        }
        if (contents) {
            if (const QString why = BatchJournal::Differences(contents->Header, header);
                !why.isEmpty()) {
                Printer.Failure(
                    QStringLiteral("The unfinished batch of these files cannot be continued: "
                                   "%1. Nothing was posted.")
                        .arg(why) +
                    remedy);
                return false;
            }
            if (!Journal.Continue(path, *contents, &error)) {
                Printer.Failure(
                    QStringLiteral("The journal %1 cannot be written: %2.").arg(path, error));
                return false;
            }
            qint64 articles = 1;
            for (const JournalFile &file : header.Files)
                articles += header.PartsOf(file);
            const qint64 unsure = qint64(contents->Unconfirmed.size());
            QString line = QStringLiteral("Continuing the batch: %1 of %2 articles were posted "
                                          "before")
                               .arg(contents->Accepted.size())
                               .arg(articles);
            if (unsure > 0)
                line += header.OwnMessageIds
                            ? QStringLiteral("; asking the server for %1 sent but not confirmed")
                                  .arg(unsure)
                            : QStringLiteral("; %1 sent but not confirmed go again").arg(unsure);
            Printer.Note(line + QLatin1Char('.'));
            if (contents->DroppedBytes > 0)
                Printer.Note(QStringLiteral("The journal's last record was incomplete (%1 bytes) "
                                            "and was left out.")
                                 .arg(contents->DroppedBytes));
            Posting.SetJournal(&Journal);
            Posting.ContinueFrom(*contents);
            return true;
        }
    }
    if (OwnMessageIds)
        header.IdSalt = BatchJournal::NewIdSalt();
    if (!Journal.Create(path, header, &error))
        return JournalCannotBeKept(path, error);
    Posting.SetJournal(&Journal);
    return true;
}

// Without a journal a run cut short would post the whole batch again under
// new Message-IDs: nothing goes out unless the user chose that.
bool PostJob::JournalCannotBeKept(const QString &path, const QString &error)
{
    Printer.Failure(QStringLiteral("The batch's journal cannot be kept in %1: %2. Nothing was "
                                   "posted. Make room there, or run with --no-journal to post "
                                   "without one (a batch cut short is then posted again from its "
                                   "start).")
                        .arg(QFileInfo(path).absolutePath(), error));
    return false;
}

void PostJob::WriteNzbTo(const QString &path)
{
    NzbPath = path;
    if (!Nzb)
        Nzb = std::make_unique<NzbRecorder>(Posting);
}

void PostJob::CheckAfterPosting(int waitSeconds, int tries)
{
    if (!Nzb)
        Nzb = std::make_unique<NzbRecorder>(Posting);
    Check = std::make_unique<ArticleCheck>(Host, *Nzb);
    Check->SetWaitSeconds(waitSeconds);
    Check->SetTries(tries);
    connect(Check.get(), &ArticleCheck::Progress, this,
            [this](const QString &text) { Printer.Note(text); });
    connect(Check.get(), &ArticleCheck::Finished, this, &PostJob::CheckFinished);
}

void PostJob::CheckFinished(CheckOutcome outcome)
{
    // The list names the Message-IDs of the articles posted again.
    SaveNzb();
    switch (outcome) {
    case CheckOutcome::AllFound:
        ConcludePosted();
        return;
    case CheckOutcome::Missing:
        Printer.Failure(QStringLiteral("Articles are missing on the server."));
        Conclude(ExitCheckFailed);
        return;
    case CheckOutcome::Failed:
        Printer.Failure(QStringLiteral("The posted articles could not be checked."));
        Conclude(ExitCheckFailed);
        return;
    case CheckOutcome::Cancelled:
        Conclude(ExitCheckFailed);
        return;
    }
}

void PostJob::SessionEnded()
{
    if (Concluded || Posting.PostingActive())
        return;
    if (Outcome == RunOutcome::Done) {
        if (Check && !Canceled) {
            Check->Start();
            return;
        }
        ConcludePosted();
        return;
    }
    const NntpFailure &failure = Posting.LastFailure();
    const bool repeated = RetryCannotHelp(failure, PreviousFailure);
    PreviousFailure = failure;
    if (Outcome == RunOutcome::Failed && repeated && !Canceled && RetriesDone < Policy.Retries)
        Printer.Note(QStringLiteral("The same failure came twice; no more retries."));
    if (Outcome == RunOutcome::Failed && !Canceled && !repeated && RetriesDone < Policy.Retries) {
        ++RetriesDone;
        const qint64 pause = RetryPause(Policy.RetryPauseMilliseconds, RetriesDone);
        Printer.Note(QStringLiteral("Continuing the batch in %1 s (retry %2 of %3).")
                         .arg((pause + 999) / 1000)
                         .arg(RetriesDone)
                         .arg(Policy.Retries));
        RetryTimer.start(std::chrono::milliseconds(pause));
        return;
    }
    ReportFilesLeft();
    Conclude(ExitFilesLeft);
}

void PostJob::ConcludePosted()
{
    if (NzbFailed) {
        // Posted, but the list that finds it again is missing: the journal
        // stays, and the same command continues the batch, finds it
        // complete and writes it.
        Printer.Failure(QStringLiteral("Every file was posted, but the NZB file was not written; "
                                       "run the same command again to write it."));
        Conclude(ExitNzbNotWritten);
        return;
    }
    // Every file of the batch is posted (and found): nothing is left to continue.
    Journal.Remove();
    if (LeftOut.isEmpty()) {
        Printer.Note(QStringLiteral("Posted every file."));
        Conclude(ExitPosted);
    } else {
        ReportFilesLeft();
        Conclude(ExitFilesLeft);
    }
}

void PostJob::Conclude(int exitStatus)
{
    if (Concluded)
        return;
    Concluded = true;
    Printer.End();
    Q_EMIT Finished(exitStatus);
}

void PostJob::ReportFilesLeft()
{
    const QList<FileEntry> &rows = Host.FileList().Entries();
    Printer.Failure(QStringLiteral("Files not posted: %1").arg(rows.size() + LeftOut.size()));
    for (const FileEntry &row : rows)
        Printer.Failure(QStringLiteral("  ") + row.Path);
    for (const QString &path : std::as_const(LeftOut))
        Printer.Failure(QStringLiteral("  ") + path + QStringLiteral(" (left out)"));
    // Stopped while the first part was read: nothing was offered to the
    // server, so no part was refused either.
    if (!rows.isEmpty() && !Posting.FirstPartPending())
        Printer.Failure(QStringLiteral("First part not accepted: ") + FirstPartNotAccepted());
}

QString PostJob::FirstPartNotAccepted()
{
    const std::shared_ptr<ArticleLedger> ledger = Posting.Ledger();
    if (!ledger || !Posting.DescriptionPosted())
        return QStringLiteral("the description article");
    const FileEntry &first = Host.FileList().First();
    const qint32 file = ledger->FileIndexOf(first.Path);
    if (file < 0)
        return first.Name;
    const LedgerFile &planned = ledger->File(file);
    const qint64 part = qMin(ledger->LeadingConfirmed(file), planned.PartCount - 1);
    const ArticleRecord &record = ledger->Record(planned.FirstRecord + part);
    return first.Name + QStringLiteral(" (%1/%2)").arg(record.PartNumber).arg(record.PartCount);
}
