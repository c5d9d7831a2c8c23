#include "GroupDialogue.h"

#include "DialogueTexts.h"
#include "GroupDialogueHost.h"
#include "GroupStatusLines.h"
#include "LogonAdvice.h"
#include "ListReplyJob.h"
#include "NewsgroupCache.h"
#include "ServerText.h"
#include "SocketErrors.h"

namespace {

constexpr int ReadTimerMilliseconds = 1000;

const QString UnexpectedResponse = QString::fromLatin1(UnexpectedResponseSentence);
const QString AuthenticationRequired = QStringLiteral(" Authentication required.");
const QString AuthenticationFailed = QStringLiteral(" Authentication failed.");
const QString ServerReplied = QString::fromLatin1(ServerRepliedText);
const QString GroupsReceived = QStringLiteral(" groups received.");
const QString CacheWriteFailed = QStringLiteral("Unable to write the newsgroup cache %1: %2");

// Socket error numbers after which the old list is shown again at once.
constexpr int AddressNotAvailable = 10049;
constexpr int ConnectionRefused = 10061;
// A read time-out is explained as the socket's own time-out would be.
constexpr int TimedOutNumber = 10060;

LogonCredentials CredentialsOf(const Account &account)
{
    return {account.Logon, account.Username, account.Password};
}

// Advice as the lower status line shows it: a sentence of its own.
QString AsSentence(QString advice)
{
    if (advice.isEmpty())
        return advice;
    advice[0] = advice.at(0).toUpper();
    if (!advice.endsWith(QLatin1Char('.')))
        advice += QLatin1Char('.');
    return advice;
}

QString Worded(const GroupDialogue::Rules &rules, const QString &text, const QByteArray &reply)
{
    return rules.QuotesReply ? text + ServerReplied + VisibleServerText(reply) : text;
}

// The greeting and logon as the dialogues judge them. The probe's reply is
// judged as the logon result unless it asks for the logon, so a server that
// lets the account in without one is fine here:
//   S: 200 news.example ready          C: GROUP varnox.rulez
//   S: 480 Authentication required     C: AUTHINFO USER name
//   S: 381 Enter password              C: AUTHINFO PASS secret
//   S: 281 Authentication succeeded    (the dialogue's command follows)
// Only "381" to AUTHINFO USER leads on; a logon result outside the
// dialogue's codes ends it, saying more for "480" and "482".
class GroupOpening final : public NntpOpening
{
public:
    explicit GroupOpening(const GroupDialogue::Rules &rules) : Rules(rules) {}

    std::optional<NntpFailure> JudgeGreeting(const QByteArray &reply) const override
    {
        if (reply.startsWith(Rules.GreetingPrefix))
            return std::nullopt;
        return NntpFailure{FailureKind::ServerRefused, Worded(Rules, UnexpectedResponse, reply),
                           reply};
    }

    std::optional<NntpFailure> JudgeLogon(const ProbeAndLogon::Step &step,
                                          const QByteArray &reply) const override
    {
        const QByteArray code = reply.left(3);
        QString text = Rules.Unable;
        switch (step.What) {
        case ProbeAndLogon::Outcome::LineBreak:
            return NntpFailure{FailureKind::LocalError, ProbeAndLogon::LineBreakText(), {}};
        case ProbeAndLogon::Outcome::UserRefused:
            return NntpFailure{FailureKind::LogonRefused,
                               Worded(Rules, Rules.Unable + AuthenticationFailed, reply), reply};
        case ProbeAndLogon::Outcome::Send:
        case ProbeAndLogon::Outcome::NotChallenged:
        case ProbeAndLogon::Outcome::Answered:
            break;
        }
        if (Rules.LogonCodes.contains(code))
            return std::nullopt;
        if (code == "480")
            text += AuthenticationRequired;
        else if (code == "482")
            text += AuthenticationFailed;
        return NntpFailure{FailureKind::LogonRefused, Worded(Rules, text, reply), reply};
    }

private:
    const GroupDialogue::Rules Rules;
};

} // namespace

GroupDialogue::GroupDialogue(GroupDialogueHost &host, const Rules &rules, QObject *parent)
    : QObject(parent), Host(host), DialogueRules(rules),
      Opening(std::make_shared<GroupOpening>(rules)), Connection(rules.WireName),
      ReadTimerInterval(ReadTimerMilliseconds)
{
    connect(&Connection, &NntpConnection::Connected, this, &GroupDialogue::SessionConnected);
    connect(&Connection, &NntpConnection::Ready, this, [this] { Connection.Run(*Job); });
    connect(&Connection, &NntpConnection::JobDone, this, &GroupDialogue::JobDone);
    connect(&Connection, &NntpConnection::Failed, this, &GroupDialogue::ConnectionFailed);
}

GroupDialogue::~GroupDialogue()
{
    // Going away is no end of a dialogue: nothing may run its close step now.
    Connection.disconnect(this);
    Connection.Abort();
}

GroupDialogue::State GroupDialogue::CurrentState() const
{
    switch (Connection.CurrentPhase()) {
    case NntpConnection::Phase::Greeting:
        return State::Greeting;
    case NntpConnection::Phase::Logon:
        return State::Logon;
    case NntpConnection::Phase::Idle:
        return State::CommandSent;
    case NntpConnection::Phase::Running:
        return Job->Receiving() ? State::Receiving : State::CommandSent;
    case NntpConnection::Phase::Closed:
    case NntpConnection::Phase::Quitting:
        break;
    }
    return DialogueState;
}

