/*
 * Checks in rounds that the server holds every article of the recorder's batch, and posts the
 * missing ones again. Each round waits on a single-shot timer and opens the STAT connection. It
 * then asks for the round's Message-IDs through a StatJob and quits, and it reads the answers only
 * once the connection closes in the Quitting phase. Missing articles are rebuilt from their files
 * and posted through a PostingSession one at a time, each acceptance sending the next. Private
 * holds all state indexed by position in Articles; Finish is the one place Finished is emitted.
 */
#include "ArticleCheck.h"

#include "ArticleLedger.h"
#include "ArticleRebuild.h"
#include "Crc32.h"
#include "NntpConnection.h"
#include "NzbRecorder.h"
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
    // Inserts a comma every three digits from the right: for 1234567 it goes in at 4 ("1234,567"),
    // then at 1 ("1,234,567"). The sign is added afterwards, so it never gets a comma of its own.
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
    // Nothing missing: a single article reads "1 article found", and any other count is shown with
    // thousands separators.
    if (MissingParts.isEmpty()) {
        if (Articles == 1)
            return QStringLiteral("1 article found");
        return QStringLiteral("all %1 articles found").arg(Thousands(Articles));
    }
    QStringList parts;
    for (const qint64 part : MissingParts)
        parts += Thousands(part);
    // Each noun follows its own count: one missing part of a one-article file reads "1 of 1
    // article missing: part 1".
    return QStringLiteral("%1 of %2 %3 missing: %4 %5")
        .arg(Thousands(MissingParts.size()), Thousands(Articles), ArticlesWord(Articles),
             MissingParts.size() == 1 ? QStringLiteral("part") : QStringLiteral("parts"),
             parts.join(QStringLiteral(", ")));
}

struct ArticleCheck::Private
{
    // StatFailed acts only in Stating or Quitting, and StatClosed only in Quitting, so the answers
    // count only after QUIT was sent.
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
    // Created in the constructor as children of the ArticleCheck, and not null afterwards.
    NntpConnection *Stat = nullptr;
    std::unique_ptr<StatJob> Questions;
    PostingSession *Poster = nullptr;
    QTimer Wait;
    int WaitSeconds = 5;
    // Repost rounds allowed: with 2, up to three STAT rounds run.
    int Tries = 2;
    int WatchdogInterval = 1000;

    Phase State = Phase::Idle;
    SessionSettings Settings;

    std::shared_ptr<ArticleLedger> Ledger; // the batch checked
    QList<qint64> Articles;                // its records checked, in the ledger's order
    QList<Status> Statuses;                // per article checked
    QList<qint64> Repostings;              // per article checked: times posted again
    // Holds indexes into Articles, not ledger record numbers: a StatJob position maps back through
    // it. After a repost round it becomes ToPost, so only the reposted articles are asked again.
    QList<qsizetype> Asked;                // articles of this round, in STAT order
    QList<qsizetype> ToPost;               // missing articles of this repost round
    qsizetype PostAt = 0;                  // index into ToPost
    bool PostingRenamed = false;           // it already got a new Message-ID this round
    // Length of the article in flight, handed to MarkAccepted when the server takes it.
    qint64 PostingBytes = 0;
    bool PosterReady = false; // the repost connection got as far as Ready once
    // Repost rounds begun in this check, compared with Tries.
    int RoundsPosted = 0;
    Crc32 Crc;

    QList<CheckedFile> Results;
    CheckOutcome Outcome = CheckOutcome::AllFound;
    QString Failure;

    // Maps a position in Articles to its ledger record; meaningful only while Ledger is still the
    // recorder's.
    ArticleRecord &RecordAt(qsizetype index) { return Ledger->Record(Articles.at(index)); }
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
    void PosterFailed(const NntpFailure &failure);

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
    // The signals form the whole flow: the timer leads to OpenStat, STAT Ready to AskAll, JobDone
    // to QUIT, and Closed to RoundChecked.
    connect(&D->Wait, &QTimer::timeout, this, [this] { D->OpenStat(); });
    connect(D->Stat, &NntpConnection::Ready, this, [this] { D->AskAll(); });
    // The phase turns to Quitting before QUIT, so that the Closed that follows counts the round.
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
            [this](const NntpFailure &failure) { D->PosterFailed(failure); });
}

ArticleCheck::~ArticleCheck()
{
    // Handlers are disconnected before the aborts, so no signal raised by an abort runs them while
    // the object is torn down.
    D->Stat->disconnect(this);
    D->Stat->Abort();
    D->Poster->disconnect(this);
    D->Poster->Abort();
}

void ArticleCheck::SetWaitSeconds(int seconds)
{
    // Negative values clamp to 0, which starts the STAT round on the next pass of the event loop.
    D->WaitSeconds = qMax(0, seconds);
}

void ArticleCheck::SetTries(int tries)
{
    // A negative value clamps to 0: a single STAT round and no reposting.
    D->Tries = qMax(0, tries);
}

