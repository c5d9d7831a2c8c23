#include "PostingSession.h"

#include "NntpSocket.h"
#include "NntpWireLog.h"
#include "ServerText.h"
#include "SocketErrors.h"

#include <QTcpSocket>

namespace {

// The texts of the single-connection dialogue, so a log reads the same
// whatever the number of connections.
const char UnexpectedResponseText[] = "Unexpected server response. Server replied: ";
const char UnexpectedOrAuthText[] =
    "Unexpected server response or unable to authenticate. Server replied: ";
const char AuthenticationFailedText[] = "Authentication failed. Server replied: ";
const char PostingNotAllowedText[] = "Server not allowing to post. Server replied: ";
const char PostNotAcceptedText[] = "Post not accepted. Server replied: ";
const char ConnectionTimeoutText[] = "Timeout waiting connection.";
const char SocketErrorText[] = "Socket error #";
const char PostingTimeoutText[] = "Timeout posting.";
const char ConnectionClosedText[] = "Connection closed by server.";
const char ReplyTimeoutText[] = "Timeout waiting for server response.";
const char ReplyTooLongText[] = "Server reply line too long (more than %1 bytes without a line "
                                "end). Server replied: ";
const char EarlyReplyText[] =
    "Server replied before the article was sent in full. Server replied: ";

const char WireName[] = "post";

// Pieces handed to the socket; at most WriteAhead bytes wait in its buffer, so
// an article is never copied whole into it.
constexpr qint64 SendChunkSize = 4096;
constexpr qint64 WriteAhead = 256 * 1024;
constexpr int QuitWaitTicks = 3;

QString WithReply(const char *message, const QByteArray &reply)
{
    return QString::fromLatin1(message) + VisibleServerText(reply);
}

bool AcceptedLogonResult(const QByteArray &code)
{
    return code == "200" || code == "201" || code == "281" || code == "411";
}

} // namespace

PostingSession::PostingSession(QObject *parent) : QObject(parent), Link(new NntpSocket(this))
{
    connect(Link, &NntpSocket::Ready, this, &PostingSession::Connected);
    connect(Link, &NntpSocket::ReadyRead, this, &PostingSession::DataAvailable);
    connect(Link, &NntpSocket::BytesWritten, this, &PostingSession::DataSent);
    connect(Link, &NntpSocket::ErrorOccurred, this, &PostingSession::SocketError);
    connect(Link, &NntpSocket::Disconnected, this, &PostingSession::Disconnected);
    connect(Link, &NntpSocket::TlsFailed, this, [this](const QString &text) { Fail(text); });
    connect(&Watchdog, &QTimer::timeout, this, &PostingSession::Tick);
}

PostingSession::~PostingSession()
{
    Link->disconnect(this);
    Link->Socket().abort();
}

void PostingSession::Open(const SessionSettings &settings)
{
    Abort();
    Settings = settings;
    Session = ConnectionState::Greeting;
    Relogging = false;
    RelogonTried = false;
    Ticks = 0;
    Watchdog.start(Settings.WatchdogInterval);
    Link->Open(Settings.Server, Settings.Port, Settings.Tls);
}

void PostingSession::Post(const QByteArray &article)
{
    if (Session != ConnectionState::Idle)
        return;
    Article = article;
    ArticleOffset = 0;
    ArticleWritten = 0;
    Session = ConnectionState::PostReply;
    SendCommand("POST");
}

