#include "PostingSession.h"

#include "ArticleComposer.h"
#include "DialogueTexts.h"
#include "NntpSocket.h"
#include "NntpWireLog.h"
#include "ServerText.h"
#include "SocketErrors.h"

#include <QMetaObject>
#include <QTcpSocket>

namespace {

// Failure texts, each quoted by the error log exactly as written here.
const char PostingNotAllowedText[] = "Server not allowing to post. Server replied: ";
const char NotConnectedText[] = "Error sending data. Socket not connected.";
const char PostingTimeoutText[] = "Timeout posting.";
const char ReplyTooLongText[] = "Server reply line too long (more than %1 bytes without a line "
                                "end). Server replied: ";
const char EarlyReplyText[] =
    "Server replied before the article was sent in full. Server replied: ";

const char WireName[] = "post";

// Largest piece handed to the socket at once; the next waits until it is written.
constexpr qint64 SendChunkSize = 4096;
constexpr int SendTimerInterval = 10;
// How often the bytes that left this machine are counted while an article is
// on its way (the progress display's own tick).
constexpr int ProgressInterval = 100;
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
    : QObject(parent), Link(new NntpSocket(this)), Socket(&Link->Socket())
{
    SendTimer.setInterval(SendTimerInterval);
    QuitTimer.setSingleShot(true);
    connect(Link, &NntpSocket::Ready, this, &PostingSession::Connected);
    connect(Link, &NntpSocket::ReadyRead, this, &PostingSession::DataAvailable);
    connect(Link, &NntpSocket::BytesWritten, this, &PostingSession::DataSent);
    connect(Link, &NntpSocket::ErrorOccurred, this, &PostingSession::SocketError);
    connect(Link, &NntpSocket::Disconnected, this, &PostingSession::Disconnected);
    connect(Link, &NntpSocket::TlsFailed, this, [this](const QString &text) { Fail(text); });
    connect(&Watchdog, &QTimer::timeout, this, &PostingSession::Tick);
    connect(&SendTimer, &QTimer::timeout, this, &PostingSession::SendTick);
    connect(&QuitTimer, &QTimer::timeout, this, &PostingSession::QuitWaitOver);
    ProgressTimer.setInterval(ProgressInterval);
    connect(&ProgressTimer, &QTimer::timeout, this, &PostingSession::ReportProgress);
}

PostingSession::~PostingSession()
{
    // The socket outlives this body as a child; nothing of it may call back.
    Link->disconnect(this);
    Socket->abort();
}

void PostingSession::Open(const SessionSettings &settings)
{
    Abort();
    Settings = settings;
    Session = ConnectionState::Greeting;
    Relogging = false;
    RelogonTried = false;
    QuitSent = false;
    SendFailures = 0;
    ConnectTicks = 0;
    ReplyTicks = 0;
    Watchdog.start(Settings.WatchdogInterval);
    // Unbuffered: write() hands bytes straight to the system (and keeps only what
    // it could not take), the way the send step expects a socket to behave.
    Link->Open(Settings.Server, Settings.Port, Settings.Tls,
               QIODevice::ReadWrite | QIODevice::Unbuffered);
    Socket = &Link->Socket();
}

void PostingSession::Post(const QByteArray &article, bool duplicateMayRetry)
{
    if (Session != ConnectionState::Idle)
        return;
    Article = article;
    DuplicateMayRetry = duplicateMayRetry;
    Session = ConnectionState::PostReply;
    QueueCommand("POST");
}

void PostingSession::Quit()
{
    if (Session == ConnectionState::Idle) {
        Session = ConnectionState::Closing;
        QuitSent = true;
        QueueCommand("QUIT");
        Watchdog.stop();
        QuitTimer.start(QuitWaitTicks * Settings.WatchdogInterval);
        return;
    }
    if (Session != ConnectionState::Closing && Session != ConnectionState::Closed) {
        Close();
        Q_EMIT Closed();
    }
}

void PostingSession::Abort()
{
    Close();
}

void PostingSession::Close()
{
    Watchdog.stop();
    SendTimer.stop();
    QuitTimer.stop();
    ProgressTimer.stop();
    {
        // The socket's own disconnected signal would report this close again.
        const QSignalBlocker blocker(Link);
        Socket->abort();
    }
    Session = ConnectionState::Closed;
    IsConnected = false;
    SendReady = false;
    ArticleInFlight = false;
    Replies.Clear();
    Article = QByteArray();
    SendBuffer = QByteArray();
    SendOffset = 0;
}

void PostingSession::CloseDone()
{
    Close();
    Q_EMIT Closed();
}

void PostingSession::Fail(const QString &message, bool refusedAtGreeting)
{
    if (Session == ConnectionState::Closed)
        return;
    Close();
    Q_EMIT Failed(message, refusedAtGreeting);
}

// ---------------------------------------------------------------------------
// Sending

void PostingSession::QueueCommand(const QByteArray &command)
{
    ArticleInFlight = false;
    TraceCommand(WireName, command);
    QueueForSending(command + "\r\n");
}

void PostingSession::QueueForSending(const QByteArray &text)
{
    if (SendOffset >= SendBuffer.size())
        SendBuffer = text;
    else
        SendBuffer = SendBuffer.mid(SendOffset) + text;
    SendOffset = 0;
    if (!SendTimer.isActive())
        SendTimer.start(SendTimerInterval);
    // Send at once rather than on the next tick; queued so that a failure while
    // sending never runs inside the reply handler that queued the text.
    if (SendReady)
        QMetaObject::invokeMethod(
            this, [this] { SendStep(); }, Qt::QueuedConnection);
}

void PostingSession::SendTick()
{
    if (SendOffset >= SendBuffer.size()) {
        SendTimer.stop();
        return;
    }
    if (!SendReady)
        return;
    if (Socket->state() != QAbstractSocket::ConnectedState) {
        Fail(QString::fromLatin1(NotConnectedText));
        return;
    }
    SendStep();
    if (SendReady && SendOffset < SendBuffer.size() && Session != ConnectionState::Closing &&
        Session != ConnectionState::Closed) {
        // The socket took nothing on this tick.
        SendFailures += 1;
        if (SendFailures > qint64(Settings.TimeoutSeconds) * 100)
            Fail(QString::fromLatin1(PostingTimeoutText));
    }
}

// Hands chunks of at most 4,096 bytes to the connection's send buffer, one at
// a time, for as long as it takes them; it gives them to the system in large
// writes, and the last chunk's Flush sends the tail at once.
void PostingSession::SendStep()
{
    if (InSendStep || Session == ConnectionState::Closed)
        return;
    InSendStep = true;
    while (SendReady && SendOffset < SendBuffer.size()) {
        if (Socket->state() != QAbstractSocket::ConnectedState) {
            InSendStep = false;
            Fail(QString::fromLatin1(NotConnectedText));
            return;
        }
        const qint64 length = qMin(SendChunkSize, SendBuffer.size() - SendOffset);
        const qint64 accepted = Link->Write(SendBuffer, SendOffset, length);
        if (accepted < 0) {
            InSendStep = false;
            FailWithSocketError(Socket->error());
            return;
        }
        if (accepted == 0) {
            SendReady = false; // BytesWritten, or the timer's tick, tries again
            break;
        }
        SendOffset += accepted;
        SendFailures = 0;
        ReplyTicks = 0;
        ReportProgress();
        if (Session == ConnectionState::Closed)
            break; // the owner closed the session
        SendReady = Link->CanTake();
    }
    if (Session != ConnectionState::Closed && SendOffset >= SendBuffer.size()) {
        SendBuffer = QByteArray();
        SendOffset = 0;
        SendTimer.stop();
        // The last chunk is taken: the tail goes out now, so the server's
        // reply is not held up.
        if (!Link->Flush()) {
            InSendStep = false;
            FailWithSocketError(Socket->error());
            return;
        }
    }
    InSendStep = false;
}

// A chunk of the article counts as sent once all its bytes have left this
// machine, not when the connection took it (the system takes a whole article
// at once): sampled with every chunk and every ProgressInterval, one step per
// chunk, in order, never past the article's end; the server's answer to the
// article completes it.
void PostingSession::ReportProgress()
{
    if (!ArticleInFlight)
        return;
    ReportChunksUpTo(Link->BytesLeftMachine() - ArticleMark);
}

void PostingSession::ReportChunksUpTo(qint64 left)
{
    const qint64 end = qMin<qint64>(left, Article.size());
    while (ArticleInFlight && ArticleReported < end) {
        const qint64 chunk = qMin(SendChunkSize, qint64(Article.size()) - ArticleReported);
        if (ArticleReported + chunk > end)
            return;
        ArticleReported += chunk;
        Q_EMIT BytesSent(chunk);
        if (Session == ConnectionState::Closed)
            return; // the owner closed the session
    }
}

void PostingSession::FinishProgress()
{
    ProgressTimer.stop();
    ReportChunksUpTo(Article.size());
}

void PostingSession::DataSent()
{
    ReplyTicks = 0;
    ReportProgress();
    if (Session == ConnectionState::Closed || !Link->CanTake())
        return;
    SendReady = true;
    if (!InSendStep && SendOffset < SendBuffer.size())
        SendStep();
}

// ---------------------------------------------------------------------------
// Connection events

void PostingSession::Connected()
{
    IsConnected = true;
    ConnectTicks = 0;
    ReplyTicks = 0;
    // Small chunks must not wait for the acknowledgement of the one before.
    Socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The server speaks first; the socket is writable from now on.
    SendReady = true;
}

void PostingSession::SocketError(QAbstractSocket::SocketError error)
{
    if (Session == ConnectionState::Closing) {
        // After QUIT: nothing is waiting for this connection.
        CloseDone();
        return;
    }
    FailWithSocketError(error);
}

void PostingSession::FailWithSocketError(QAbstractSocket::SocketError error)
{
    if (IsConnected && error == QAbstractSocket::RemoteHostClosedError)
        Fail(QString::fromLatin1(ConnectionClosedText));
    else
        Fail(QString::fromLatin1(SocketErrorText) +
             QString::number(quint16(WindowsSocketErrorNumber(error))));
}

void PostingSession::Disconnected()
{
    if (Session == ConnectionState::Closing) {
        CloseDone();
        return;
    }
    Fail(QString::fromLatin1(ConnectionClosedText));
}

// The one watchdog tick: the connect and every reply are timed in it. An idle
// session waits for nothing, so it does not count.
void PostingSession::Tick()
{
    const qint64 limit = Settings.TimeoutSeconds;
    if (!IsConnected) {
        ConnectTicks += 1;
        if (ConnectTicks > limit)
            Fail(QString::fromLatin1(ConnectionTimeoutText));
        return;
    }
    if (Session == ConnectionState::Closing || Session == ConnectionState::Closed ||
        Session == ConnectionState::Idle)
        return;
    ReplyTicks += 1;
    if (ReplyTicks <= limit)
        return;
    if (SendOffset < SendBuffer.size())
        Fail(QString::fromLatin1(PostingTimeoutText)); // the server stopped taking bytes
    else
        Fail(QString::fromLatin1(ReplyTimeoutText));
}

void PostingSession::QuitWaitOver()
{
    CloseDone();
}

// ---------------------------------------------------------------------------
// Replies

void PostingSession::DataAvailable()
{
    const qint64 available = Socket->bytesAvailable();
    if (available < 0)
        return;
    // One byte more than announced, so that a read at the end of the stream
    // reports the close (-1) instead of an empty read.
    QByteArray bytes(available + 1, Qt::Uninitialized);
    const qint64 received = Socket->read(bytes.data(), available + 1);
    if (Session == ConnectionState::Closed)
        return;
    if (received < 0) {
        if (Session == ConnectionState::Closing) {
            CloseDone();
            return;
        }
        Fail(QString::fromLatin1(ConnectionClosedText));
        return;
    }
    bytes.truncate(received);
    const std::optional<QByteArray> reply = Replies.Append(bytes);
    if (Replies.Overflowed()) {
        if (Session == ConnectionState::Closing) {
            Replies.Clear();
            return;
        }
        Fail(QString::fromLatin1(ReplyTooLongText).arg(Replies.Limit()) +
             VisibleServerText(Replies.Pending()));
        return;
    }
    if (!reply)
        return;
    ReplyTicks = 0;
    HandleReply(*reply);
}

// One reply per state; the second and later lines of a read are dropped.
void PostingSession::HandleReply(const QByteArray &reply)
{
    TraceReply(WireName, reply);
    if (Session == ConnectionState::Closed || Session == ConnectionState::Idle)
        return; // nothing was asked
    // No server answers a command before it has it whole: a reply while an
    // article is still going out (a "240" for a part the server then refuses)
    // must not count as its acceptance.
    if (Session != ConnectionState::Closing &&
        (SendOffset < SendBuffer.size() || Socket->bytesToWrite() > 0)) {
        Fail(WithReply(EarlyReplyText, reply));
        return;
    }
    const QByteArray code = reply.left(3);
    switch (Session) {
    case ConnectionState::Closed:
    case ConnectionState::Idle:
        return;
    case ConnectionState::Greeting:
        if (!reply.startsWith('2')) {
            // 400 and 502 at the greeting turn the connection away as a whole.
            Fail(WithReply(UnexpectedResponseText, reply),
                 reply.startsWith('4') || reply.startsWith('5'));
            return;
        }
        Session = ConnectionState::Logon;
        QueueCommand(Logon.StartProbe());
        return;
    case ConnectionState::Logon:
        HandleLogonStep(Logon.Handle(reply, Settings.Credentials), reply);
        return;
    case ConnectionState::PostReply:
        if (code == "480" && !RelogonTried && !Settings.Credentials.Username.isEmpty()) {
            RelogonTried = true;
            Relogging = true;
            Session = ConnectionState::Logon;
            HandleLogonStep(Logon.StartLogon(Settings.Credentials), {});
            return;
        }
        if (code != "340") {
            Fail(WithReply(PostingNotAllowedText, reply));
            return;
        }
        Session = ConnectionState::ArticleSent;
        Q_EMIT Sending();
        if (Session != ConnectionState::ArticleSent)
            return; // the owner closed the session
        TraceArticle(WireName, Article.size());
        ArticleInFlight = true;
        ArticleMark = Link->BytesTaken();
        ArticleReported = 0;
        ProgressTimer.start();
        QueueForSending(Article);
        return;
    case ConnectionState::ArticleSent:
        if (code != "240" && DuplicateMayRetry && IsDuplicateMessageIdReply(reply)) {
            FinishProgress();
            if (Session != ConnectionState::ArticleSent)
                return; // the owner closed the session
            Article = QByteArray();
            ArticleInFlight = false;
            Session = ConnectionState::Idle;
            Q_EMIT DuplicateRefused(reply);
            return;
        }
        if (code != "240") {
            Fail(WithReply(PostNotAcceptedText, reply));
            return;
        }
        FinishProgress();
        if (Session != ConnectionState::ArticleSent)
            return; // the owner closed the session
        Article = QByteArray();
        ArticleInFlight = false;
        Session = ConnectionState::Idle;
        Q_EMIT Accepted();
        return;
    case ConnectionState::Closing:
        // The answer to QUIT: close politely.
        if (QuitSent) {
            QuitTimer.stop();
            Socket->disconnectFromHost();
        }
        return;
    }
}

void PostingSession::HandleLogonStep(const ProbeAndLogon::Step &step, const QByteArray &reply)
{
    if (step.What == ProbeAndLogon::Outcome::Send) {
        QueueCommand(step.Command);
        return;
    }
    if (const QString failure = LogonStepFailure(step, reply); !failure.isEmpty()) {
        Fail(failure);
        return;
    }
    const QByteArray code = reply.left(3);
    if (Relogging) {
        // The logon asked for by POST: only a real success sends POST again.
        if (code != "281") {
            Fail(WithReply(AuthenticationFailedText, reply));
            return;
        }
        Relogging = false;
        Session = ConnectionState::PostReply;
        QueueCommand("POST");
        return;
    }
    if (!AcceptedLogonResult(code)) {
        Fail(WithReply(UnexpectedOrAuthText, reply));
        return;
    }
    Session = ConnectionState::Idle;
    Q_EMIT Ready();
}
