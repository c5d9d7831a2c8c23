#include "PostingEngine.h"

#include "FileListModel.h"
#include "PostingCoordinator.h"
#include "PostingHost.h"

namespace {

const char CanceledText[] = "Posting canceled.";

} // namespace

QString StartResultText(StartResult result)
{
    switch (result) {
    case StartResult::NotConfigured:
        return QStringLiteral("Your news account is not fully configured yet.");
    case StartResult::MissingNewsgroups:
        return QStringLiteral("Please fill in all the necessary fields.");
    case StartResult::Started:
    case StartResult::EmptyList:
        break;
    }
    return {};
}

QString StartResultTitle(StartResult result)
{
    switch (result) {
    case StartResult::NotConfigured:
        return QStringLiteral("Config error.");
    case StartResult::MissingNewsgroups:
        return QStringLiteral("Missing data.");
    case StartResult::Started:
    case StartResult::EmptyList:
        break;
    }
    return {};
}

PostingEngine::PostingEngine(PostingHost &host, QObject *parent)
    : QObject(parent), Host(host), Coordinator(new PostingCoordinator(host, this))
{
    connect(&Host.FileList(), &FileListModel::BatchChanged, this,
            &PostingEngine::ClearDescriptionPosted);
    connect(Coordinator, &PostingCoordinator::BatchBegun, this, &PostingEngine::BatchBegun);
    connect(Coordinator, &PostingCoordinator::ArticleRestored, this,
            &PostingEngine::ArticleRestored);
    connect(Coordinator, &PostingCoordinator::ArticleStarted, this, &PostingEngine::ArticleStarted);
    connect(Coordinator, &PostingCoordinator::ArticleAccepted, this,
            &PostingEngine::ArticleAccepted);
    connect(Coordinator, &PostingCoordinator::Finished, this, &PostingEngine::RunEnded);
    connect(Coordinator, &PostingCoordinator::AllClosed, this, &PostingEngine::ReportSessionEnded);
    connect(Coordinator, &PostingCoordinator::BatchMaximumChanged, this,
            &PostingEngine::BatchMaximumChanged);
    connect(Coordinator, &PostingCoordinator::StatusTextChanged, this,
            &PostingEngine::StatusTextChanged);
    connect(Coordinator, &PostingCoordinator::ArticleProgressBegun, this,
            &PostingEngine::ArticleProgressBegun);
    connect(Coordinator, &PostingCoordinator::ProgressClockStarted, this,
            &PostingEngine::ProgressClockStarted);
    connect(Coordinator, &PostingCoordinator::BytesSent, this, &PostingEngine::BytesSent);
}

PostingEngine::~PostingEngine()
{
    Coordinator->Abandon();
}

void PostingEngine::SetJournal(BatchJournal *journal)
{
    Coordinator->SetJournal(journal);
}

void PostingEngine::ContinueFrom(JournalContents contents)
{
    Coordinator->ContinueFrom(std::move(contents));
}

bool PostingEngine::ConnectionOpen() const
{
    return Coordinator->ConnectionsOpen();
}

const NntpFailure &PostingEngine::LastFailure() const
{
    return Coordinator->LastFailure();
}

bool PostingEngine::DescriptionPosted() const
{
    return Coordinator->DescriptionPosted();
}

bool PostingEngine::FirstPartPending() const
{
    return Coordinator->FirstPartPending();
}

SessionState PostingEngine::State() const
{
    const bool description = Coordinator->FirstCarriesDescription();
    switch (Coordinator->FirstConnectionState()) {
    case ConnectionState::Greeting:
        return SessionState::Greeting;
    case ConnectionState::Logon:
        return SessionState::Logon;
    case ConnectionState::Idle:
    case ConnectionState::StatReply:
    case ConnectionState::PostReply:
        return description ? SessionState::DescriptionPost : SessionState::PartPost;
    case ConnectionState::ArticleSent:
        return description ? SessionState::DescriptionSent : SessionState::PartSent;
    case ConnectionState::Closed:
    case ConnectionState::Closing:
        break;
    }
    return SessionState::Closing;
}