void PostingSession::Quit()
{
    if (Session == ConnectionState::Idle) {
        Session = ConnectionState::Closing;
        Ticks = 0;
        SendCommand("QUIT");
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
    {
        const QSignalBlocker blocker(Link);
        Link->Socket().abort();
    }
    Session = ConnectionState::Closed;
    IsConnected = false;
    Replies.Clear();
    Article = QByteArray();
    ArticleOffset = 0;
    ArticleWritten = 0;
}

void PostingSession::Fail(const QString &message, bool refusedAtGreeting)
{
    Close();
    Q_EMIT Failed(message, refusedAtGreeting);
}

void PostingSession::Connected()
{
    IsConnected = true;
    Ticks = 0;
    Link->Socket().setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void PostingSession::SendCommand(const QByteArray &command)
{
    TraceCommand(WireName, command);
    Link->Socket().write(command + "\r\n");
}

// Keeps the socket's buffer topped up from the article, one chunk at a time,
// so that progress follows what the system took rather than what was queued.
void PostingSession::FillSocket()
{
    QTcpSocket &socket = Link->Socket();
    while (ArticleOffset < Article.size() && socket.bytesToWrite() < WriteAhead) {
        const qint64 length = qMin(SendChunkSize, Article.size() - ArticleOffset);
        const qint64 taken = socket.write(Article.constData() + ArticleOffset, length);
        if (taken <= 0)
            return;
        ArticleOffset += taken;
    }
}

void PostingSession::DataSent(qint64 count)
{
    Ticks = 0;
    if (Session != ConnectionState::ArticleSent)
        return;
    // The command bytes before the article are not the article's; what is
    // written now beyond what was queued of it can only be the article's.
    const qint64 articleBytes = qMin(count, Article.size() - ArticleWritten);
    if (articleBytes > 0) {
        ArticleWritten += articleBytes;
        Q_EMIT BytesSent(articleBytes);
    }
    FillSocket();
}

void PostingSession::SocketError(QAbstractSocket::SocketError error)
{
    if (Session == ConnectionState::Closing) {
        Close();
        Q_EMIT Closed();
        return;
    }
    if (IsConnected && error == QAbstractSocket::RemoteHostClosedError)
        Fail(QString::fromLatin1(ConnectionClosedText));
    else
        Fail(QString::fromLatin1(SocketErrorText) +
             QString::number(quint16(WindowsSocketErrorNumber(error))));
}

void PostingSession::Disconnected()
{
    if (Session == ConnectionState::Closing) {
        Close();
        Q_EMIT Closed();
        return;
    }
    if (Session != ConnectionState::Closed)
        Fail(QString::fromLatin1(ConnectionClosedText));
}

void PostingSession::Tick()
{
    if (Session == ConnectionState::Closing) {
        if (++Ticks >= QuitWaitTicks) {
            Close();
            Q_EMIT Closed();
        }
        return;
    }
    if (Session == ConnectionState::Idle || Session == ConnectionState::Closed)
        return;
    ++Ticks;
    if (Ticks <= Settings.TimeoutSeconds)
        return;
    if (!IsConnected)
        Fail(QString::fromLatin1(ConnectionTimeoutText));
    else if (Session == ConnectionState::ArticleSent && ArticleWritten < Article.size())
        Fail(QString::fromLatin1(PostingTimeoutText));
    else
        Fail(QString::fromLatin1(ReplyTimeoutText));
}

void PostingSession::DataAvailable()
{
    const QByteArray bytes = Link->Socket().readAll();
    if (Session == ConnectionState::Closed)
        return;
    const std::optional<QByteArray> reply = Replies.Append(bytes);
    if (Replies.Overflowed()) {
        Fail(QString::fromLatin1(ReplyTooLongText).arg(Replies.Limit()) +
             VisibleServerText(Replies.Pending()));
        return;
    }
    if (!reply)
        return;
    Ticks = 0;
    HandleReply(*reply);
}

void PostingSession::HandleReply(const QByteArray &reply)
{
    TraceReply(WireName, reply);
    const QByteArray code = reply.left(3);
    switch (Session) {
    case ConnectionState::Closed:
    case ConnectionState::Idle:
        return; // nothing was asked
    case ConnectionState::Greeting:
        if (!reply.startsWith('2')) {
            // 400 and 502 at the greeting turn the connection away as a whole.
            Fail(WithReply(UnexpectedResponseText, reply),
                 reply.startsWith('4') || reply.startsWith('5'));
            return;
        }
        Session = ConnectionState::Logon;
        SendCommand(Logon.StartProbe());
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
        TraceArticle(WireName, Article.size());
        FillSocket();
        return;
    case ConnectionState::ArticleSent:
        // A reply before the article is through cannot be its acceptance.
        if (ArticleWritten < Article.size() || Link->Socket().bytesToWrite() > 0) {
            Fail(WithReply(EarlyReplyText, reply));
            return;
        }
        if (code != "240") {
            Fail(WithReply(PostNotAcceptedText, reply));
            return;
        }
        Article = QByteArray();
        Session = ConnectionState::Idle;
        Q_EMIT Accepted();
        return;
    case ConnectionState::Closing:
        Close();
        Q_EMIT Closed();
        return;
    }
}

void PostingSession::HandleLogonStep(const ProbeAndLogon::Step &step, const QByteArray &reply)
{
    switch (step.What) {
    case ProbeAndLogon::Outcome::Send:
        SendCommand(step.Command);
        return;
    case ProbeAndLogon::Outcome::LineBreak:
        Fail(ProbeAndLogon::LineBreakText());
        return;
    case ProbeAndLogon::Outcome::NotChallenged:
        Fail(WithReply(UnexpectedOrAuthText, reply));
        return;
    case ProbeAndLogon::Outcome::UserRefused:
        Fail(WithReply(AuthenticationFailedText, reply));
        return;
    case ProbeAndLogon::Outcome::Answered:
        break;
    }
    const QByteArray code = reply.left(3);
    if (Relogging) {
        if (code != "281") {
            Fail(WithReply(AuthenticationFailedText, reply));
            return;
        }
        Relogging = false;
        Session = ConnectionState::PostReply;
        SendCommand("POST");
        return;
    }
    if (!AcceptedLogonResult(code)) {
        Fail(WithReply(UnexpectedOrAuthText, reply));
        return;
    }
    Session = ConnectionState::Idle;
    Q_EMIT Ready();
}
