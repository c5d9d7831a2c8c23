#include "PostArticleJob.h"

#include "DialogueTexts.h"
#include "StatJob.h"

namespace {

// Failure texts, each quoted by the error log exactly as written here.
const char PostingNotAllowedText[] = "Server not allowing to post. Server replied: ";
const char StatAnswerText[] = "Unexpected server response to STAT. Server replied: ";

// The replies an article gets (RFC 3977 POST and IHAVE, both stages): none of
// them can answer a command, so one that arrives as an answer belongs to an
// article before it.
bool ArticleReply(const QByteArray &code)
{
    return code.startsWith('2') || code == "441" || code == "435" || code == "436" || code == "437";
}

} // namespace

void PostArticleJob::Prepare(const QByteArray &article, const QByteArray &messageId, bool askFirst)
{
    Article = article;
    MessageId = messageId;
    AskFirst = askFirst && !messageId.isEmpty();
    DuplicateAsked = false;
    Now = AskFirst ? Step::Stat : Step::Post;
}

void PostArticleJob::Start(NntpConnection &connection)
{
    if (AskFirst) {
        Now = Step::Stat;
        connection.Send("STAT " + MessageId);
        return;
    }
    SendPost(connection);
}

void PostArticleJob::SendPost(NntpConnection &connection)
{
    Now = Step::Post;
    connection.Send("POST");
}

NntpJob::Progress PostArticleJob::Taken()
{
    Article = QByteArray();
    return Progress::Done;
}

void PostArticleJob::LoggedOn(NntpConnection &connection)
{
    SendPost(connection);
}

// One reply a call, in the order they came:
//   Stat      "223 0 <id>" (held: done) or "430" (POST follows)
//   Post      "340" (the article follows), "480" (logon, POST again)
//   Article   "240" (done), a duplicate refusal (STAT follows)
NntpJob::Progress PostArticleJob::Handle(NntpConnection &connection, const QByteArray &reply)
{
    const QByteArray code = reply.left(3);
    const QByteArray &shown = connection.Quoted(reply);
    switch (Now) {
    case Step::Stat:
        if (NamesArticle(reply, MessageId))
            return Listener.ConfirmLastArticle() ? Taken() : Progress::More;
        if (ArticleReply(code) && code != "223") {
            connection.Fail(WithReply(DesyncText, shown), FailureKind::ProtocolDesync);
            return Progress::More;
        }
        if (code == "223") {
            connection.Fail(WithReply(StatAnswerText, shown), FailureKind::ProtocolDesync);
            return Progress::More;
        }
        if (!Listener.ConfirmLastArticle())
            return Progress::More;
        // "430": not there. Whatever else a server says to STAT (a logon it
        // wants for reading, say) tells nothing; the article goes out, and a
        // server that holds it refuses it as a duplicate.
        SendPost(connection);
        return Progress::More;
    case Step::Post:
        if (ArticleReply(code)) {
            connection.Fail(WithReply(DesyncText, shown), FailureKind::ProtocolDesync);
            return Progress::More;
        }
        if (!Listener.ConfirmLastArticle())
            return Progress::More;
        if (code == "480" && connection.LogOnAgain())
            return Progress::More;
        if (code != "340") {
            connection.Fail(WithReply(PostingNotAllowedText, shown), FailureKind::PostingRefused,
                            reply);
            return Progress::More;
        }
        Now = Step::Article;
        Listener.ArticleStarts();
        if (!connection.Runs(*this) || Now != Step::Article)
            return Progress::More; // the owner closed the connection
        connection.SendArticle(Article);
        return Progress::More;
    case Step::Article:
        // Answered: every byte of the article has left this machine.
        connection.ArticleAnswered();
        if (!connection.Runs(*this))
            return Progress::More; // the owner closed the connection
        if (code == "240")
            return Taken();
        if (IsDuplicateMessageIdReply(reply)) {
            if (!MessageId.isEmpty() && !DuplicateAsked) {
                DuplicateAsked = true;
                Now = Step::Stat;
                Listener.DuplicateRefusal(reply);
                if (connection.Runs(*this) && Now == Step::Stat)
                    connection.Send("STAT " + MessageId);
                return Progress::More;
            }
            connection.Fail(WithReply(PostNotAcceptedText, shown), FailureKind::DuplicateMessageId,
                            reply);
            return Progress::More;
        }
        connection.Fail(WithReply(PostNotAcceptedText, shown), FailureKind::ArticleRefused, reply);
        return Progress::More;
    }
    return Progress::More;
}
