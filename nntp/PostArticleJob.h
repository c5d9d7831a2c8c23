#pragma once

#include "NntpConnection.h"

#include <QByteArray>

// One article through POST, the 340, the article and its 240 on a connection
// with NntpSettings::Streams:
//   C: POST    S: 340 Ok    (Sending)    C: (article) .    S: 240 Article received
// A server that asks for the logon only at POST gets it then, once per
// connection (NntpConnection::LogOnAgain):
//   C: POST    S: 480 Authentication required
//   C: AUTHINFO USER name ... S: 281     C: POST (once more)
//
// With the article's Message-ID, a refusal as a duplicate of it is answered
// with STAT on the same connection: "223" naming the ID means the server holds
// the article (the job is done as after a 240), "430" that it does not, and
// the article goes out once more under the same Message-ID; a second refusal
// stands.
//   C: (article)   S: 441 435 Duplicate   C: STAT <id>   S: 223 0 <id>
// With askFirst the server is asked the same way before anything is posted.
//
// The job is done only when the article was taken. A "240" is believed only
// while nothing contradicts it, which the owner keeps track of: the first
// reply to the next job's STAT or POST is asked to confirm it (Owner::ConfirmLastArticle)
// unless it cannot belong to the command sent (a 441 or 240 to POST), which
// fails the connection with FailureKind::ProtocolDesync.
class PostArticleJob final : public NntpJob
{
public:
    // What is awaited.
    enum class Step {
        Stat,    // STAT of the article's Message-ID sent, "223" or "430" awaited
        Post,    // POST sent, "340" awaited
        Article, // the article is going out or sent, "240" awaited
    };

    // Who hears of the job's progress; each call may close the connection.
    class Owner
    {
    public:
        virtual ~Owner() = default;
        // A reply to this job's first command that does not contradict the
        // last article's "240" came: it stands. False when the owner closed
        // the connection on hearing it.
        virtual bool ConfirmLastArticle() = 0;
        // The server said 340: the article's first bytes follow.
        virtual void ArticleStarts() = 0;
        // The article was refused as a duplicate of its own Message-ID; STAT
        // for it follows.
        virtual void DuplicateRefusal(const QByteArray &reply) = 0;
    };

    explicit PostArticleJob(Owner &owner) : Listener(owner) {}

    // The next article (headers, body and the terminating "."); messageId is
    // its own Message-ID, empty when the server assigns one.
    void Prepare(const QByteArray &article, const QByteArray &messageId, bool askFirst);
    Step Awaited() const { return Now; }

    void Start(NntpConnection &connection) override;
    Progress Handle(NntpConnection &connection, const QByteArray &reply) override;
    void LoggedOn(NntpConnection &connection) override;

private:
    void SendPost(NntpConnection &connection);
    Progress Taken();

    Owner &Listener;
    QByteArray Article;
    QByteArray MessageId;
    bool AskFirst = false;
    bool DuplicateAsked = false; // the article's duplicate refusal was asked about
    Step Now = Step::Post;
};
