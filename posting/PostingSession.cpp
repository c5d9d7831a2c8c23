#include "PostingSession.h"

#include "ArticleComposer.h"
#include "DialogueTexts.h"
#include "NntpOpening.h"
#include "NntpSocket.h"
#include "NntpWireLog.h"

#include <QMetaObject>
#include <QTcpSocket>

namespace {

// Failure texts, each quoted by the error log exactly as written here.
const char PostingNotAllowedText[] = "Server not allowing to post. Server replied: ";
const char NotConnectedText[] = "Error sending data. Socket not connected.";
const char PostingTimeoutText[] = "Timeout posting.";
const char EarlyReplyText[] =
    "Server replied before the article was sent in full. Server replied: ";
const char DesyncText[] =
    "Server reply does not answer the command sent; the article before it is not counted as "
    "posted. Server replied: ";
const char StatAnswerText[] = "Unexpected server response to STAT. Server replied: ";

const char WireName[] = "post";

// The greeting and the logon, judged as every posting conversation does.
const NntpOpening PostingRules;

// Largest piece handed to the socket at once; the next waits until it is written.
constexpr qint64 SendChunkSize = 4096;
constexpr int SendTimerInterval = 10;
// How often the bytes that left this machine are counted while an article is
// on its way (the progress display's own tick).
constexpr int ProgressInterval = 100;
// Watchdog ticks to wait for the answer to QUIT before closing anyway.
constexpr int QuitWaitTicks = 3;

// The replies an article gets (RFC 3977 POST and IHAVE, both stages): none of
// them can answer a command, so one that arrives as an answer belongs to an
// article before it.
bool ArticleReply(const QByteArray &code)
{
    return code.startsWith('2') || code == "441" || code == "435" || code == "436" || code == "437";
}

// "223 0 <id>" for the Message-ID asked.
bool NamesArticle(const QByteArray &reply, const QByteArray &messageId)
{
    const QList<QByteArray> words = reply.simplified().split(' ');
    return words.size() >= 3 && words.at(0) == "223" && words.at(2) == messageId;
}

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
    connect(Link, &NntpSocket::TlsFailed, this,
            [this](const QString &text) { Fail(text, FailureKind::Tls); });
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
    Unconfirmed = false;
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

void PostingSession::Post(const QByteArray &article, const QByteArray &messageId, bool askFirst)
{
    if (Session != ConnectionState::Idle)
        return;
    Article = article;
    MessageId = messageId;
    DuplicateAsked = false;
    if (askFirst && !MessageId.isEmpty()) {
        Session = ConnectionState::StatReply;
        QueueCommand("STAT " + MessageId);
        return;
    }
    Session = ConnectionState::PostReply;
    QueueCommand("POST");
}

void PostingSession::Quit()
{
    if (Session == ConnectionState::Idle) {
        Session = ConnectionState::Closing;
        QueueCommand("QUIT");
        Watchdog.stop();
        QuitTimer.start(QuitWaitTicks * Settings.WatchdogInterval);
        return;
    }
    if (Session != ConnectionState::Closing && Session != ConnectionState::Closed)
        CloseDone();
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
    MessageId = QByteArray();
    SendBuffer = QByteArray();
    SendOffset = 0;
}

// Nothing contradicted the last "240" before the connection ended or the next
// command was answered: it stands. False when the owner closed the session
// on hearing it.
bool PostingSession::ConfirmAcceptance()
{
    if (!Unconfirmed)
        return true;
    Unconfirmed = false;
    const ConnectionState before = Session;
    Q_EMIT Confirmed();
    return Session == before;
}

void PostingSession::CloseDone()
{
    const bool unconfirmed = Unconfirmed;
    Close();
    Unconfirmed = unconfirmed;
    ConfirmAcceptance();
    Unconfirmed = false;
    Q_EMIT Closed();
}

void PostingSession::Fail(const QString &message, FailureKind kind)
{
    if (Session == ConnectionState::Closed)
        return;
    Close();
    if (kind != FailureKind::ProtocolDesync)
        ConfirmAcceptance();
    Unconfirmed = false;
    Q_EMIT Failed(message, kind);
}

void PostingSession::Desync(const char *text, const QByteArray &shown)
{
    Fail(WithReply(text, shown), FailureKind::ProtocolDesync);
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
        Fail(QString::fromLatin1(NotConnectedText), FailureKind::ConnectionClosed);
        return;
    }
    SendStep();
    if (SendReady && SendOffset < SendBuffer.size() && Session != ConnectionState::Closing &&
        Session != ConnectionState::Closed) {
        // The socket took nothing on this tick.
        SendFailures += 1;
        if (SendFailures > qint64(Settings.TimeoutSeconds) * 100)
            Fail(QString::fromLatin1(PostingTimeoutText), FailureKind::Timeout);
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
            Fail(QString::fromLatin1(NotConnectedText), FailureKind::ConnectionClosed);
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
    const NntpFailure failure = SocketFailure(error, IsConnected);
    Fail(failure.Text, failure.Kind);
}

void PostingSession::Disconnected()
{
    if (Session == ConnectionState::Closing) {
        CloseDone();
        return;
    }
    Fail(QString::fromLatin1(ConnectionClosedText), FailureKind::ConnectionClosed);
}

// The one watchdog tick: the connect and every reply are timed in it. An idle
// session waits for nothing, so it does not count.
void PostingSession::Tick()
{
    const qint64 limit = Settings.TimeoutSeconds;
    if (!IsConnected) {
        ConnectTicks += 1;
        if (ConnectTicks > limit)
            Fail(QString::fromLatin1(ConnectionTimeoutText), FailureKind::Timeout);
        return;
    }
    if (Session == ConnectionState::Closing || Session == ConnectionState::Closed ||
        Session == ConnectionState::Idle)
        return;
    ReplyTicks += 1;
    if (ReplyTicks <= limit)
        return;
    if (SendOffset < SendBuffer.size()) // the server stopped taking bytes
        Fail(QString::fromLatin1(PostingTimeoutText), FailureKind::Timeout);
    else
        Fail(QString::fromLatin1(ReplyTimeoutText), FailureKind::Timeout);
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
        Fail(QString::fromLatin1(ConnectionClosedText), FailureKind::ConnectionClosed);
        return;
    }
    bytes.truncate(received);
    const std::optional<QByteArray> lines = Replies.AppendLines(bytes);
    if (Replies.Overflowed()) {
        if (Session == ConnectionState::Closing) {
            Replies.Clear();
            return;
        }
        const NntpFailure failure = ReplyTooLong(Replies);
        Fail(failure.Text, failure.Kind);
        return;
    }
    if (!lines)
        return;
    ReplyTicks = 0;
    // Every line is a reply of its own, however the reads cut them: a second
    // reply in the same read is never lost. A failure shows the reply with
    // the lines that came after it in the same read.
    for (qsizetype at = 0; at < lines->size() && Session != ConnectionState::Closed;) {
        const qsizetype end = lines->indexOf('\n', at) + 1;
        HandleReply(lines->mid(at, end - at), lines->mid(at));
        at = end;
    }
}

