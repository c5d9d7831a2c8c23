#include "PostingSession.h"

#include "DialogueTexts.h"

namespace {

const char WireName[] = "post";

// Watchdog ticks to wait for the answer to QUIT before closing anyway.
constexpr int QuitWaitTicks = 3;

} // namespace

SessionSettings SessionSettingsFor(const Account &account, int timeoutSeconds, int watchdogInterval)
{
    SessionSettings settings;
    settings.Server = account.Server;
    settings.Port = account.Port;
    settings.Tls = {account.TLS, account.TLSFingerprint};
    settings.Credentials = {account.Logon, account.Username, account.Password};
    settings.TimeoutSeconds = timeoutSeconds;
    settings.WatchdogInterval = watchdogInterval;
    return settings;
}

PostingSession::PostingSession(QObject *parent)
    : QObject(parent), Connection(WireName, this), Job(*this)
{
    connect(&Connection, &NntpConnection::Ready, this, &PostingSession::Ready);
    connect(&Connection, &NntpConnection::JobDone, this, &PostingSession::Accept);
    connect(&Connection, &NntpConnection::Failed, this, &PostingSession::ConnectionFailed);
    connect(&Connection, &NntpConnection::Closed, this, &PostingSession::CloseDone);
    connect(&Connection, &NntpConnection::BytesSent, this, &PostingSession::BytesSent);
}

PostingSession::~PostingSession() = default;

void PostingSession::Open(const SessionSettings &settings)
{
    ++Calls;
    Unconfirmed = false;
    SessionSettings streaming = settings;
    streaming.Streams = true;
    streaming.QuitWaitTicks = QuitWaitTicks;
    // Nothing comes unasked after an article but a late answer to it.
    streaming.UnaskedText = DesyncText;
    Connection.Open(streaming);
}

void PostingSession::Post(const QByteArray &article, const QByteArray &messageId, bool askFirst)
{
    if (State() != ConnectionState::Idle)
        return;
    Job.Prepare(article, messageId, askFirst);
    Connection.Run(Job);
}

void PostingSession::Quit()
{
    const ConnectionState now = State();
    if (now == ConnectionState::Idle) {
        // Without a "240" in doubt, any answer to QUIT ends the dialogue
        // politely; with one, only "205" confirms it.
        Connection.Quit(Unconfirmed ? NntpConnection::QuitAnswer::Only205
                                    : NntpConnection::QuitAnswer::Any);
        return;
    }
    if (now != ConnectionState::Closing && now != ConnectionState::Closed) {
        Connection.Abort();
        CloseDone();
    }
}

void PostingSession::Abort()
{
    ++Calls;
    Connection.Abort();
}

ConnectionState PostingSession::State() const
{
    switch (Connection.CurrentPhase()) {
    case NntpConnection::Phase::Closed:
        return ConnectionState::Closed;
    case NntpConnection::Phase::Greeting:
        return ConnectionState::Greeting;
    case NntpConnection::Phase::Logon:
        return ConnectionState::Logon;
    case NntpConnection::Phase::Idle:
        return ConnectionState::Idle;
    case NntpConnection::Phase::Quitting:
        return ConnectionState::Closing;
    case NntpConnection::Phase::Running:
        break;
    }
    switch (Job.Awaited()) {
    case PostArticleJob::Step::Stat:
        return ConnectionState::StatReply;
    case PostArticleJob::Step::Post:
        return ConnectionState::PostReply;
    case PostArticleJob::Step::Article:
        return ConnectionState::ArticleSent;
    }
    return ConnectionState::ArticleSent;
}

// Nothing contradicted the last "240" before the connection ended or the next
// command was answered: it stands. False when the owner closed the session
// on hearing it.
bool PostingSession::ConfirmLastArticle()
{
    if (!Unconfirmed)
        return true;
    Unconfirmed = false;
    const ConnectionState before = State();
    Q_EMIT Confirmed();
    return State() == before;
}

void PostingSession::ArticleStarts()
{
    Q_EMIT Sending();
}

void PostingSession::DuplicateRefusal(const QByteArray &reply)
{
    Q_EMIT DuplicateRefused(reply);
}

void PostingSession::Accept()
{
    Unconfirmed = true;
    Q_EMIT Accepted();
}

// A failure of any kind but a desync says nothing against the last "240".
void PostingSession::ConnectionFailed(const NntpFailure &failure)
{
    const quint64 before = Calls;
    if (failure.Kind != FailureKind::ProtocolDesync)
        ConfirmLastArticle();
    if (Calls != before)
        return; // the owner aborted or reopened on hearing Confirmed
    Unconfirmed = false;
    Q_EMIT Failed(failure);
}

void PostingSession::CloseDone()
{
    const quint64 before = Calls;
    ConfirmLastArticle();
    if (Calls != before)
        return;
    Unconfirmed = false;
    Q_EMIT Closed();
}
