#include "NntpConnection.h"

#include "DialogueTexts.h"
#include "NntpSocket.h"
#include "NntpWireLog.h"

#include <QMetaObject>
#include <QTcpSocket>

namespace {

// Largest piece handed to the socket at once; the next waits until it is written.
constexpr qint64 SendChunkSize = 4096;
constexpr int SendTimerInterval = 10;
// How often the bytes that left this machine are counted while an article is
// on its way (the progress display's own tick).
constexpr int ProgressInterval = 100;

} // namespace

NntpConnection::NntpConnection(const char *wireName, QObject *parent)
    : QObject(parent), WireName(wireName), Link(new NntpSocket(this))
{
    SendTimer.setInterval(SendTimerInterval);
    QuitTimer.setSingleShot(true);
    ProgressTimer.setInterval(ProgressInterval);
    connect(Link, &NntpSocket::Ready, this, &NntpConnection::SocketReady);
    connect(Link, &NntpSocket::ReadyRead, this, &NntpConnection::DataAvailable);
    connect(Link, &NntpSocket::BytesWritten, this, &NntpConnection::DataSent);
    connect(Link, &NntpSocket::ErrorOccurred, this, &NntpConnection::SocketError);
    connect(Link, &NntpSocket::Disconnected, this, &NntpConnection::Disconnected);
    connect(Link, &NntpSocket::TlsFailed, this,
            [this](const QString &text) { Fail(text, FailureKind::Tls); });
    connect(&Watchdog, &QTimer::timeout, this, &NntpConnection::Tick);
    connect(&SendTimer, &QTimer::timeout, this, &NntpConnection::SendTick);
    connect(&QuitTimer, &QTimer::timeout, this, &NntpConnection::CloseAfterQuit);
    connect(&ProgressTimer, &QTimer::timeout, this, &NntpConnection::ReportProgress);
}

NntpConnection::~NntpConnection()
{
    // The socket outlives this body as a child; nothing of it may call back.
    Link->disconnect(this);
    Link->Socket().abort();
}

void NntpConnection::Open(const NntpSettings &settings)
{
    Abort();
    Settings = settings;
    State = Phase::Greeting;
    Ticks = 0;
    RelogonTried = false;
    SendFailures = 0;
    Watchdog.setInterval(Settings.WatchdogInterval);
    if (!Settings.TimeFromFirstData)
        Watchdog.start();
    // Unbuffered: write() hands bytes straight to the system (and keeps only
    // what it could not take), the way the send step expects a socket to behave.
    Link->Open(Settings.Server, Settings.Port, Settings.Tls,
               Settings.Streams ? QIODevice::ReadWrite | QIODevice::Unbuffered
                                : QIODevice::ReadWrite);
}

void NntpConnection::Run(NntpJob &job)
{
    if (State != Phase::Idle)
        return;
    Job = &job;
    State = Phase::Running;
    Ticks = 0;
    job.Start(*this);
}

void NntpConnection::Quit(QuitAnswer answer)
{
    if (State != Phase::Idle) {
        Abort();
        Q_EMIT Closed();
        return;
    }
    State = Phase::Quitting;
    Ticks = 0;
    QuitAnswers = answer;
    Send("QUIT");
    if (Settings.QuitWaitTicks > 0) {
        Watchdog.stop();
        QuitTimer.start(Settings.QuitWaitTicks * Settings.WatchdogInterval);
    }
}

void NntpConnection::Abort()
{
    Close();
}

void NntpConnection::Close()
{
    StopTimers();
    {
        // The socket's own disconnected signal would report this close again.
        const QSignalBlocker blocker(Link);
        QTcpSocket &socket = Link->Socket();
        // A socket closing after QUIT is left to send it.
        if (socket.state() != QAbstractSocket::ClosingState)
            socket.abort();
    }
    Forget();
}

void NntpConnection::StopTimers()
{
    Watchdog.stop();
    SendTimer.stop();
    QuitTimer.stop();
    ProgressTimer.stop();
}

// What a closed connection keeps of the last one: nothing.
void NntpConnection::Forget()
{
    State = Phase::Closed;
    IsConnected = false;
    Job = nullptr;
    Relogging = false;
    Replies.Clear();
    SendReady = false;
    ArticleInFlight = false;
    SendBuffer = QByteArray();
    SendOffset = 0;
}