void GroupDialogue::Close()
{
    const bool open = SessionOpen;
    Connection.Abort();
    if (open)
        SessionClosed({});
}

void GroupDialogue::Connect(std::unique_ptr<ListReplyJob> job, QString cachePath)
{
    Q_EMIT StatusReset();
    Close();
    DialogueState = State::Greeting;
    Job = std::move(job);
    Job->SetCallbacks(
        [this](const QByteArray &reply) {
            return Worded(DialogueRules, DialogueRules.Unable, reply);
        },
        [this](qint64 lines) { Q_EMIT CountShown(QString::number(lines) + GroupsReceived); });
    CacheFile = std::move(cachePath);
    const Account account = Host.CurrentAccount();
    if (account.Server.isEmpty())
        return;
    NntpSettings settings;
    settings.Server = account.Server;
    settings.Port = account.Port;
    settings.Tls = {account.TLS, account.TLSFingerprint};
    // The account is read as each reply arrives.
    settings.CredentialsAtReply = [this] { return CredentialsOf(Host.CurrentAccount()); };
    settings.TimeoutSeconds = Host.ServerTimeoutSeconds();
    settings.WatchdogInterval = ReadTimerInterval;
    settings.Opening = Opening;
    settings.TimeFromFirstData = true;
    settings.WholeReadIsOneReply = true;
    Connection.Open(settings);
}

void GroupDialogue::SetReadTimerInterval(int milliseconds)
{
    ReadTimerInterval = milliseconds;
}

void GroupDialogue::SessionConnected()
{
    SessionOpen = true;
    Q_EMIT StatusShown(DialogueRules.Receiving);
}

// The list arrived up to its terminator; the dialogue closes the connection
// itself, without QUIT.
void GroupDialogue::JobDone()
{
    QByteArray reply = Job->TakeReply();
    Connection.Abort();
    SessionClosed(std::move(reply));
}

// Every failure says in the dialog what went wrong and, below it, what the
// user can check: the error log is not where a user looks first.
void GroupDialogue::ConnectionFailed(const NntpFailure &failure)
{
    const bool open = SessionOpen;
    switch (failure.Kind) {
    case FailureKind::Tls:
        // Like a connection failure, but with the reason and the server
        // named; the logon is never sent to a server that failed the check.
        Q_EMIT FailureShown(DialogueRules.ConnectingFailed, failure.Text);
        Host.LogError(failure.Text);
        SessionClosed({});
        return;
    case FailureKind::Timeout:
        Q_EMIT FailureShown(DialogueRules.Unable, AsSentence(SocketErrorAdvice(TimedOutNumber)));
        Host.LogError(DialogueRules.TimedOut);
        break;
    case FailureKind::ConnectionRefused:
    case FailureKind::ConnectionClosed:
    case FailureKind::SocketError:
        // The server closing the connection is no error: the close step follows.
        if (failure.SocketErrorNumber == 0)
            break;
        Q_EMIT FailureShown(DialogueRules.ConnectingFailed,
                            AsSentence(SocketErrorAdvice(failure.SocketErrorNumber)));
        if (open)
            break;
        Host.LogError(DialogueRules.SocketErrorPrefix +
                      QString::number(uint(failure.SocketErrorNumber)));
        if (failure.SocketErrorNumber == AddressNotAvailable ||
            failure.SocketErrorNumber == ConnectionRefused)
            Q_EMIT LoadCachedListRequested();
        break;
    case FailureKind::BadReply:
        // A line far beyond what any reply or list line needs: a broken or
        // hostile server, whose bytes are not gathered further.
        Q_EMIT FailureShown(DialogueRules.Unable, ServerReplied.trimmed() + QLatin1Char(' ') +
                                                      VisibleServerText(failure.Reply));
        Host.LogError(Worded(DialogueRules, UnexpectedResponse, failure.Reply));
        break;
    case FailureKind::LogonRefused: {
        const QString advice = LogonAdvice(failure.Reply.left(3), Host.CurrentAccount().Logon);
        Q_EMIT FailureShown(DialogueRules.Unable,
                            advice.isEmpty() ? failure.Text.trimmed() : advice);
        Host.LogError(failure.Text);
        break;
    }
    case FailureKind::None:
    case FailureKind::ServerRefused:
    case FailureKind::PostingRefused:
    case FailureKind::CommandRefused:
    case FailureKind::ArticleRefused:
    case FailureKind::DuplicateMessageId:
    case FailureKind::ProtocolDesync:
    case FailureKind::FileChanged:
    case FailureKind::LocalError:
        Q_EMIT FailureShown(DialogueRules.Unable, failure.Text.trimmed());
        Host.LogError(failure.Text);
        break;
    }
    DialogueState = State::Finished;
    if (open)
        SessionClosed({});
}

void GroupDialogue::SessionClosed(QByteArray reply)
{
    SessionOpen = false;
    DialogueState = State::Finished;
    Q_EMIT StatusCleared();
    if (!reply.isEmpty())
        StripReplyFrame(reply);
    Closed(std::move(reply));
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
