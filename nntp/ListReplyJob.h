#pragma once

#include "NntpConnection.h"

#include <QByteArray>
#include <QString>

#include <functional>

// A command answered by a status line and a list that ends with a line ".":
//   C: LIST                      C: NEWGROUPS 090115 134502
//   S: 215 Newsgroups follow     S: 231 New newsgroups follow
//   S: alt.test 3 1 y            S: alt.new 1 1 y
//   S: .                         S: .
// The reply is kept whole, status line to terminator, as it arrived: the
// caller reads its lines once the job is done. A first reply with another
// code fails the connection with FailureKind::CommandRefused, worded by the
// caller.
class ListReplyJob : public NntpJob
{
public:
    // The failure text for a refusal, given the reply.
    using Refusal = std::function<QString(const QByteArray &reply)>;
    // Called each time the reply grew, with the lines received so far as a
    // user counts them: the status line "215 ..." and the terminator "." are
    // left out, a line not yet complete counts.
    using Received = std::function<void(qint64 lines)>;

    void SetCallbacks(Refusal refusal, Received received);

    void Start(NntpConnection &connection) override;
    Progress Handle(NntpConnection &connection, const QByteArray &reply) override;
    // The list is not traced line by line.
    bool TracesReplies() const override { return !Receiving(); }

    // The status line came and the list is arriving.
    bool Receiving() const { return !Text.isEmpty(); }
    // The reply up to its terminator, once the job is done; the job keeps
    // nothing of it.
    QByteArray TakeReply();

protected:
    ListReplyJob(QByteArray command, QByteArray code);

private:
    void Append(const QByteArray &bytes);

    QByteArray Command;
    QByteArray Code;
    Refusal OnRefusal;
    Received OnReceived;
    QByteArray Text;
    bool Complete = false;
    // Line breaks in Text (CR LF, CR or LF count one each), kept as the
    // reply grows so that counting never reads the whole text again.
    qint64 LineBreaks = 0;
    bool LastByteWasCr = false;
};