void NntpConnection::Send(const QByteArray &command)
{
    const QByteArray line = command.endsWith("\r\n") ? command.chopped(2) : command;
    TraceCommand(WireName, line);
    if (Settings.Streams) {
        ArticleInFlight = false;
        QueueForSending(line + "\r\n");
        return;
    }
    Link->Socket().write(line + "\r\n");
}

void NntpConnection::Fail(const QString &text, FailureKind kind, const QByteArray &reply)
{
    Fail({kind, text, reply});
}

void NntpConnection::Fail(const NntpFailure &failure)
{
    if (State == Phase::Closed)
        return;
    Close();
    Q_EMIT Failed(failure);
}

const QByteArray &NntpConnection::Quoted(const QByteArray &reply) const
{
    return Settings.Streams && !Settings.WholeReadIsOneReply ? Shown : reply;
}

bool NntpConnection::LogOnAgain()
{
    const LogonCredentials credentials = CredentialsNow();
    if (RelogonTried || credentials.Username.isEmpty())
        return false;
    RelogonTried = true;
    Relogging = true;
    State = Phase::Logon;
    HandleLogonStep(Logon.StartLogon(credentials), {});
    return true;
}

void NntpConnection::CloseAfterQuit()
{
    StopTimers();
    {
        const QSignalBlocker blocker(Link);
        Link->Socket().disconnectFromHost();
    }
    Forget();
    Q_EMIT Closed();
}

void NntpConnection::SocketReady()
{
    IsConnected = true;
    Ticks = 0;
    if (Settings.Streams) {
        // Small chunks must not wait for the acknowledgement of the one before.
        Link->Socket().setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The server speaks first; the socket is writable from now on.
        SendReady = true;
    }
    Q_EMIT Connected();
}

const NntpOpening &NntpConnection::Opening() const
{
    static const NntpOpening postingRules;
    return Settings.Opening ? *Settings.Opening : postingRules;
}

LogonCredentials NntpConnection::CredentialsNow() const
{
    return Settings.CredentialsAtReply ? Settings.CredentialsAtReply() : Settings.Credentials;
}

void NntpConnection::SocketError(QAbstractSocket::SocketError error)
{
    if (State == Phase::Quitting) {
        CloseAfterQuit(); // the server closed instead of answering QUIT
        return;
    }
    Fail(SocketFailure(error, IsConnected));
}

void NntpConnection::Disconnected()
{
    if (State == Phase::Quitting)
        CloseAfterQuit();
    else
        Fail(QString::fromLatin1(ConnectionClosedText), FailureKind::ConnectionClosed);
}

// Every wait but the one of an idle connection is counted here.
void NntpConnection::Tick()
{
    if (State == Phase::Idle || State == Phase::Closed)
        return;
    if (++Ticks <= Settings.TimeoutSeconds)
        return;
    if (State == Phase::Quitting) {
        // Silence is no reply: nothing came that was not asked for.
        CloseAfterQuit();
        return;
    }
    if (IsConnected && SendOffset < SendBuffer.size()) { // the server stopped taking bytes
        Fail(QString::fromLatin1(PostingTimeoutText), FailureKind::Timeout);
        return;
    }
    Fail(QString::fromLatin1(IsConnected ? ReplyTimeoutText : ConnectionTimeoutText),
         FailureKind::Timeout);
}

// ---------------------------------------------------------------------------
// The send queue (Streams)

void NntpConnection::SendArticle(const QByteArray &article)
{
    TraceArticle(WireName, article.size());
    ArticleInFlight = true;
    ArticleSize = article.size();
    ArticleMark = Link->BytesTaken();
    ArticleReported = 0;
    ProgressTimer.start();
    QueueForSending(article);
}

void NntpConnection::QueueForSending(const QByteArray &text)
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

bool NntpConnection::StillSending() const
{
    return SendOffset < SendBuffer.size() || Link->Socket().bytesToWrite() > 0;
}

