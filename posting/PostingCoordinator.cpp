#include "PostingCoordinator.h"

#include "ArticleComposer.h"
#include "FileCrc.h"
#include "FileListModel.h"
#include "PartBody.h"
#include "PartPrebuilder.h"
#include "PostingHost.h"
#include "Textcodecs.h"

#include <QTimer>

namespace {

const char DescriptionLabel[] = "description";
const char ReadFailedText[] =
    "The file changed while it was posted: %1 (part %2 could not be read in full). Nothing "
    "more was posted.";
const char FewerConnectionsText[] =
    "The server refused another connection; posting goes on over %1.";

// Pause before a failed connection is opened again, in watchdog ticks (the
// first pause; each further one doubles it).
constexpr int ReopenPauseTicks = 2;

} // namespace

PostingCoordinator::PostingCoordinator(PostingHost &host, QObject *parent)
    : QObject(parent), Host(host)
{}

PostingCoordinator::~PostingCoordinator() = default;

SessionSettings PostingCoordinator::Settings() const
{
    const Account account = Host.CurrentAccount();
    SessionSettings settings;
    settings.Server = account.Server;
    settings.Port = account.Port;
    settings.Tls = {account.TLS, account.TLSFingerprint};
    settings.Credentials = {account.Logon, account.Username, account.Password};
    settings.TimeoutSeconds = Host.ServerTimeoutSeconds();
    settings.WatchdogInterval = WatchdogInterval;
    return settings;
}

void PostingCoordinator::Start(int connections, int watchdogInterval)
{
    WatchdogInterval = watchdogInterval;
    const Account account = Host.CurrentAccount();
    Split = account.Split;
    PartSize = qMax<qint64>(1, account.SSize) * 1024;
    const FileListModel &list = Host.FileList();
    if (!BatchPlanned) {
        FileTotal = list.Count();
        FilesReleased = 0;
        BatchPlanned = true;
    }
    Planned.clear();
    PlannedSizes.clear();
    for (const FileEntry &row : list.Entries()) {
        const qint64 size = qMax<qint64>(0, row.Size);
        Planned.append({row.Path, Split ? PartCountFor(size, PartSize) : 1});
        PlannedSizes.append(size);
    }
    Batch.Plan(Planned, true);
    // The gauge counts what this run sends: parts accepted before are off it.
    BatchBytes = list.TotalSize();
    for (const BatchFile &file : std::as_const(Planned))
        BatchBytes -= Batch.AcceptedParts(file.Path) * PartSize;
    BatchBytes = qMax<qint64>(0, BatchBytes);
    Host.SetBatchMaximum(BatchBytes);
    RowsReleasedThisRun = 0;
    Running = true;
    ClockStarted = false;

    Slots.clear();
    const qint64 wanted = qMin<qint64>(connections, qMax<qint64>(1, Batch.Queued()));
    for (qint64 i = 0; i < wanted; ++i) {
        auto slot = std::make_unique<Slot>();
        slot->Session = std::make_unique<PostingSession>();
        slot->Pause = std::make_unique<QTimer>();
        slot->Pause->setSingleShot(true);
        Slot *raw = slot.get();
        PostingSession *session = slot->Session.get();
        connect(session, &PostingSession::Ready, this, [this, raw] { Feed(*raw); });
        connect(session, &PostingSession::Accepted, this, [this, raw] { SessionAccepted(*raw); });
        connect(session, &PostingSession::Failed, this,
                [this, raw](const QString &message, bool refused) {
                    SessionFailed(*raw, message, refused);
                });
        connect(session, &PostingSession::Closed, this, &PostingCoordinator::SessionClosed);
        connect(session, &PostingSession::BytesSent, this,
                [this](qint64 count) { Host.AddBytesSent(count); });
        connect(raw->Pause.get(), &QTimer::timeout, this,
                [this, raw] { raw->Session->Open(Settings()); });
        Slots.push_back(std::move(slot));
    }
    for (const auto &slot : Slots)
        slot->Session->Open(Settings());
}

bool PostingCoordinator::ConnectionsOpen() const
{
    for (const auto &slot : Slots) {
        if (slot->Session->State() != ConnectionState::Closed)
            return true;
    }
    return false;
}

