#include "DialogueTexts.h"

#include "ServerText.h"
#include "SocketErrors.h"

NntpFailure SocketFailure(QAbstractSocket::SocketError error, bool connected)
{
    if (connected && error == QAbstractSocket::RemoteHostClosedError)
        return {FailureKind::ConnectionClosed, QString::fromLatin1(ConnectionClosedText), {}, 0};
    const int number = WindowsSocketErrorNumber(error);
    return {SocketFailureKind(error, connected),
            QString::fromLatin1(SocketErrorText) + QString::number(quint16(number)),
            {},
            number};
}

NntpFailure ReplyTooLong(const ReplyGatherer &replies)
{
    return {FailureKind::BadReply,
            QString::fromLatin1(ReplyTooLongText).arg(replies.Limit()) +
                VisibleServerText(replies.Pending()),
            replies.Pending(), 0};
}

QString WithReply(const char *message, const QByteArray &reply)
{
    return QString::fromLatin1(message) + VisibleServerText(reply);
}

bool AcceptedLogonResult(const QByteArray &code)
{
    return code == "200" || code == "201" || code == "281" || code == "411";
}

bool IsDuplicateMessageIdReply(const QByteArray &reply)
{
    return reply.startsWith("441 435") || reply.toLower().contains("duplicate");
}

QString LogonStepFailure(const ProbeAndLogon::Step &step, const QByteArray &reply)
{
    switch (step.What) {
    case ProbeAndLogon::Outcome::LineBreak:
        return ProbeAndLogon::LineBreakText();
    case ProbeAndLogon::Outcome::NotChallenged:
        return WithReply(UnexpectedOrAuthText, reply);
    case ProbeAndLogon::Outcome::UserRefused:
        return WithReply(AuthenticationFailedText, reply);
    case ProbeAndLogon::Outcome::Send:
    case ProbeAndLogon::Outcome::Answered:
        break;
    }
    return {};
}

FailureKind LogonStepFailureKind(const ProbeAndLogon::Step &step)
{
    return step.What == ProbeAndLogon::Outcome::LineBreak ? FailureKind::LocalError
                                                          : FailureKind::LogonRefused;
}