void NntpConnection::SendTick()
{
    if (SendOffset >= SendBuffer.size()) {
        SendTimer.stop();
        return;
    }
    if (!SendReady)
        return;
    if (Link->Socket().state() != QAbstractSocket::ConnectedState) {
        Fail(QString::fromLatin1(NotConnectedText), FailureKind::ConnectionClosed);
        return;
    }
    SendStep();
    if (SendReady && SendOffset < SendBuffer.size() && State != Phase::Quitting &&
        State != Phase::Closed) {
        // The socket took nothing on this tick.
        SendFailures += 1;
        if (SendFailures > qint64(Settings.TimeoutSeconds) * 100)
            Fail(QString::fromLatin1(PostingTimeoutText), FailureKind::Timeout);
    }
}

// Hands chunks of at most 4,096 bytes to the connection's send buffer, one at
// a time, for as long as it takes them; it gives them to the system in large
// writes, and the last chunk's Flush sends the tail at once.
void NntpConnection::SendStep()
{
    if (InSendStep || State == Phase::Closed)
        return;
    InSendStep = true;
    QTcpSocket &socket = Link->Socket();
    while (SendReady && SendOffset < SendBuffer.size()) {
        if (socket.state() != QAbstractSocket::ConnectedState) {
            InSendStep = false;
            Fail(QString::fromLatin1(NotConnectedText), FailureKind::ConnectionClosed);
            return;
        }
        const qint64 length = qMin(SendChunkSize, SendBuffer.size() - SendOffset);
        const qint64 accepted = Link->Write(SendBuffer, SendOffset, length);
        if (accepted < 0) {
            InSendStep = false;
            Fail(SocketFailure(socket.error(), IsConnected));
            return;
        }
        if (accepted == 0) {
            SendReady = false; // BytesWritten, or the timer's tick, tries again
            break;
        }
        SendOffset += accepted;
        SendFailures = 0;
        Ticks = 0;
        ReportProgress();
        if (State == Phase::Closed)
            break; // the owner closed the connection
        SendReady = Link->CanTake();
    }
    if (State != Phase::Closed && SendOffset >= SendBuffer.size()) {
        SendBuffer = QByteArray();
        SendOffset = 0;
        SendTimer.stop();
        // The last chunk is taken: the tail goes out now, so the server's
        // reply is not held up.
        if (!Link->Flush()) {
            InSendStep = false;
            Fail(SocketFailure(socket.error(), IsConnected));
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
void NntpConnection::ReportProgress()
{
    if (!ArticleInFlight)
        return;
    ReportChunksUpTo(Link->BytesLeftMachine() - ArticleMark);
}

void NntpConnection::ReportChunksUpTo(qint64 left)
{
    const qint64 end = qMin(left, ArticleSize);
    while (ArticleInFlight && ArticleReported < end) {
        const qint64 chunk = qMin(SendChunkSize, ArticleSize - ArticleReported);
        if (ArticleReported + chunk > end)
            return;
        ArticleReported += chunk;
        Q_EMIT BytesSent(chunk);
        if (State == Phase::Closed)
            return; // the owner closed the connection
    }
}

void NntpConnection::ArticleAnswered()
{
    ProgressTimer.stop();
    ReportChunksUpTo(ArticleSize);
}

void NntpConnection::DataSent()
{
    if (!Settings.Streams)
        return;
    Ticks = 0;
    ReportProgress();
    if (State == Phase::Closed || !Link->CanTake())
        return;
    SendReady = true;
    if (!InSendStep && SendOffset < SendBuffer.size())
        SendStep();
}

// ---------------------------------------------------------------------------
// Replies

// Reads what came, false when there is nothing to go on with. One byte more
// than announced is asked for, so that a read at the end of the stream
// reports the close (-1) instead of an empty read.
bool NntpConnection::ReadStreamed(QByteArray &bytes)
{
    QTcpSocket &socket = Link->Socket();
    const qint64 available = socket.bytesAvailable();
    if (available < 0)
        return false;
    bytes = QByteArray(available + 1, Qt::Uninitialized);
    const qint64 received = socket.read(bytes.data(), available + 1);
    if (State == Phase::Closed)
        return false;
    if (received < 0) {
        if (State == Phase::Quitting)
            CloseAfterQuit();
        else
            Fail(QString::fromLatin1(ConnectionClosedText), FailureKind::ConnectionClosed);
        return false;
    }
    bytes.truncate(received);
    return true;
}

void NntpConnection::DataAvailable()
{
    QByteArray bytes;
    if (!Settings.Streams)
        bytes = Link->Socket().readAll();
    else if (!ReadStreamed(bytes))
        return;
    if (Settings.TimeFromFirstData && !bytes.isEmpty()) {
        // A watchdog that runs keeps its rhythm; only the count starts again.
        Ticks = 0;
        if (!Watchdog.isActive())
            Watchdog.start();
    }
    const std::optional<QByteArray> lines =
        Settings.WholeReadIsOneReply ? Replies.Append(bytes) : Replies.AppendLines(bytes);
    if (Replies.Overflowed()) {
        if (Settings.Streams && State == Phase::Quitting) {
            Replies.Clear();
            return;
        }
        Fail(ReplyTooLong(Replies));
        return;
    }
    if (!lines)
        return;
    Ticks = 0;
    if (Settings.WholeReadIsOneReply) {
        HandleReply(*lines);
        return;
    }
    // Every line is a reply of its own, however the reads cut them: a second
    // reply in the same read is never lost.
    for (qsizetype at = 0; at < lines->size() && State != Phase::Closed;) {
        const qsizetype end = lines->indexOf('\n', at) + 1;
        if (Settings.Streams)
            Shown = lines->mid(at);
        HandleReply(lines->mid(at, end - at));
        at = end;
    }
}

void NntpConnection::HandleReply(const QByteArray &reply)
{
    if (State != Phase::Running || Job->TracesReplies())
        TraceReply(WireName, reply);
    if (State == Phase::Closed)
        return;
    const char *unasked = Settings.UnaskedText ? Settings.UnaskedText : UnaskedReplyText;
    // No server answers a command before it has it whole: a reply while an
    // article is still going out (a "240" for a part the server then refuses)
    // must not count as its acceptance. Before QUIT is out, it matters only
    // when the answer to QUIT must be "205".
    if (Settings.Streams && State != Phase::Idle && StillSending() &&
        (State != Phase::Quitting || QuitAnswers == QuitAnswer::Only205)) {
        Fail(WithReply(EarlyReplyText, Quoted(reply)), FailureKind::ProtocolDesync);
        return;
    }
    switch (State) {
    case Phase::Closed:
        return;
    case Phase::Greeting:
        if (const std::optional<NntpFailure> failure = Opening().JudgeGreeting(Quoted(reply))) {
            Fail(*failure);
            return;
        }
        State = Phase::Logon;
        Send(Logon.StartProbe());
        return;
    case Phase::Logon:
        HandleLogonStep(Logon.Handle(reply, CredentialsNow()), Quoted(reply));
        return;
    case Phase::Idle:
        // A reply to a command that was never sent, or a second one to a
        // command answered already.
        Fail(WithReply(unasked, Quoted(reply)), FailureKind::ProtocolDesync);
        return;
    case Phase::Running:
        if (Job->Handle(*this, reply) == NntpJob::Progress::Done && State == Phase::Running) {
            Job = nullptr;
            State = Phase::Idle;
            Q_EMIT JobDone();
        }
        return;
    case Phase::Quitting:
        if (QuitAnswers == QuitAnswer::Only205 && !reply.startsWith("205")) {
            Fail(WithReply(unasked, Quoted(reply)), FailureKind::ProtocolDesync);
            return;
        }
        CloseAfterQuit();
        return;
    }
}

void NntpConnection::HandleLogonStep(const ProbeAndLogon::Step &step, const QByteArray &reply)
{
    if (step.What == ProbeAndLogon::Outcome::Send) {
        Send(step.Command);
        return;
    }
    if (Relogging && LogonStepFailure(step, reply).isEmpty()) {
        // The logon a job asked for: only a real success lets it go on.
        Relogging = false;
        if (reply.left(3) != "281") {
            Fail(WithReply(AuthenticationFailedText, reply), FailureKind::LogonRefused);
            return;
        }
        State = Phase::Running;
        Job->LoggedOn(*this);
        return;
    }
    if (const std::optional<NntpFailure> failure = Opening().JudgeLogon(step, reply)) {
        Fail(*failure);
        return;
    }
    State = Phase::Idle;
    Job = nullptr;
    Relogging = false;
    Q_EMIT Ready();
}
