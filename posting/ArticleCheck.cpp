#include "ArticleCheck.h"

#include "ArticleComposer.h"
#include "ArticleRebuild.h"
#include "CCRC32.h"
#include "DialogueTexts.h"
#include "NntpSocket.h"
#include "NntpWireLog.h"
#include "NzbRecorder.h"
#include "PostingHost.h"
#include "PostingSession.h"
#include "ProbeAndLogon.h"
#include "ReplyGatherer.h"
#include "ServerText.h"
#include "SocketErrors.h"

#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>

namespace {

const char WireName[] = "check";

const char OtherArticleText[] = "The server answered STAT %1 for another article. Server replied: ";
const char UnaskedReplyText[] = "The server sent a reply nothing was asked for. Server replied: ";

// STAT commands sent ahead of their replies: a far server answers a batch of
// thousands in a few round trips instead of one each.
constexpr qsizetype StatWindow = 32;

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

// What goes between the angle brackets of a Message-ID on a command line:
// nothing that could end the line or split the command.
bool SafeOnCommandLine(const QByteArray &messageId)
{
    if (messageId.size() < 3 || !messageId.startsWith('<') || !messageId.endsWith('>'))
        return false;
    for (const char c : messageId) {
        if (uchar(c) <= 0x20 || uchar(c) == 0x7f)
            return false;
    }
    return true;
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
        Greeting, // the STAT connection
        Logon,
        Stating,
        Quitting, // every STAT answered, QUIT sent: only its "205" may follow
        Reposting,
    };

    enum class Status { Unknown, Found, Missing };

    Private(ArticleCheck &owner, PostingHost &host, NzbRecorder &recorder)
        : Owner(owner), Host(host), Recorder(recorder)
    {}

    ArticleCheck &Owner;
    PostingHost &Host;
    NzbRecorder &Recorder;
    NntpSocket *Link = nullptr;
    PostingSession *Poster = nullptr;
    QTimer Wait;
    QTimer Watchdog;
    int WaitSeconds = 5;
    int Tries = 2;
    int WatchdogInterval = 1000;

    Phase State = Phase::Idle;
    SessionSettings Settings;
    ProbeAndLogon Logon;
    ReplyGatherer Lines; // reply bytes not yet split into lines
    bool IsConnected = false;
    qint64 Ticks = 0;

