#include "NntpConnection.h"

#include "DialogueTexts.h"
#include "NntpSocket.h"
#include "NntpWireLog.h"

#include <QTcpSocket>

NntpConnection::NntpConnection(const char *wireName, QObject *parent)
    : QObject(parent), WireName(wireName), Link(new NntpSocket(this))
{
    connect(Link, &NntpSocket::Ready, this, &NntpConnection::SocketReady);
    connect(Link, &NntpSocket::ReadyRead, this, &NntpConnection::DataAvailable);
    connect(Link, &NntpSocket::ErrorOccurred, this, &NntpConnection::SocketError);
    connect(Link, &NntpSocket::Disconnected, this, &NntpConnection::Disconnected);
    connect(Link, &NntpSocket::TlsFailed, this,
            [this](const QString &text) { Fail(text, FailureKind::Tls); });
    connect(&Watchdog, &QTimer::timeout, this, &NntpConnection::Tick);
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
    Watchdog.setInterval(Settings.WatchdogInterval);
    if (!Settings.TimeFromFirstData)
        Watchdog.start();
    Link->Open(Settings.Server, Settings.Port, Settings.Tls);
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

void NntpConnection::Quit()
{
    if (State != Phase::Idle) {
        Abort();
        Q_EMIT Closed();
        return;
    }
    State = Phase::Quitting;
    Ticks = 0;
    Send("QUIT");
}

void NntpConnection::Abort()
{
    Close();
}

void NntpConnection::Close()
{
    Watchdog.stop();
    {
        // The socket's own disconnected signal would report this close again.
        const QSignalBlocker blocker(Link);
        QTcpSocket &socket = Link->Socket();
        // A socket closing after QUIT is left to send it.
        if (socket.state() != QAbstractSocket::ClosingState)
            socket.abort();
    }
    State = Phase::Closed;
    IsConnected = false;
    Job = nullptr;
    Replies.Clear();
}

void NntpConnection::Send(const QByteArray &command)
{
    const QByteArray line = command.endsWith("\r\n") ? command.chopped(2) : command;
    TraceCommand(WireName, line);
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

void NntpConnection::CloseAfterQuit()
{
    Watchdog.stop();
    {
        const QSignalBlocker blocker(Link);
        Link->Socket().disconnectFromHost();
    }
    State = Phase::Closed;
    IsConnected = false;
    Replies.Clear();
    Q_EMIT Closed();
}

void NntpConnection::SocketReady()
{
    IsConnected = true;
    Ticks = 0;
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
    Fail(QString::fromLatin1(IsConnected ? ReplyTimeoutText : ConnectionTimeoutText),
         FailureKind::Timeout);
}

void NntpConnection::DataAvailable()
{
    const QByteArray bytes = Link->Socket().readAll();
    if (Settings.TimeFromFirstData && !bytes.isEmpty()) {
        // A watchdog that runs keeps its rhythm; only the count starts again.
        Ticks = 0;
        if (!Watchdog.isActive())
            Watchdog.start();
    }
    const std::optional<QByteArray> lines =
        Settings.WholeReadIsOneReply ? Replies.Append(bytes) : Replies.AppendLines(bytes);
    if (Replies.Overflowed()) {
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
    for (qsizetype at = 0; at < lines->size() && State != Phase::Closed;) {
        const qsizetype end = lines->indexOf('\n', at) + 1;
        HandleReply(lines->mid(at, end - at));
        at = end;
    }
}

void NntpConnection::HandleReply(const QByteArray &reply)
{
    if (State != Phase::Running || Job->TracesReplies())
        TraceReply(WireName, reply);
    switch (State) {
    case Phase::Closed:
        return;
    case Phase::Greeting:
        if (const std::optional<NntpFailure> failure = Opening().JudgeGreeting(reply)) {
            Fail(*failure);
            return;
        }
        State = Phase::Logon;
        Send(Logon.StartProbe());
        return;
    case Phase::Logon:
        HandleLogonStep(Logon.Handle(reply, CredentialsNow()), reply);
        return;
    case Phase::Idle:
        Fail(WithReply(UnaskedReplyText, reply), FailureKind::ProtocolDesync);
        return;
    case Phase::Running:
        if (Job->Handle(*this, reply) == NntpJob::Progress::Done && State == Phase::Running) {
            Job = nullptr;
            State = Phase::Idle;
            Q_EMIT JobDone();
        }
        return;
    case Phase::Quitting:
        if (!reply.startsWith("205")) {
            Fail(WithReply(UnaskedReplyText, reply), FailureKind::ProtocolDesync);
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
    if (const std::optional<NntpFailure> failure = Opening().JudgeLogon(step, reply)) {
        Fail(*failure);
        return;
    }
    State = Phase::Idle;
    Q_EMIT Ready();
}
