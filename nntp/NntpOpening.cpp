#include "NntpOpening.h"

#include "DialogueTexts.h"

std::optional<NntpFailure> NntpOpening::JudgeGreeting(const QByteArray &reply) const
{
    if (reply.startsWith('2'))
        return std::nullopt;
    // 400 and 502 at the greeting turn the connection away as a whole.
    const bool refused = reply.startsWith('4') || reply.startsWith('5');
    return NntpFailure{refused ? FailureKind::ServerRefused : FailureKind::BadReply,
                       WithReply(UnexpectedResponseText, reply), reply};
}

std::optional<NntpFailure> NntpOpening::JudgeLogon(const ProbeAndLogon::Step &step,
                                                   const QByteArray &reply) const
{
    if (const QString failure = LogonStepFailure(step, reply); !failure.isEmpty())
        return NntpFailure{LogonStepFailureKind(step), failure, reply};
    if (!AcceptedLogonResult(reply.left(3)))
        return NntpFailure{FailureKind::LogonRefused, WithReply(UnexpectedOrAuthText, reply),
                           reply};
    return std::nullopt;
}
