#include "GroupDialogue.h"

#include "GroupDialogueHost.h"
#include "GroupStatusLines.h"
#include "NewsgroupCache.h"
#include "NntpWireLog.h"
#include "ServerText.h"
#include "SocketErrors.h"

namespace {

constexpr int ReadTimerMilliseconds = 1000;

const QString UnexpectedResponse = QStringLiteral("Unexpected server response.");
const QString AuthenticationRequired = QStringLiteral(" Authentication required.");
const QString AuthenticationFailed = QStringLiteral(" Authentication failed.");
const QString ServerReplied = QStringLiteral(" Server replied: ");
const QString GroupsReceived = QStringLiteral(" groups received.");
const QString CacheWriteFailed = QStringLiteral("Unable to write the newsgroup cache %1: %2");

// Socket error numbers after which the old list is shown again at once.
constexpr int AddressNotAvailable = 10049;
constexpr int ConnectionRefused = 10061;

LogonCredentials CredentialsOf(const Account &account)
{
    return {account.Logon, account.Username, account.Password};
}

} // namespace

void SendCommand(QAbstractSocket &socket, QByteArray text)
{
    if (text.endsWith("\r\n"))
        text.chop(2);
    socket.write(text + "\r\n");
}

GroupDialogue::GroupDialogue(GroupDialogueHost &host, Rules rules, QObject *parent)
    : QObject(parent), Host(host), DialogueRules(std::move(rules))
{
    ReadTimer.setInterval(ReadTimerMilliseconds);
    connect(&Link, &NntpSocket::Ready, this, &GroupDialogue::SessionConnected);
    connect(&Link, &NntpSocket::ReadyRead, this, &GroupDialogue::DataAvailable);
    connect(&Link, &NntpSocket::ErrorOccurred, this, &GroupDialogue::SocketError);
    connect(&Link, &NntpSocket::Disconnected, this, &GroupDialogue::SessionClosed);
    connect(&Link, &NntpSocket::TlsFailed, this, &GroupDialogue::TlsFailed);
    connect(&ReadTimer, &QTimer::timeout, this, &GroupDialogue::ReadTimerTimer);
}

GroupDialogue::~GroupDialogue()
{
    // Going away is no end of a dialogue: nothing may run its close step now.
    Link.disconnect(this);
    Socket().abort();
}

void GroupDialogue::Close()
{
    Connecting = false;
    Socket().abort();
}

void GroupDialogue::Connect(QByteArray command, QString cachePath)
{
    Q_EMIT StatusReset();
    Close();
    DialogueState = State::Greeting;
    Command = std::move(command);
    CacheFile = std::move(cachePath);
    Completed = false;
    ReplyBuffer.Clear();
    const Account account = Host.CurrentAccount();
    if (account.Server.isEmpty())
        return;
    Connecting = true;
    Link.Open(account.Server, account.Port, {account.TLS, account.TLSFingerprint});
}

void GroupDialogue::SetReadTimerInterval(int milliseconds)
{
    ReadTimer.setInterval(milliseconds);
}

void GroupDialogue::Send(const QByteArray &command)
{
    TraceCommand(DialogueRules.WireName, command);
    SendCommand(Socket(), command);
}

void GroupDialogue::SessionConnected()
{
    Connecting = false;
    ReplyText.clear();
    LineBreaks = 0;
    LastByteWasCr = false;
    Q_EMIT StatusShown(DialogueRules.Receiving);
}

void GroupDialogue::SocketError(QAbstractSocket::SocketError error)
{
    // The server closing the connection is no error: the close step follows.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    const bool connecting = Connecting;
    Connecting = false;
    ReadTimer.stop();
    Ticks = 0;
    Completed = false;
    Q_EMIT FailureShown(DialogueRules.ConnectingFailed);
    if (!connecting)
        return;
    const int number = WindowsSocketErrorNumber(error);
    Host.LogError(DialogueRules.SocketErrorPrefix + QString::number(uint(number)));
    if (number == AddressNotAvailable || number == ConnectionRefused)
        Q_EMIT LoadCachedListRequested();
}

