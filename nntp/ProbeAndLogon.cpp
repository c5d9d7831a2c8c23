#include "ProbeAndLogon.h"

#include <algorithm>

namespace {

// A group that is not expected to exist: without a logon the answer is 411
// (or 211 should it exist); a server that wants a logon answers 480.
const QByteArray ProbeCommand = QByteArrayLiteral("GROUP varnox.rulez");

bool HoldsLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

} // namespace

quint16 NntpPort(int port)
{
    return quint16(std::clamp(port, 0, 65535));
}

QString ProbeAndLogon::LineBreakText()
{
    return QStringLiteral(
        "The account's user name or password holds a line break; it was not sent.");
}

QByteArray ProbeAndLogon::StartProbe()
{
    Awaited = Awaiting::ProbeReply;
    return ProbeCommand;
}

ProbeAndLogon::Step ProbeAndLogon::StartLogon(const LogonCredentials &credentials)
{
    // Both are checked before the first is sent, so that a refusal leaves no
    // half logon behind.
    if (HoldsLineBreak(credentials.Username) || HoldsLineBreak(credentials.Password)) {
        Awaited = Awaiting::Nothing;
        return {Outcome::LineBreak, {}};
    }
    Awaited = Awaiting::UserReply;
    return {Outcome::Send, "AUTHINFO USER " + credentials.Username.toUtf8()};
}

ProbeAndLogon::Step ProbeAndLogon::Handle(const QByteArray &reply,
                                          const LogonCredentials &credentials)
{
    const QByteArray code = reply.left(3);
    const Awaiting awaited = Awaited;
    Awaited = Awaiting::Nothing;
    switch (awaited) {
    case Awaiting::ProbeReply:
        if (!credentials.Logon)
            return {Outcome::Answered, {}};
        if (code != "480")
            return {Outcome::NotChallenged, {}};
        return StartLogon(credentials);
    case Awaiting::UserReply:
        if (code == "281")
            return {Outcome::Answered, {}};
        if (code != "381")
            return {Outcome::UserRefused, {}};
        if (HoldsLineBreak(credentials.Password))
            return {Outcome::LineBreak, {}};
        Awaited = Awaiting::PassReply;
        return {Outcome::Send, "AUTHINFO PASS " + credentials.Password.toUtf8()};
    case Awaiting::PassReply:
    case Awaiting::Nothing:
        break;
    }
    return {Outcome::Answered, {}};
}
