#pragma once

#include <QByteArray>
#include <QString>

// The user name and password of a logon, and whether the account wants one,
// as they stand when a reply arrives.
struct LogonCredentials
{
    bool Logon = false;
    QString Username;
    QString Password;
};

// The account's port as a socket takes it: out-of-range numbers are brought
// to the nearest of 0..65535 rather than wrapped round.
quint16 NntpPort(int port);

// The probe and the logon that every connection runs after the greeting, in
// one place so that the posting engine and the newsgroup dialogues send the
// same bytes. Which replies are then good enough, and what a failure is
// called, stays with the caller:
//   S: 200 news.example ready          C: GROUP varnox.rulez
//   S: 480 Authentication required     C: AUTHINFO USER name
//   S: 381 Enter password              C: AUTHINFO PASS secret
//   S: 281 Authentication accepted     (Answered: the caller's command follows)
// Without a logon the probe's own reply (411 or 211 normally) is Answered. A
// server that needs no password may answer AUTHINFO USER with 281 at once
// (RFC 4643); that is Answered too. Credentials go out as UTF-8, and a user
// name or password holding CR or LF is never sent: it could smuggle a second
// command onto the connection.
class ProbeAndLogon final
{
public:
    enum class Outcome {
        Send,          // send Command, then hand the next reply to Handle
        Answered,      // the reply ends the step; the caller judges its code
        NotChallenged, // a logon was wanted, but the probe's reply was not 480
        UserRefused,   // AUTHINFO USER was answered with neither 381 nor 281
        LineBreak,     // the user name or password holds CR or LF; nothing was sent
    };
    struct Step
    {
        Outcome What = Outcome::Answered;
        QByteArray Command; // for Send: one command line, without CR LF
    };

    // The failure text for LineBreak, the same for every conversation.
    static QString LineBreakText();

    // The probe command to send after the greeting.
    QByteArray StartProbe();
    // Logs on at once, without the probe: for a server that asks only when a
    // command needs it (480 to POST).
    Step StartLogon(const LogonCredentials &credentials);
    // The next reply of the step (its first line decides).
    Step Handle(const QByteArray &reply, const LogonCredentials &credentials);

    bool Running() const { return Awaited != Awaiting::Nothing; }

private:
    enum class Awaiting { Nothing, ProbeReply, UserReply, PassReply };

    Awaiting Awaited = Awaiting::Nothing;
};