int PostingCoordinator::LiveSlots() const
{
    int live = 0;
    for (const auto &slot : Slots)
        live += slot->Retired ? 0 : 1;
    return live;
}

quint32 PostingCoordinator::FileCrcOf(const QString &path)
{
    const auto known = FileCrcs.constFind(path);
    if (known != FileCrcs.cend())
        return *known;
    const quint32 crc = ComputeFileCrc(Crc, path, [] { return true; }).Crc;
    FileCrcs.insert(path, crc);
    return crc;
}

QByteArray PostingCoordinator::BuildArticle(const BatchArticle &article, PostedArticle &posted)
{
    const Account account = Host.CurrentAccount();
    if (article.Kind == ArticleKind::Description) {
        const QByteArray body =
            DescriptionBodyText(Host.FileList().Entries(), account, Host.DescriptionText());
        posted = PostedArticle();
        posted.Kind = ArticleKind::Description;
        posted.Label = QString::fromLatin1(DescriptionLabel);
        const QByteArray subject = DescriptionSubject(Host.SubjectText(), FileTotal);
        if (MessageIdSource)
            Identify(posted, account, QString(), subject, 1, 1);
        const QByteArray bytes =
            ComposeArticle(ArticleHeaders(account, Host.NewsgroupsText(), subject, DateHeaderText(),
                                          LinesValueOf(body), posted.MessageId),
                           DotStuffed(body));
        posted.Bytes = bytes.size();
        return bytes;
    }
    const BatchFile &file = Planned.at(article.Row);
    PartJob job;
    job.Path = file.Path;
    job.FileSize = PlannedSizes.at(article.Row);
    job.Split = Split;
    job.FileCrc = FileCrcOf(file.Path);
    job.State.PartSize = PartSize;
    job.State.PartsDone = article.PartNumber - 1;
    job.State.PartNumber = article.PartNumber;
    job.State.PartBegin = (article.PartNumber - 1) * PartSize + 1;
    job.State.PartCount = file.PartCount;
    PartState built = BuildPart(job, Crc);
    if (built.ReadIncomplete)
        return {};
    const qint64 fileNumber = FilesReleased - RowsReleasedThisRun + article.Row + 1;
    const QByteArray subject =
        FilePartSubject(Host.SubjectText(), fileNumber, FileTotal, built.FileName,
                        article.PartNumber, built.PartCount, built.MultiPart);
    posted = PostedArticle();
    posted.Kind = ArticleKind::FilePart;
    posted.Label = built.ProgressLabel;
    if (MessageIdSource)
        Identify(posted, account, file.Path,
                 FilePartSubject(Host.SubjectText(), fileNumber, FileTotal, built.FileName, 1,
                                 built.PartCount, built.MultiPart),
                 article.PartNumber, built.MultiPart ? built.PartCount : 1);
    const QByteArray bytes =
        ComposeArticle(ArticleHeaders(account, Host.NewsgroupsText(), subject, DateHeaderText(),
                                      built.LinesValue, posted.MessageId),
                       built.NextPartBody);
    posted.Bytes = bytes.size();
    return bytes;
}

void PostingCoordinator::Identify(PostedArticle &posted, const Account &account,
                                  const QString &path, const QByteArray &firstSubject,
                                  qint64 partNumber, qint64 partCount)
{
    posted.MessageId = MessageIdSource();
    posted.FilePath = path;
    posted.FirstSubject = firstSubject;
    posted.PartNumber = partNumber;
    posted.PartCount = partCount;
    posted.Poster = FromValue(account);
    posted.Newsgroups = Host.NewsgroupsText();
}