    QList<Status> Statuses;      // per recorded article
    QList<qint64> Repostings;    // per recorded article: times posted again
    QList<qsizetype> Asked;      // articles of this round, in STAT order
    qsizetype NextToAsk = 0;     // index into Asked of the next STAT to send
    qsizetype Answered = 0;      // replies of this round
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
    void Connected();
    void DataAvailable();
    void SocketError(QAbstractSocket::SocketError error);
    void Disconnected();
    void Tick();
    void HandleReply(const QByteArray &reply);
    void HandleLogonStep(const ProbeAndLogon::Step &step, const QByteArray &reply);
    void SendCommand(const QByteArray &command);
    void SendStats();
    void HandleStat(const QByteArray &reply);
    void RoundChecked();
    void HandleQuitReply(const QByteArray &reply);
    void StatClosed();
    void CloseStat();
    bool Talking() const
    {
        return State == Phase::Greeting || State == Phase::Logon || State == Phase::Stating ||
               State == Phase::Quitting;
    }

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

ArticleCheck::ArticleCheck(PostingHost &host, NzbRecorder &recorder, QObject *parent)
    : QObject(parent), D(std::make_unique<Private>(*this, host, recorder))
{
    D->Link = new NntpSocket(this);
    D->Poster = new PostingSession(this);
    D->Wait.setSingleShot(true);
    connect(&D->Wait, &QTimer::timeout, this, [this] { D->OpenStat(); });
    connect(&D->Watchdog, &QTimer::timeout, this, [this] { D->Tick(); });
    connect(D->Link, &NntpSocket::Ready, this, [this] { D->Connected(); });
    connect(D->Link, &NntpSocket::ReadyRead, this, [this] { D->DataAvailable(); });
    connect(D->Link, &NntpSocket::ErrorOccurred, this,
            [this](QAbstractSocket::SocketError error) { D->SocketError(error); });
    connect(D->Link, &NntpSocket::Disconnected, this, [this] { D->Disconnected(); });
    connect(D->Link, &NntpSocket::TlsFailed, this, [this](const QString &text) { D->Fail(text); });
    // Only what the server holds counts; a repost is confirmed by the next STAT.
    connect(D->Poster, &PostingSession::Accepted, this, [this] { D->PosterAccepted(); });
    connect(D->Poster, &PostingSession::Ready, this, [this] { D->PosterReadyNow(); });
    connect(D->Poster, &PostingSession::Failed, this,
            [this](const QString &message, FailureKind kind) { D->PosterFailed(message, kind); });
}

ArticleCheck::~ArticleCheck()
{
    D->Link->disconnect(this);
    D->Link->Socket().abort();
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
    NextToAsk = 0;
    Answered = 0;
    Lines.Clear();
    IsConnected = false;
    Ticks = 0;
    State = Phase::Greeting;
    Watchdog.start(WatchdogInterval);
    Link->Open(Settings.Server, Settings.Port, Settings.Tls);
}

void ArticleCheck::Private::Connected()
{
    IsConnected = true;
    Ticks = 0;
}

void ArticleCheck::Private::SendCommand(const QByteArray &command)
{
    TraceCommand(WireName, command);
    Link->Socket().write(command + "\r\n");
}

void ArticleCheck::Private::DataAvailable()
{
    const std::optional<QByteArray> lines = Lines.AppendLines(Link->Socket().readAll());
    if (Lines.Overflowed()) {
        if (Talking())
            Fail(QString::fromLatin1(ReplyTooLongText).arg(Lines.Limit()) +
                 VisibleServerText(Lines.Pending()));
        Lines.Clear();
        return;
    }
    if (!lines)
        return;
    // Every reply the check awaits is one line; several can arrive at once.
    for (qsizetype at = 0; at < lines->size() && Talking();) {
        const qsizetype end = lines->indexOf('\n', at) + 1;
        Ticks = 0;
        HandleReply(lines->mid(at, end - at));
        at = end;
    }
}

void ArticleCheck::Private::SocketError(QAbstractSocket::SocketError error)
{
    if (State == Phase::Quitting) {
        StatClosed(); // the server closed instead of answering QUIT
        return;
    }
    if (!Talking())
        return;
    if (IsConnected && error == QAbstractSocket::RemoteHostClosedError)
        Fail(QString::fromLatin1(ConnectionClosedText));
    else
        Fail(QString::fromLatin1(SocketErrorText) +
             QString::number(quint16(WindowsSocketErrorNumber(error))));
}

void ArticleCheck::Private::Disconnected()
{
    if (State == Phase::Quitting)
        StatClosed();
    else if (Talking())
        Fail(QString::fromLatin1(ConnectionClosedText));
}

void ArticleCheck::Private::Tick()
{
    if (!Talking())
        return;
    if (++Ticks <= Settings.TimeoutSeconds)
        return;
    if (State == Phase::Quitting) {
        // Silence is no reply: nothing came that was not asked for.
        StatClosed();
        return;
    }
    Fail(QString::fromLatin1(IsConnected ? ReplyTimeoutText : ConnectionTimeoutText));
}

void ArticleCheck::Private::HandleReply(const QByteArray &reply)
{
    TraceReply(WireName, reply);
    switch (State) {
    case Phase::Greeting:
        if (!reply.startsWith('2')) {
            Fail(WithReply(UnexpectedResponseText, reply));
            return;
        }
        State = Phase::Logon;
        SendCommand(Logon.StartProbe());
        return;
    case Phase::Logon:
        HandleLogonStep(Logon.Handle(reply, Settings.Credentials), reply);
        return;
    case Phase::Stating:
        HandleStat(reply);
        return;
    case Phase::Quitting:
        HandleQuitReply(reply);
        return;
    case Phase::Idle:
    case Phase::Waiting:
    case Phase::Reposting:
        return;
    }
}

void ArticleCheck::Private::HandleLogonStep(const ProbeAndLogon::Step &step,
                                            const QByteArray &reply)
{
    if (step.What == ProbeAndLogon::Outcome::Send) {
        SendCommand(step.Command);
        return;
    }
    if (const QString failure = LogonStepFailure(step, reply); !failure.isEmpty()) {
        Fail(failure);
        return;
    }
    const QByteArray code = reply.left(3);
    if (!AcceptedLogonResult(code)) {
        Fail(WithReply(UnexpectedOrAuthText, reply));
        return;
    }
    State = Phase::Stating;
    SendStats();
}

void ArticleCheck::Private::SendStats()
{
    if (BatchChanged())
        return;
    while (NextToAsk < Asked.size() && NextToAsk - Answered < StatWindow) {
        const QByteArray id = Recorder.Articles().at(Asked.at(NextToAsk)).Posted.MessageId;
        if (!SafeOnCommandLine(id)) {
            Fail(QStringLiteral("The Message-ID %1 cannot be asked for.")
                     .arg(VisibleServerText(id)));
            return;
        }
        SendCommand("STAT " + id);
        ++NextToAsk;
    }
}

// The answers come in the order of the questions, and a 223 names the
// article it is about (RFC 3977), so an answer that does not belong to its
// question is seen at once instead of shifting every later one:
//   C: STAT <a@x>   C: STAT <b@x>
//   S: 223 0 <a@x>  S: 430 No such article
// A 430 names no article; a line too many shows up as a 223 for the wrong
// article, or as a line after the last answer, before the "205" to QUIT.
void ArticleCheck::Private::HandleStat(const QByteArray &reply)
{
    if (BatchChanged())
        return;
    if (Answered >= NextToAsk) {
        Fail(WithReply(UnaskedReplyText, reply));
        return;
    }
    const qsizetype index = Asked.at(Answered);
    const QByteArray &id = Recorder.Articles().at(index).Posted.MessageId;
    const QByteArray code = reply.left(3);
    const bool codeEnds = reply.size() == 3 || !QChar::isDigit(uchar(reply.at(3)));
    if (code == "223" && codeEnds) {
        const QList<QByteArray> words = reply.simplified().split(' ');
        if (words.size() < 3 || words.at(2) != id) {
            Fail(QString::fromLatin1(OtherArticleText).arg(QString::fromLatin1(id)) +
                 VisibleServerText(reply));
            return;
        }
        Statuses[index] = Status::Found;
    } else if (code == "430" && codeEnds) {
        Statuses[index] = Status::Missing;
    } else {
        Fail(QStringLiteral("Unexpected server response to STAT %1. Server replied: ")
                 .arg(QString::fromLatin1(id)) +
             VisibleServerText(reply));
        return;
    }
    ++Answered;
    if (Answered < Asked.size()) {
        SendStats();
        return;
    }
    State = Phase::Quitting;
    SendCommand("QUIT");
}

void ArticleCheck::Private::HandleQuitReply(const QByteArray &reply)
{
    if (!reply.startsWith("205")) {
        Fail(WithReply(UnaskedReplyText, reply));
        return;
    }
    StatClosed();
}

// The round's answers stand: QUIT was answered, or the connection ended after it.
void ArticleCheck::Private::StatClosed()
{
    Watchdog.stop();
    {
        const QSignalBlocker blocker(Link);
        Link->Socket().disconnectFromHost();
    }
    IsConnected = false;
    Lines.Clear();
    RoundChecked();
}

void ArticleCheck::Private::CloseStat()
{
    Watchdog.stop();
    QTcpSocket &socket = Link->Socket();
    const QSignalBlocker blocker(Link);
    // A socket closing after QUIT is left to send it.
    if (socket.state() != QAbstractSocket::ClosingState)
        socket.abort();
    IsConnected = false;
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
        const QByteArray bytes =
            RebuildArticle(article, account, PostingId, qMax<qint64>(1, account.SSize) * 1024,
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
    CloseStat();
    Poster->Abort();
    Lines.Clear();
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