// Like a connection failure, but with the reason and the server named; the
// logon is never sent to a server that failed the check.
void GroupDialogue::TlsFailed(const QString &text)
{
    Connecting = false;
    ReadTimer.stop();
    Ticks = 0;
    Completed = false;
    DialogueState = State::Finished;
    Q_EMIT FailureShown(DialogueRules.ConnectingFailed);
    Host.LogError(text);
    Socket().abort();
    Q_EMIT StatusCleared();
    Closed(QByteArray());
}

void GroupDialogue::DataAvailable()
{
    Ticks = 0;
    if (!ReadTimer.isActive())
        ReadTimer.start();
    const std::optional<QByteArray> reply = ReplyBuffer.Append(Socket().readAll());
    if (ReplyBuffer.Overflowed()) {
        // A line far beyond what any reply or list line needs: a broken or
        // hostile server, whose bytes are not gathered further.
        if (DialogueState != State::Finished)
            Fail(UnexpectedResponse, ReplyBuffer.Pending());
        ReplyBuffer.Clear();
        return;
    }
    if (reply)
        HandleReply(*reply);
}

// One reply is all that arrived up to a LF. A list download with a logon:
//   S: 200 news.example ready          C: GROUP varnox.rulez
//   S: 480 Authentication required     C: AUTHINFO USER name
//   S: 381 Enter password              C: AUTHINFO PASS secret
//   S: 281 Authentication succeeded    C: LIST
//   S: 215 Newsgroups follow
//   S: alt.test 0000000003 0000000001 y
//   S: .                               (the client closes)
// The update sends "NEWGROUPS 090115 134502" instead of LIST and wants 231.
void GroupDialogue::HandleReply(const QByteArray &reply)
{
    if (DialogueState != State::Receiving)
        TraceReply(DialogueRules.WireName, reply);
    const QByteArray code = reply.left(3);
    switch (DialogueState) {
    case State::Greeting:
        if (!reply.startsWith(DialogueRules.GreetingPrefix)) {
            Fail(UnexpectedResponse, reply);
            return;
        }
        Send(Logon.StartProbe());
        DialogueState = State::Logon;
        return;
    case State::Logon: {
        const ProbeAndLogon::Step step = Logon.Handle(reply, CredentialsOf(Host.CurrentAccount()));
        switch (step.What) {
        case ProbeAndLogon::Outcome::Send:
            Send(step.Command);
            return;
        case ProbeAndLogon::Outcome::LineBreak:
            Host.LogError(ProbeAndLogon::LineBreakText());
            DialogueState = State::Finished;
            Close();
            return;
        case ProbeAndLogon::Outcome::UserRefused:
            Fail(DialogueRules.Unable + AuthenticationFailed, reply);
            return;
        case ProbeAndLogon::Outcome::NotChallenged:
            // A server that lets the account in without a logon is fine here.
        case ProbeAndLogon::Outcome::Answered:
            HandleLogonResult(reply);
            return;
        }
        return;
    }
    case State::CommandSent:
        if (code != DialogueRules.CommandCode) {
            Fail(DialogueRules.Unable, reply);
            return;
        }
        DialogueState = State::Receiving;
        AppendToReply(reply);
        return;
    case State::Receiving:
        AppendToReply(reply);
        return;
    case State::Finished:
        return;
    }
}

void GroupDialogue::HandleLogonResult(const QByteArray &reply)
{
    const QByteArray code = reply.left(3);
    if (DialogueRules.LogonCodes.contains(code)) {
        Send(Command);
        DialogueState = State::CommandSent;
        return;
    }
    QString text = DialogueRules.Unable;
    if (code == "480")
        text += AuthenticationRequired;
    else if (code == "482")
        text += AuthenticationFailed;
    Fail(text, reply);
}

