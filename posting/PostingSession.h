#pragma once

#include "Account.h"
#include "NntpConnection.h"
#include "NntpFailure.h"
#include "PostArticleJob.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Where one connection of a batch stands, named for what is awaited.
enum class ConnectionState {
    Closed,
    Greeting,
    Logon,
    Idle,        // logged on, no article: Post may be called
    StatReply,   // STAT of the article's Message-ID sent, "223" or "430" awaited
    PostReply,   // POST sent, "340" awaited
    ArticleSent, // the article is going out or sent, "240" awaited
    Closing,     // QUIT sent
};

// How a session's connection is made and how long it waits (without a reply
// or a byte taken by the socket).
using SessionSettings = NntpSettings;

// How a session reaches account's server and how long it waits there.
SessionSettings SessionSettingsFor(const Account &account, int timeoutSeconds,
                                   int watchdogInterval);

// One connection's dialogue (an NntpConnection that streams): the greeting,
// the probe and logon, then one article at a time (PostArticleJob):
//   S: 200 news.example.org ready        C: GROUP varnox.rulez
//   S: 411 No such group                 (Ready)
//   C: POST    S: 340 Ok   (Sending)   C: (article) .    S: 240 Article received  (Accepted)
//   C: QUIT    S: 205 bye                (Closed)
//
// The session knows nothing of files or the queue: its owner hands it a whole
// article and learns through Accepted or Failed whether the server took it. A
// failure closes the connection at once; the owner decides whether to open it
// again.
//
// A "240" is believed only while nothing contradicts it: a server that lost
// its place in the dialogue answers one command with the reply to another
//   C: POST   S: 340   C: (article)   S: 240 (too early)   S: 441 (the real answer)
// so after Accepted the session waits for the next reply: the answer to the
// next POST or STAT, or to QUIT, confirms the article (Confirmed); a reply that
// cannot belong to the command just sent (a 441 or 240 to POST, anything while
// nothing is asked, anything but 205 to QUIT) fails the connection with
// FailureKind::ProtocolDesync, and the article accepted before counts as not
// accepted. A failure of any other kind confirms it first.
//
// With the article's Message-ID, a refusal as a duplicate of it is answered
// with STAT on the same connection: "223" naming the ID means the server holds
// the article (Accepted), "430" that it does not, and the article goes out
// once more under the same Message-ID; a second refusal stands.
//   C: (article)   S: 441 435 Duplicate   C: STAT <id>   S: 223 0 <id>   (Accepted)
class PostingSession final : public QObject, private PostArticleJob::Owner
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostingSession)

public:
    explicit PostingSession(QObject *parent = nullptr);
    ~PostingSession() override;

    // Connects and runs the greeting and logon; Ready follows.
    void Open(const SessionSettings &settings);
    // Carries article (headers, body and the terminating ".") through POST,
    // 340, the article and 240. Only in Idle. messageId is the article's own
    // Message-ID, empty when the server assigns one. With askFirst the server
    // is asked with STAT whether it holds the article already (its acceptance
    // could not be confirmed on an earlier connection), and it is posted only
    // when it does not.
    void Post(const QByteArray &article, const QByteArray &messageId = {}, bool askFirst = false);
    // Says QUIT when the dialogue is between articles, else closes at once.
    void Quit();
    // Closes without a word and without signals.
    void Abort();

    ConnectionState State() const;
    bool CarriesArticle() const
    {
        const ConnectionState now = State();
        return now == ConnectionState::StatReply || now == ConnectionState::PostReply ||
               now == ConnectionState::ArticleSent;
    }
    // The last article was answered "240" and nothing has confirmed it yet.
    bool AcceptanceUnconfirmed() const { return Unconfirmed; }

Q_SIGNALS:
    void Ready();
    // The server said 340: the article's first bytes follow.
    void Sending();
    // The server said 240 (or, asked with STAT, that it holds the article);
    // the session is Idle again. Confirmed or a desync failure follows.
    void Accepted();
    // Nothing contradicted the last Accepted: the article stands.
    void Confirmed();
    // The article was refused as a duplicate of its own Message-ID; STAT for
    // it follows on the same connection.
    void DuplicateRefused(const QByteArray &reply);
    // The connection failed and is closed. FailureKind::ServerRefused: the
    // server turned the connection away before the dialogue began (for example
    // "502 too many connections"), which says more connections would be
    // refused as well.
    void Failed(const NntpFailure &failure);
    // A chunk of the article (4,096 bytes, the last one less) left this
    // machine (on Linux; elsewhere, the connection took it): one report per
    // chunk, in order, and all of them once the server answered the article.
    void BytesSent(qint64 count);
    // QUIT was answered or its wait ran out; the connection is closed.
    void Closed();

private:
    bool ConfirmLastArticle() override;
    void ArticleStarts() override;
    void DuplicateRefusal(const QByteArray &reply) override;
    void Accept();
    void ConnectionFailed(const NntpFailure &failure);
    void CloseDone();

    NntpConnection Connection; // a child too, so that it goes where the session goes
    PostArticleJob Job;
    bool Unconfirmed = false; // "240" came, nothing since has confirmed it
    // Counts Open and Abort calls: an end is reported only if the owner did
    // not abort or reopen on hearing the confirmation that comes before it.
    quint64 Calls = 0;
};