void ArticleCheck::SetWatchdogInterval(int milliseconds)
{
    // At least 1 ms; it takes effect at the next Start, where the session settings are built.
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
    // Finish stops the timer and aborts both connections before Finished(Cancelled) is emitted.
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
    // BatchChanged later compares the recorder's ledger against this pointer.
    Ledger = Recorder.Ledger();
    Articles.clear();
    if (Ledger) {
        for (qint64 index = 0; index < Ledger->RecordCount(); ++index) {
            const ArticleRecord &record = Ledger->Record(index);
            // Only records recorded as accepted (AcceptedAt set) under a known Message-ID can be
            // asked for by STAT. No ledger, or none such, gives count 0.
            if (record.AcceptedAt != 0 && !record.MessageId.isEmpty())
                Articles.append(index);
        }
    }
    const qsizetype count = Articles.size();
    // Statuses and Repostings run parallel to Articles: entry i belongs to ledger record
    // Articles[i].
    Statuses = QList<Status>(count, Status::Unknown);
    Repostings = QList<qint64>(count, 0);
    Results.clear();
    Failure.clear();
    Outcome = CheckOutcome::AllFound;
    RoundsPosted = 0;
    Asked.clear();
    // The first round asks for every article.
    for (qsizetype index = 0; index < count; ++index)
        Asked.append(index);
    // Built once per check from the account current at Start, and reused by every STAT and posting
    // connection.
    Settings =
        SessionSettingsFor(Host.CurrentAccount(), Host.ServerTimeoutSeconds(), WatchdogInterval);
    if (count == 0) {
        // Nothing was posted with a Message-ID of ours: nothing to ask for.
        State = Phase::Waiting;
        // Waiting rather than Idle keeps Running() true until the queued Finish runs. Queuing
        // keeps Finished from being emitted inside Start.
        QMetaObject::invokeMethod(
            &Owner, [this] { Finish(CheckOutcome::AllFound); }, Qt::QueuedConnection);
        return;
    }
    StartWait();
}

void ArticleCheck::Private::StartWait()
{
    State = Phase::Waiting;
    // WaitSeconds 5 gives 5000 ms; the single-shot timeout calls OpenStat.
    Wait.start(WaitSeconds * 1000);
}

void ArticleCheck::Private::OpenStat()
{
    // Counts this round's articles: all of them in the first round, only the reposted ones after.
    Q_EMIT Owner.Progress(QStringLiteral("Checking %1 %2...")
                              .arg(Thousands(Asked.size()), ArticlesWord(Asked.size())));
    State = Phase::Stating;
    Stat->Open(Settings);
}

void ArticleCheck::Private::AskAll()
{
    if (BatchChanged())
        return;
    // IDs go in Asked order, so StatJob position n stands for Asked[n].
    QList<QByteArray> ids;
    ids.reserve(Asked.size());
    for (const qsizetype index : std::as_const(Asked))
        ids.append(RecordAt(index).MessageId);
    // Kept past this call in a member; the next round's job replaces it.
    Questions = std::make_unique<StatJob>(
        std::move(ids), [this](qsizetype at, bool held) { return Answered(at, held); });
    Stat->Run(*Questions);
}

bool ArticleCheck::Private::Answered(qsizetype index, bool held)
{
    // A false return comes only after BatchChanged has failed and finished the check.
    if (BatchChanged())
        return false;
    const qsizetype article = Asked.at(index);
    // This round's answer overwrites any earlier status of the article.
    Statuses[article] = held ? Status::Found : Status::Missing;
    ArticleRecord &record = RecordAt(article);
    // A missing article is marked Missing. A held one not yet Confirmed is confirmed with its
    // existing AcceptedAt, which Confirm keeps. A journal write failure is only logged, and the
    // round goes on.
    if (!held)
        Ledger->MarkMissing(record);
    else if (record.State != ArticleState::Confirmed && !Ledger->Confirm(record, record.AcceptedAt))
        Host.LogError(QStringLiteral("The batch journal could not be written: ") +
                      Ledger->AttachedJournal()->Error());
    return true;
}