PartState PostingEngine::Parts() const
{
    PartState parts;
    const std::shared_ptr<ArticleLedger> ledger = Coordinator->Ledger();
    const qint32 file = Coordinator->CurrentFile();
    if (!ledger || file < 0)
        return parts;
    const LedgerFile &planned = ledger->File(file);
    parts.PartSize = ledger->Header().PartSize;
    parts.PartCount = planned.PartCount;
    parts.MultiPart = planned.PartCount > 1;
    parts.PartsDone = ledger->LeadingConfirmed(file);
    parts.PartNumber = parts.PartsDone + 1;
    parts.PartBegin = parts.PartsDone < planned.PartCount
                          ? ledger->Record(planned.FirstRecord + parts.PartsDone).Range.Begin + 1
                          : planned.Listed.Size + 1;
    parts.FileName = planned.Name;
    return parts;
}

std::shared_ptr<ArticleLedger> PostingEngine::Ledger() const
{
    return Coordinator->Ledger();
}

void PostingEngine::DropContinuation()
{
    Coordinator->DropContinuation();
}

QString PostingEngine::LastFilePath() const
{
    return Coordinator->CurrentPath();
}

qint64 PostingEngine::PeakPreparedArticles() const
{
    return Coordinator->PeakPrepared();
}

qint64 PostingEngine::PreparedArticleLimit() const
{
    return Coordinator->PreparedLimit();
}

const RunSnapshot &PostingEngine::Snapshot() const
{
    return Coordinator->Snapshot();
}

void PostingEngine::SetWatchdogInterval(int milliseconds)
{
    WatchdogInterval = milliseconds;
}

void PostingEngine::SetSourceOpener(SourceOpener opener)
{
    Coordinator->SetSourceOpener(std::move(opener));
}

void PostingEngine::SetMessageIdSource(std::function<QByteArray()> source)
{
    Coordinator->SetMessageIdSource(std::move(source));
}

void PostingEngine::ClearDescriptionPosted()
{
    Coordinator->StartNewBatch();
}

// ---------------------------------------------------------------------------
// Starting, stopping, finishing

StartResult PostingEngine::StartPosting()
{
    if (Active)
        return StartResult::Started;
    FileListModel &list = Host.FileList();
    Q_EMIT ListRedChanged(false);

    const Account account = Host.CurrentAccount();
    if (account.Name.isEmpty() || account.Email.isEmpty() || account.Server.isEmpty())
        return StartResult::NotConfigured;
    if (Host.NewsgroupsText().isEmpty())
        return StartResult::MissingNewsgroups;
    if (list.IsEmpty())
        return StartResult::EmptyList;

    Q_EMIT BatchProgressShown(list.TotalSize());
    Active = true;
    EndReported = false;
    list.SetLocked(true);
    Q_EMIT PostingStateEntered();
    Coordinator->Start(qMax(1, account.Connections), WatchdogInterval);
    return StartResult::Started;
}

void PostingEngine::CancelPosting()
{
    if (!Active)
        return;
    Host.LogError(QString::fromLatin1(CanceledText));
    Coordinator->Stop(RunOutcome::Cancelled);
}

void PostingEngine::AbortPosting()
{
    if (Active) {
        Coordinator->Stop(RunOutcome::Failed, FailureKind::SocketError);
        return;
    }
    // An idle window goes through its end of a run as well: rows left in the
    // list are then the ones a resumed run starts with. No run was started, so
    // no RunFinished is said for it.
    Coordinator->Abandon();
    Q_EMIT ListRedChanged(true);
    ReportSessionEnded();
    EndRun(RunOutcome::Failed);
}

void PostingEngine::Shutdown()
{
    Coordinator->Abandon();
}

void PostingEngine::RunEnded(RunOutcome outcome)
{
    EndRun(outcome);
    Q_EMIT RunFinished(outcome);
}

void PostingEngine::EndRun(RunOutcome outcome)
{
    // Rows left behind are the ones the next run resumes with.
    Resume = !Host.FileList().IsEmpty();
    Active = false;
    Host.FileList().SetLocked(false);
    if (outcome != RunOutcome::Done)
        Q_EMIT ListRedChanged(true);
    Q_EMIT PostingFinished();
}

void PostingEngine::ReportSessionEnded()
{
    if (EndReported || Active || ConnectionOpen())
        return;
    EndReported = true;
    Q_EMIT SessionEnded();
}
