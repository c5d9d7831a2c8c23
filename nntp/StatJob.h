#pragma once

#include "NntpConnection.h"

#include <QByteArray>
#include <QList>

#include <functional>

// STAT for a list of Message-IDs, several questions ahead of their answers so
// that a far server answers thousands in a few round trips:
//   C: STAT <a@x>   C: STAT <b@x>
//   S: 223 0 <a@x>  S: 430 No such article
// The answers come in the order of the questions, and a 223 names the article
// it is about (RFC 3977), so an answer that does not belong to its question is
// seen at once instead of shifting every later one: a 223 for another
// article, a code STAT cannot get, or (a 430 names no article) a line too
// many, which leaves the last answer for the "205" to QUIT, all fail the
// connection.
class StatJob final : public NntpJob
{
public:
    // Called with the index into the list and whether the server holds it;
    // returns false to stop (the job then fails nothing; the caller closes).
    using Answer = std::function<bool(qsizetype index, bool held)>;

    StatJob(QList<QByteArray> messageIds, Answer answer);

    void Start(NntpConnection &connection) override;
    Progress Handle(NntpConnection &connection, const QByteArray &reply) override;

    // Questions sent ahead of their answers.
    static constexpr qsizetype Window = 32;

private:
    bool SendMore(NntpConnection &connection);

    QList<QByteArray> Ids;
    Answer OnAnswer;
    qsizetype NextToAsk = 0;
    qsizetype Answered = 0;
};

// reply is "223 n <id>" for messageId (RFC 3977): the server holds the article
// that was asked for, and not another one.
bool NamesArticle(const QByteArray &reply, const QByteArray &messageId);