void PostingCoordinator::Feed(Slot &slot)
{
    if (!Running) {
        slot.Session->Quit();
        return;
    }
    const std::optional<BatchArticle> article = Batch.Take();
    if (!article) {
        // Nothing left to hand out; an article put back later wakes it.
        if (Batch.Done())
            Finish(RunOutcome::Done);
        return;
    }
    slot.Carried = article;
    const QByteArray bytes = BuildArticle(*article, slot.Posted);
    if (bytes.isEmpty()) {
        Batch.PutBack(*article);
        slot.Carried.reset();
        Host.LogError(QString::fromLatin1(ReadFailedText)
                          .arg(Planned.at(article->Row).Path)
                          .arg(article->PartNumber));
        Finish(RunOutcome::Failed);
        return;
    }
    if (article->Kind == ArticleKind::FilePart) {
        // The headers and the encoding's overhead join the gauge's maximum.
        const qint64 size = PlannedSizes.at(article->Row);
        const qint64 raw =
            Split ? qMin(PartSize, size - (article->PartNumber - 1) * PartSize) : size;
        BatchBytes += bytes.size() - raw;
        Host.SetBatchMaximum(BatchBytes);
        Host.SetStatusText(slot.Posted.Label);
    }
    Host.BeginArticleProgress(bytes.size());
    Q_EMIT ArticleStarted(slot.Posted);
    if (!ClockStarted) {
        Host.StartProgressClock();
        ClockStarted = true;
    }
    slot.Session->Post(bytes);
}

void PostingCoordinator::SessionAccepted(Slot &slot)
{
    if (!slot.Carried)
        return;
    const BatchArticle article = *slot.Carried;
    slot.Carried.reset();
    slot.Reopens = 0;
    Batch.Accept(article);
    Q_EMIT ArticleAccepted(slot.Posted);
    const qint64 finished = Batch.TakeFinishedRows();
    for (qint64 i = 0; i < finished; ++i) {
        Host.FileList().RemoveFirst();
        ++RowsReleasedThisRun;
        ++FilesReleased;
    }
    if (Batch.Done()) {
        Finish(RunOutcome::Done);
        return;
    }
    Feed(slot);
}

void PostingCoordinator::SessionFailed(Slot &slot, const QString &message, bool refusedAtGreeting)
{
    if (slot.Carried) {
        Batch.PutBack(*slot.Carried);
        slot.Carried.reset();
    }
    if (!Running)
        return;
    Host.LogError(message);
    const bool othersGoOn = LiveSlots() > 1;
    if (refusedAtGreeting && othersGoOn) {
        slot.Retired = true;
        Host.LogError(QString::fromLatin1(FewerConnectionsText)
                          .arg(LiveSlots() == 1
                                   ? QStringLiteral("1 connection")
                                   : QStringLiteral("%1 connections").arg(LiveSlots())));
    } else if (slot.Reopens < ReopenLimit) {
        slot.Reopens += 1;
        slot.Pause->start(WatchdogInterval * ReopenPauseTicks * (1 << (slot.Reopens - 1)));
    } else {
        slot.Retired = true;
    }
    // The article put back goes to a connection that is waiting for one.
    for (const auto &other : Slots) {
        if (other.get() != &slot && !other->Retired &&
            other->Session->State() == ConnectionState::Idle && !other->Carried)
            Feed(*other);
        if (!Running)
            return;
    }
    if (LiveSlots() == 0)
        Finish(RunOutcome::Failed);
}

void PostingCoordinator::SessionClosed()
{
    if (AwaitingClose && !ConnectionsOpen()) {
        AwaitingClose = false;
        Q_EMIT AllClosed();
    }
}

void PostingCoordinator::Stop(RunOutcome outcome)
{
    Finish(outcome);
}

void PostingCoordinator::Finish(RunOutcome outcome)
{
    if (!Running)
        return;
    Running = false;
    for (const auto &slot : Slots) {
        slot->Pause->stop();
        if (slot->Carried) {
            Batch.PutBack(*slot->Carried);
            slot->Carried.reset();
        }
        slot->Session->Quit();
    }
    if (outcome == RunOutcome::Done) {
        Batch.Forget();
        BatchPlanned = false;
        FileCrcs.clear();
    }
    Q_EMIT Finished(outcome);
    AwaitingClose = true;
    SessionClosed();
}

void PostingCoordinator::Forget()
{
    Batch.Forget();
    BatchPlanned = false;
    FileCrcs.clear();
}

void PostingCoordinator::Abandon()
{
    Running = false;
    AwaitingClose = false;
    for (const auto &slot : Slots) {
        slot->Pause->stop();
        slot->Session->Abort();
    }
}
