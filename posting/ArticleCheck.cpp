#include "ArticleCheck.h"

#include "ArticleComposer.h"
#include "ArticleRebuild.h"
#include "CCRC32.h"
#include "DialogueTexts.h"
#include "NntpConnection.h"
#include "NzbRecorder.h"
#include "PartSize.h"
#include "PostingHost.h"
#include "PostingSession.h"
#include "ServerText.h"
#include "StatJob.h"

#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QTimer>

namespace {

const char WireName[] = "check";

// 1498 -> "1,498".
QString Thousands(qint64 value)
{
    QString digits = QString::number(value < 0 ? -value : value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString ArticlesWord(qint64 count)
{
    return count == 1 ? QStringLiteral("article") : QStringLiteral("articles");
}

} // namespace

QString CheckedFile::Text() const
{
    if (MissingParts.isEmpty()) {
        if (Articles == 1)
            return QStringLiteral("1 article found");
        return QStringLiteral("all %1 articles found").arg(Thousands(Articles));
    }
    QStringList parts;
    for (const qint64 part : MissingParts)
        parts += Thousands(part);
    return QStringLiteral("%1 of %2 %3 missing: %4 %5")
        .arg(Thousands(MissingParts.size()), Thousands(Articles), ArticlesWord(Articles),
             MissingParts.size() == 1 ? QStringLiteral("part") : QStringLiteral("parts"),
             parts.join(QStringLiteral(", ")));
}

struct ArticleCheck::Private
{
    enum class Phase {
        Idle,
        Waiting,  // before a round of STAT
        Stating,  // the STAT connection: greeting, logon and the questions
        Quitting, // every STAT answered, QUIT sent: only its "205" may follow
        Reposting,
    };

    enum class Status { Unknown, Found, Missing };

    Private(ArticleCheck &owner, ServerHost &host, NzbRecorder &recorder)
        : Owner(owner), Host(host), Recorder(recorder)
    {}

    ArticleCheck &Owner;
    ServerHost &Host;
    NzbRecorder &Recorder;
    NntpConnection *Stat = nullptr;
    std::unique_ptr<StatJob> Questions;
    PostingSession *Poster = nullptr;
    QTimer Wait;
    int WaitSeconds = 5;
    int Tries = 2;
    int WatchdogInterval = 1000;

    Phase State = Phase::Idle;
    SessionSettings Settings;

    QList<Status> Statuses;      // per recorded article
    QList<qint64> Repostings;    // per recorded article: times posted again
    QList<qsizetype> Asked;      // articles of this round, in STAT order
    QList<qsizetype> ToPost;     // missing articles of this repost round
    qsizetype PostAt = 0;        // index into ToPost
    QByteArray PostingId;        // the Message-ID of the article on the wire
    bool PostingRenamed = false; // it already got a new one this round
    qint64 PostingBytes = 0;
    bool PosterReady = false; // the repost connection got as far as Ready once
    int RoundsPosted = 0;
    CCRC32 Crc;

    QList<CheckedFile> Results;
    CheckOutcome Outcome = CheckOutcome::AllFound;
    QString Failure;

    void Begin();
    void StartWait();
    void OpenStat();
    void AskAll();
    bool Answered(qsizetype index, bool held);
    void StatFailed(const NntpFailure &failure);
    void StatClosed();
    void RoundChecked();

    void StartReposting();
    void PostNext();
    void PosterReadyNow();
    void PosterAccepted();
    void PosterFailed(const QString &message, FailureKind kind);

    bool BatchChanged();
    void Fail(const QString &message);
    void Finish(CheckOutcome outcome);
    void BuildResults();
};

ArticleCheck::ArticleCheck(ServerHost &host, NzbRecorder &recorder, QObject *parent)
    : QObject(parent), D(std::make_unique<Private>(*this, host, recorder))
{
    D->Stat = new NntpConnection(WireName, this);
    D->Poster = new PostingSession(this);
    D->Wait.setSingleShot(true);
    connect(&D->Wait, &QTimer::timeout, this, [this] { D->OpenStat(); });
    connect(D->Stat, &NntpConnection::Ready, this, [this] { D->AskAll(); });
    connect(D->Stat, &NntpConnection::JobDone, this, [this] {
        D->State = Private::Phase::Quitting;
        D->Stat->Quit();
    });
    connect(D->Stat, &NntpConnection::Failed, this,
            [this](const NntpFailure &failure) { D->StatFailed(failure); });
    connect(D->Stat, &NntpConnection::Closed, this, [this] { D->StatClosed(); });
    // Only what the server holds counts; a repost is confirmed by the next STAT.
    connect(D->Poster, &PostingSession::Accepted, this, [this] { D->PosterAccepted(); });
    connect(D->Poster, &PostingSession::Ready, this, [this] { D->PosterReadyNow(); });
    connect(D->Poster, &PostingSession::Failed, this,
            [this](const QString &message, FailureKind kind) { D->PosterFailed(message, kind); });
}

ArticleCheck::~ArticleCheck()
{
    D->Stat->disconnect(this);
    D->Stat->Abort();
    D->Poster->disconnect(this);
    D->Poster->Abort();
}

void ArticleCheck::SetWaitSeconds(int seconds)
{
    D->WaitSeconds = qMax(0, seconds);
}

void ArticleCheck::SetTries(int tries)
{
    D->Tries = qMax(0, tries);
}

void ArticleCheck::SetWatchdogInterval(int milliseconds)
{
    D->WatchdogInterval = qMax(1, milliseconds);
}

void ArticleCheck::Start()
{
    if (Running())
        return;
    D->Begin();
}

void ArticleCheck::Cancel()
{
    if (!Running())
        return;
    D->Finish(CheckOutcome::Cancelled);
}

bool ArticleCheck::Running() const
{
    return D->State != Private::Phase::Idle;
}

const QList<CheckedFile> &ArticleCheck::Results() const
{
    return D->Results;
}

CheckOutcome ArticleCheck::Outcome() const
{
    return D->Outcome;
}

QString ArticleCheck::FailureText() const
{
    return D->Failure;
}

// ---------------------------------------------------------------------------
// Rounds of STAT

void ArticleCheck::Private::Begin()
{
    const qsizetype count = Recorder.Articles().size();
    Statuses = QList<Status>(count, Status::Unknown);
    Repostings = QList<qint64>(count, 0);
    Results.clear();
    Failure.clear();
    Outcome = CheckOutcome::AllFound;
    RoundsPosted = 0;
    Asked.clear();
    for (qsizetype index = 0; index < count; ++index)
        Asked.append(index);
    Settings =
        SessionSettingsFor(Host.CurrentAccount(), Host.ServerTimeoutSeconds(), WatchdogInterval);
    if (count == 0) {
        // Nothing was posted with a Message-ID of ours: nothing to ask for.
        State = Phase::Waiting;
        QMetaObject::invokeMethod(
            &Owner, [this] { Finish(CheckOutcome::AllFound); }, Qt::QueuedConnection);
        return;
    }
    StartWait();
}

void ArticleCheck::Private::StartWait()
{
    State = Phase::Waiting;
    Wait.start(WaitSeconds * 1000);
}

void ArticleCheck::Private::OpenStat()
{
    Q_EMIT Owner.Progress(QStringLiteral("Checking %1 %2...")
                              .arg(Thousands(Asked.size()), ArticlesWord(Asked.size())));
    State = Phase::Stating;
    Stat->Open(Settings);
}

void ArticleCheck::Private::AskAll()
{
    if (BatchChanged())
        return;
    QList<QByteArray> ids;
    ids.reserve(Asked.size());
    for (const qsizetype index : std::as_const(Asked))
        ids.append(Recorder.Articles().at(index).Posted.MessageId);
    Questions = std::make_unique<StatJob>(
        std::move(ids), [this](qsizetype at, bool held) { return Answered(at, held); });
    Stat->Run(*Questions);
}

bool ArticleCheck::Private::Answered(qsizetype index, bool held)
{
    if (BatchChanged())
        return false;
    Statuses[Asked.at(index)] = held ? Status::Found : Status::Missing;
    return true;
}

void ArticleCheck::Private::StatFailed(const NntpFailure &failure)
{
    if (State == Phase::Stating || State == Phase::Quitting)
        Fail(failure.Text);
}

// The round's answers stand: QUIT was answered, or the connection ended after it.
void ArticleCheck::Private::StatClosed()
{
    if (State == Phase::Quitting)
        RoundChecked();
}

void ArticleCheck::Private::RoundChecked()
{
    QList<qsizetype> missing;
    for (const qsizetype index : std::as_const(Asked)) {
        if (Statuses.at(index) == Status::Missing)
            missing.append(index);
    }
    if (missing.isEmpty()) {
        Finish(CheckOutcome::AllFound);
        return;
    }
    if (RoundsPosted >= Tries) {
        Finish(CheckOutcome::Missing);
        return;
    }
    ++RoundsPosted;
    ToPost = missing;
    StartReposting();
}

// ---------------------------------------------------------------------------
// Posting again

void ArticleCheck::Private::StartReposting()
{
    Q_EMIT Owner.Progress(QStringLiteral("Posting %1 missing %2 again...")
                              .arg(Thousands(ToPost.size()), ArticlesWord(ToPost.size())));
    State = Phase::Reposting;
    PostAt = 0;
    PostingRenamed = false;
    PosterReady = false;
    Poster->Open(Settings);
}

void ArticleCheck::Private::PosterReadyNow()
{
    PosterReady = true;
    PostNext();
}

void ArticleCheck::Private::PostNext()
{
    if (BatchChanged())
        return;
    const Account account = Host.CurrentAccount();
    while (PostAt < ToPost.size()) {
        const RecordedArticle &article = Recorder.Articles().at(ToPost.at(PostAt));
        if (PostingId.isEmpty())
            PostingId = article.Posted.MessageId;
        QString error;
        const QByteArray bytes = RebuildArticle(article, account, PostingId, PartSizeOf(account),
                                                article.Posted.FileCrc, Crc, &error);
        if (bytes.isEmpty()) {
            Host.LogError(
                QStringLiteral("%1 cannot be posted again: %2").arg(article.Posted.Label, error));
            ++PostAt;
            PostingId.clear();
            PostingRenamed = false;
            continue;
        }
        PostingBytes = bytes.size();
        Poster->Post(bytes);
        return;
    }
    Poster->Quit();
    Asked = ToPost;
    StartWait();
}

void ArticleCheck::Private::PosterAccepted()
{
    if (BatchChanged())
        return;
    const qsizetype index = ToPost.at(PostAt);
    ++Repostings[index];
    if (PostingRenamed || PostingBytes != Recorder.Articles().at(index).Posted.Bytes)
        Recorder.Reposted(index, PostingId, PostingBytes);
    ++PostAt;
    PostingId.clear();
    PostingRenamed = false;
    PostNext();
}

void ArticleCheck::Private::PosterFailed(const QString &message, FailureKind kind)
{
    if (!PosterReady || kind == FailureKind::ServerRefused) {
        // Not even a logon: every other article would meet the same.
        Fail(message);
        return;
    }
    const bool duplicate = kind == FailureKind::DuplicateMessageId;
    if (BatchChanged())
        return;
    const RecordedArticle &article = Recorder.Articles().at(ToPost.at(PostAt));
    if (duplicate && !PostingRenamed) {
        // The server remembers the Message-ID of the article it lost.
        Host.LogError(QStringLiteral("%1: the server refused its Message-ID as a duplicate; "
                                     "it is posted under a new one.")
                          .arg(article.Posted.Label));
        PostingRenamed = true;
        PostingId = RandomMessageId();
    } else {
        Host.LogError(
            QStringLiteral("%1 could not be posted again: %2").arg(article.Posted.Label, message));
        ++PostAt;
        PostingId.clear();
        PostingRenamed = false;
    }
    PosterReady = false;
    Poster->Open(Settings);
}

// ---------------------------------------------------------------------------
// The end

// The recorder took a new batch (the engine posted while the check ran): the
// articles asked for are not those listed any more.
bool ArticleCheck::Private::BatchChanged()
{
    if (Recorder.Articles().size() == Statuses.size())
        return false;
    Fail(QStringLiteral("The batch changed while it was checked."));
    return true;
}

void ArticleCheck::Private::Fail(const QString &message)
{
    Failure = message;
    Host.LogError(QStringLiteral("The check of the posted articles failed: ") + message);
    Finish(CheckOutcome::Failed);
}

void ArticleCheck::Private::Finish(CheckOutcome outcome)
{
    Wait.stop();
    Stat->Abort();
    Poster->Abort();
    State = Phase::Idle;
    Outcome = outcome;
    PostingId.clear();
    if (outcome == CheckOutcome::AllFound || outcome == CheckOutcome::Missing) {
        BuildResults();
        for (const CheckedFile &file : std::as_const(Results)) {
            const QString line = file.Name + QStringLiteral(": ") + file.Text();
            if (file.AllFound())
                Q_EMIT Owner.Progress(line);
            else
                Host.LogError(line);
        }
    }
    Q_EMIT Owner.Finished(outcome);
}

void ArticleCheck::Private::BuildResults()
{
    Results.clear();
    QHash<QByteArray, qsizetype> bySubject;
    const QList<RecordedArticle> &articles = Recorder.Articles();
    for (qsizetype index = 0; index < articles.size(); ++index) {
        const PostedArticle &posted = articles.at(index).Posted;
        auto at = bySubject.constFind(posted.FirstSubject);
        if (at == bySubject.cend()) {
            CheckedFile file;
            file.Name = posted.Kind == ArticleKind::Description
                            ? QStringLiteral("description")
                            : QFileInfo(posted.FilePath).fileName();
            file.Subject = QString::fromUtf8(posted.FirstSubject);
            Results.append(file);
            at = bySubject.insert(posted.FirstSubject, Results.size() - 1);
        }
        CheckedFile &file = Results[*at];
        ++file.Articles;
        file.Reposted += Repostings.at(index);
        if (Statuses.at(index) == Status::Missing)
            file.MissingParts.append(posted.PartNumber);
    }
    for (CheckedFile &file : Results)
        std::sort(file.MissingParts.begin(), file.MissingParts.end());
}