void GroupDialogue::Fail(const QString &text, const QByteArray &reply)
{
    Host.LogError(DialogueRules.QuotesReply ? text + ServerReplied + VisibleServerText(reply)
                                            : text);
    DialogueState = State::Finished;
    Close();
}

void GroupDialogue::AppendToReply(const QByteArray &bytes)
{
    // Only the new bytes and the four before them can complete a terminator.
    const qint64 searchFrom = std::max<qint64>(0, ReplyText.size() - 4);
    ReplyText.append(bytes);
    for (const char byte : bytes) {
        if (byte == '\r' || (byte == '\n' && !LastByteWasCr))
            ++LineBreaks;
        LastByteWasCr = byte == '\r';
    }
    const qint64 terminatorAt = ReplyText.indexOf("\r\n.\r\n", searchFrom);
    Completed = terminatorAt >= 0;
    ShowReceivedCount(terminatorAt);
    if (!Completed)
        return;
    DialogueState = State::Finished;
    Close();
}

// The lines received, as the user would count them: the status line "215 ..."
// and the terminator "." are left out, a line not yet complete counts.
void GroupDialogue::ShowReceivedCount(qint64 terminatorAt)
{
    const bool endsWithBreak = ReplyText.endsWith('\r') || ReplyText.endsWith('\n');
    qint64 lines = LineBreaks + (endsWithBreak ? 0 : 1);
    if (terminatorAt >= 0) {
        // Cutting out "\r\n.\r\n" takes its two line breaks and joins what
        // stood on either side into one line.
        const QByteArrayView before = QByteArrayView(ReplyText).first(terminatorAt);
        const bool nothingAfter = terminatorAt + 5 == ReplyText.size();
        const bool beforeOpen =
            !before.isEmpty() && !before.endsWith('\r') && !before.endsWith('\n');
        lines -= (nothingAfter && beforeOpen) ? 1 : 2;
    }
    if (ReplyText.startsWith("215 "))
        --lines;
    Q_EMIT CountShown(QString::number(std::max<qint64>(0, lines)) + GroupsReceived);
}

void GroupDialogue::ReadTimerTimer()
{
    if (++Ticks <= Host.ServerTimeoutSeconds())
        return;
    ReadTimer.stop();
    Ticks = 0;
    ReplyText.clear();
    Completed = false;
    Host.LogError(DialogueRules.TimedOut);
    if (Connected())
        Close();
}

void GroupDialogue::SessionClosed()
{
    DialogueState = State::Finished;
    ReadTimer.stop();
    Ticks = 0;
    Q_EMIT StatusCleared();
    QByteArray groupLines;
    if (Completed && !ReplyText.isEmpty()) {
        groupLines.swap(ReplyText);
        StripReplyFrame(groupLines);
    }
    Closed(std::move(groupLines));
}

bool GroupDialogue::WriteGroups(const GroupNameSet &set, qint64 *written)
{
    QString error;
    const std::optional<qint64> count = WriteCache(set, CacheFile, &error);
    if (!count) {
        Host.LogError(CacheWriteFailed.arg(CacheFile, error));
        return false;
    }
    *written = *count;
    return true;
}

void ConnectStatusLines(GroupDialogue &dialogue, GroupStatusLines &lines)
{
    QObject::connect(&dialogue, &GroupDialogue::StatusReset, &lines, &GroupStatusLines::Reset);
    QObject::connect(&dialogue, &GroupDialogue::StatusShown, &lines, &GroupStatusLines::Show);
    QObject::connect(&dialogue, &GroupDialogue::FailureShown, &lines,
                     &GroupStatusLines::ShowFailure);
    QObject::connect(&dialogue, &GroupDialogue::StatusCleared, &lines,
                     &GroupStatusLines::ClearUnlessFailure);
    QObject::connect(&dialogue, &GroupDialogue::CountShown, &lines, &GroupStatusLines::ShowCount);
}