// One reply a call, in the order they came:
//   Greeting, Logon   the greeting, the probe and the logon (ProbeAndLogon)
//   StatReply         "223 0 <id>" (held: Accepted) or "430" (POST follows)
//   PostReply         "340" (the article follows), "480" (logon, POST again)
//   ArticleSent       "240" (Accepted), a duplicate refusal (STAT follows)
//   Closing           "205"
// After a "240", the first reply to the next command also confirms it.
void PostingSession::HandleReply(const QByteArray &reply, const QByteArray &shown)
{
    TraceReply(WireName, reply);
    const QByteArray code = reply.left(3);
    if (Session == ConnectionState::Closed)
        return;
    if (Session == ConnectionState::Idle) {
        // Nothing was asked: a reply to a command that was never sent, or a
        // second one to a command answered already.
        Desync(DesyncText, shown);
        return;
    }
    // No server answers a command before it has it whole: a reply while an
    // article is still going out (a "240" for a part the server then refuses)
    // must not count as its acceptance. Before QUIT is out, only a doubt about
    // the last "240" makes the reply matter.
    const bool stillSending = SendOffset < SendBuffer.size() || Socket->bytesToWrite() > 0;
    if (stillSending && (Session != ConnectionState::Closing || Unconfirmed)) {
        Desync(EarlyReplyText, shown);
        return;
    }
    switch (Session) {
    case ConnectionState::Closed:
    case ConnectionState::Idle:
        return;
    case ConnectionState::Greeting:
        // Judged on the reply with what followed it in the read, which the
        // failure text quotes.
        if (const std::optional<NntpFailure> failure = PostingRules.JudgeGreeting(shown)) {
            Fail(failure->Text, failure->Kind);
            return;
        }
        Session = ConnectionState::Logon;
        QueueCommand(Logon.StartProbe());
        return;
    case ConnectionState::Logon:
        HandleLogonStep(Logon.Handle(reply, Settings.Credentials), shown);
        return;
    case ConnectionState::StatReply:
        if (NamesArticle(reply, MessageId)) {
            if (ConfirmAcceptance())
                Accept();
            return;
        }
        if (ArticleReply(code) && code != "223") {
            Desync(DesyncText, shown);
            return;
        }
        if (code == "223") {
            Fail(WithReply(StatAnswerText, shown), FailureKind::ProtocolDesync);
            return;
        }
        if (!ConfirmAcceptance())
            return;
        // "430": not there. Whatever else a server says to STAT (a logon it
        // wants for reading, say) tells nothing; the article goes out, and a
        // server that holds it refuses it as a duplicate.
        Session = ConnectionState::PostReply;
        QueueCommand("POST");
        return;
    case ConnectionState::PostReply:
        if (ArticleReply(code)) {
            Desync(DesyncText, shown);
            return;
        }
        if (!ConfirmAcceptance())
            return;
        if (code == "480" && !RelogonTried && !Settings.Credentials.Username.isEmpty()) {
            RelogonTried = true;
            Relogging = true;
            Session = ConnectionState::Logon;
            HandleLogonStep(Logon.StartLogon(Settings.Credentials), {});
            return;
        }
        if (code != "340") {
            Fail(WithReply(PostingNotAllowedText, shown), FailureKind::PostingRefused);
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
        // Answered: every byte of the article has left this machine.
        FinishProgress();
        if (Session != ConnectionState::ArticleSent)
            return; // the owner closed the session
        if (code == "240") {
            Accept();
            return;
        }
        if (IsDuplicateMessageIdReply(reply)) {
            if (!MessageId.isEmpty() && !DuplicateAsked) {
                DuplicateAsked = true;
                ArticleInFlight = false;
                Session = ConnectionState::StatReply;
                Q_EMIT DuplicateRefused(reply);
                if (Session == ConnectionState::StatReply)
                    QueueCommand("STAT " + MessageId);
                return;
            }
            Fail(WithReply(PostNotAcceptedText, shown), FailureKind::DuplicateMessageId);
            return;
        }
        Fail(WithReply(PostNotAcceptedText, shown), FailureKind::ArticleRefused);
        return;
    case ConnectionState::Closing:
        // The answer to QUIT: close politely. Anything else answers an
        // earlier command, which puts the last "240" in doubt.
        if (Unconfirmed && !code.startsWith("205")) {
            Desync(DesyncText, shown);
            return;
        }
        QuitTimer.stop();
        Socket->disconnectFromHost();
        return;
    }
}

void PostingSession::Accept()
{
    Article = QByteArray();
    MessageId = QByteArray();
    ArticleInFlight = false;
    Session = ConnectionState::Idle;
    Unconfirmed = true;
    Q_EMIT Accepted();
}

void PostingSession::HandleLogonStep(const ProbeAndLogon::Step &step, const QByteArray &reply)
{
    if (step.What == ProbeAndLogon::Outcome::Send) {
        QueueCommand(step.Command);
        return;
    }
    if (Relogging && LogonStepFailure(step, reply).isEmpty()) {
        // The logon asked for by POST: only a real success sends POST again.
        if (reply.left(3) != "281") {
            Fail(WithReply(AuthenticationFailedText, reply), FailureKind::LogonRefused);
            return;
        }
        Relogging = false;
        Session = ConnectionState::PostReply;
        QueueCommand("POST");
        return;
    }
    if (const std::optional<NntpFailure> failure = PostingRules.JudgeLogon(step, reply)) {
        Fail(failure->Text, failure->Kind);
        return;
    }
    Session = ConnectionState::Idle;
    Q_EMIT Ready();
}