void ArticleCheck::Private::StatFailed(const NntpFailure &failure)
{
    // Failures outside Stating and Quitting, such as those after Finish set Idle, are ignored.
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
    // Only this round's articles are looked at; those found in an earlier round stay Found.
    QList<qsizetype> missing;
    for (const qsizetype index : std::as_const(Asked)) {
        if (Statuses.at(index) == Status::Missing)
            missing.append(index);
    }
    if (missing.isEmpty()) {
        Finish(CheckOutcome::AllFound);
        return;
    }
    // With Tries 2: missing articles after round 1 start repost 1, and after round 2 repost 2.
    // After round 3 RoundsPosted is 2 and the check ends with Missing. With 0, the first missing
    // answer ends it.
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
    // Per-round posting state is reset before the session opens; posting starts only when the
    // session reports Ready.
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
    // Walks ToPost from PostAt. Each accepted post comes back here through PosterAccepted, so one
    // article is in flight at a time.
    while (PostAt < ToPost.size()) {
        ArticleRecord &record = RecordAt(ToPost.at(PostAt));
        QString error;
        // MessageIdFor keeps the article's Message-ID unless BeginNewGeneration cleared it, in
        // which case a new one is fixed here.
        const QByteArray bytes =
            RebuildArticle(*Ledger, record, Ledger->MessageIdFor(record), Crc, &error);
        // An article that cannot be rebuilt is logged and skipped. It stays Missing and is still
        // asked for in the next round.
        if (bytes.isEmpty()) {
            Host.LogError(
                QStringLiteral("%1 cannot be posted again: %2").arg(ArticleLabel(record), error));
            ++PostAt;
            PostingRenamed = false;
            continue;
        }
        // Logged before it goes: a run cut short meanwhile knows the
        // Message-ID the server may hold it under.
        if (!Ledger->MarkSent(record))
            Host.LogError(QStringLiteral("The batch journal could not be written: ") +
                          Ledger->AttachedJournal()->Error());
        // Remembered for MarkAccepted when the server takes the article.
        PostingBytes = bytes.size();
        Poster->Post(bytes);
        return;
    }
    // All of ToPost is handled: the session quits, and the next STAT round asks for exactly this
    // round's ToPost, skipped articles included.
    Poster->Quit();
    Asked = ToPost;
    StartWait();
}

void ArticleCheck::Private::PosterAccepted()
{
    if (BatchChanged())
        return;
    const qsizetype index = ToPost.at(PostAt);
    // Adds to the file's Reposted figure. The article stays Accepted, not Confirmed, until a later
    // STAT finds it.
    ++Repostings[index];
    Ledger->MarkAccepted(RecordAt(index), PostingBytes);
    ++PostAt;
    PostingRenamed = false;
    PostNext();
}

void ArticleCheck::Private::PosterFailed(const NntpFailure &failure)
{
    const QString &message = failure.Text;
    const FailureKind kind = failure.Kind;
    if (!PosterReady || kind == FailureKind::ServerRefused) {
        // Not even a logon: every other article would meet the same.
        Fail(message);
        return;
    }
    const bool duplicate = kind == FailureKind::DuplicateMessageId;
    if (BatchChanged())
        return;
    ArticleRecord &record = RecordAt(ToPost.at(PostAt));
    // On the first duplicate refusal the article gets a new generation and PostAt stays, so it is
    // retried under a new Message-ID. A second refusal, or any other failure, marks it Missing and
    // moves on.
    if (duplicate && !PostingRenamed) {
        // The server remembers the Message-ID of the article it lost.
        Host.LogError(QStringLiteral("%1: the server refused its Message-ID as a duplicate; "
                                     "it is posted under a new one.")
                          .arg(ArticleLabel(record)));
        PostingRenamed = true;
        Ledger->BeginNewGeneration(record);
    } else {
        Host.LogError(
            QStringLiteral("%1 could not be posted again: %2").arg(ArticleLabel(record), message));
        Ledger->MarkMissing(record);
        ++PostAt;
        PostingRenamed = false;
    }
    // The session is reopened either way. PosterReady goes false, so a failure before the new
    // connection reaches Ready ends the check.
    PosterReady = false;
    Poster->Open(Settings);
}

// ---------------------------------------------------------------------------
// The end

// The recorder took a new batch (the engine posted while the check ran): the
// articles asked for are not those listed any more.
bool ArticleCheck::Private::BatchChanged()
{
    // Identity of the shared ledger decides, not its contents.
    if (Recorder.Ledger() == Ledger)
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
    // Timer and connections stop first so none of them drives the check further. State becomes
    // Idle before Finished, so Finished handlers see Running() false and may Start again.
    Wait.stop();
    Stat->Abort();
    Poster->Abort();
    State = Phase::Idle;
    Outcome = outcome;
    // Failed and Cancelled leave Results empty, as Begin cleared it.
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
    QHash<qint32, qsizetype> byFile;
    // Groups the checked articles by file, in the order each file first appears, which follows the
    // ledger's record order.
    for (qsizetype index = 0; index < Articles.size(); ++index) {
        const ArticleRecord &record = RecordAt(index);
        auto at = byFile.constFind(record.File);
        if (at == byFile.cend()) {
            CheckedFile file;
            file.Name = record.IsDescription() ? QStringLiteral("description")
                                               : QFileInfo(record.FilePath).fileName();
            // A file's subject is taken from its first record (part 1); the description uses its
            // own.
            file.Subject = QString::fromUtf8(
                record.IsDescription()
                    ? record.Subject
                    : Ledger->Record(Ledger->File(record.File).FirstRecord).Subject);
            Results.append(file);
            at = byFile.insert(record.File, Results.size() - 1);
        }
        CheckedFile &file = Results[*at];
        ++file.Articles;
        file.Reposted += Repostings.at(index);
        if (Statuses.at(index) == Status::Missing)
            file.MissingParts.append(record.PartNumber);
    }
    for (CheckedFile &file : Results)
        std::sort(file.MissingParts.begin(), file.MissingParts.end());
}
