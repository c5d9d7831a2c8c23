#pragma once

#include "Account.h"
#include "ProbeAndLogon.h"
#include "ReplyGatherer.h"
#include "TlsSettings.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class NntpSocket;
class QTcpSocket;

// Where one connection of a batch stands, named for what is awaited.
enum class ConnectionState {
    Closed,
    Greeting,
    Logon,
    Idle,        // logged on, no article: Post may be called
    PostReply,   // POST sent, "340" awaited
    ArticleSent, // the article is going out or sent, "240" awaited
    Closing,     // QUIT sent
};

// How a session's connection is made and how long it waits.
struct SessionSettings
{
    QString Server;
    int Port = 119;
    TlsSettings Tls;
    LogonCredentials Credentials;
    int TimeoutSeconds = 60; // without a reply or a byte taken by the socket
    int WatchdogInterval = 1000;
};

// How a session reaches account's server and how long it waits there.
SessionSettings SessionSettingsFor(const Account &account, int timeoutSeconds,
                                   int watchdogInterval);

// One connection's dialogue: the greeting, the probe and logon (ProbeAndLogon,
// the same bytes as every other conversation), then one article at a time:
//   S: 200 news.example.org ready        C: GROUP varnox.rulez
//   S: 411 No such group                 (Ready)
//   C: POST    S: 340 Ok   (Sending)   C: (article) .    S: 240 Article received  (Accepted)
//   C: QUIT    S: 205 bye                (Closed)
// A server that asks for the logon only at POST gets it then, once per
// connection:
//   C: POST    S: 480 Authentication required
//   C: AUTHINFO USER name ... S: 281     C: POST (once more)
//
// The article leaves in pieces of at most 4,096 bytes, each handed to the
// connection's send buffer before the next (NntpSocket, which gives the
// system large writes); BytesSent counts what has left this machine,
// sampled with each piece and every 100 ms.
//
// The session knows nothing of files or the queue: its owner hands it a whole
// article and learns through Accepted or Failed whether the server took it. A
// failure closes the connection at once; the owner decides whether to open it
// again.
class PostingSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostingSession)

public:
    explicit PostingSession(QObject *parent = nullptr);
    ~PostingSession() override;

    // Connects and runs the greeting and logon; Ready follows.
    void Open(const SessionSettings &settings);
    // Carries article (headers, body and the terminating ".") through POST,
    // 340, the article and 240. Only in Idle. With duplicateMayRetry, a refusal
    // that names the Message-ID as already held keeps the connection and is
    // reported through DuplicateRefused, so the owner can post the article
    // again under a new one.
    void Post(const QByteArray &article, bool duplicateMayRetry = false);
    // Says QUIT when the dialogue is between articles, else closes at once.
    void Quit();
    // Closes without a word and without signals.
    void Abort();

    ConnectionState State() const { return Session; }
    bool CarriesArticle() const
    {
        return Session == ConnectionState::PostReply || Session == ConnectionState::ArticleSent;
    }

Q_SIGNALS:
    void Ready();
    // The server said 340: the article's first bytes follow.
    void Sending();
    void Accepted();
    // The article was refused as a duplicate of a held Message-ID; the session
    // is Idle again.
    void DuplicateRefused(const QByteArray &reply);
    // The connection failed and is closed. refusedAtGreeting: the server turned
    // the connection away before the dialogue began (for example "502 too many
    // connections"), which says more connections would be refused as well.
    void Failed(const QString &message, bool refusedAtGreeting);
    // A chunk of the article (4,096 bytes, the last one less) left this
    // machine (on Linux; elsewhere, the connection took it): one report per
    // chunk, in order, and all of them once the server answered the article.
    void BytesSent(qint64 count);
    // QUIT was answered or its wait ran out; the connection is closed.
    void Closed();

private:
    void Connected();
    void DataAvailable();
    void DataSent();
    void SocketError(QAbstractSocket::SocketError error);
    void Disconnected();
    void Tick();
    void SendTick();
    void QuitWaitOver();
    void HandleReply(const QByteArray &reply);
    void HandleLogonStep(const ProbeAndLogon::Step &step, const QByteArray &reply);
    void QueueCommand(const QByteArray &command);
    void QueueForSending(const QByteArray &text);
    void SendStep();
    void ReportProgress();
    void ReportChunksUpTo(qint64 left);
    void FinishProgress();
    void FailWithSocketError(QAbstractSocket::SocketError error);
    void Fail(const QString &message, bool refusedAtGreeting = false);
    void Close();
    void CloseDone();

    NntpSocket *Link = nullptr;
    QTcpSocket *Socket = nullptr; // the socket of the current connection
    QTimer Watchdog;
    QTimer SendTimer;
    QTimer QuitTimer;
    QTimer ProgressTimer;
    SessionSettings Settings;
    ConnectionState Session = ConnectionState::Closed;
    ReplyGatherer Replies;
    ProbeAndLogon Logon;
    bool Relogging = false; // the logon a "480" to POST asked for
    bool RelogonTried = false;
    bool IsConnected = false;
    bool SendReady = false;
    bool InSendStep = false;
    bool QuitSent = false;
    bool ArticleInFlight = false;
    bool DuplicateMayRetry = false;
    QByteArray Article;
    QByteArray SendBuffer;
    qint64 SendOffset = 0;      // bytes of SendBuffer already handed to the socket
    qint64 ArticleMark = 0;     // the connection's bytes taken before the article
    qint64 ArticleReported = 0; // bytes of the article reported through BytesSent
    qint64 SendFailures = 0;    // send ticks on which the socket took nothing
    qint64 ConnectTicks = 0;
    qint64 ReplyTicks = 0; // watchdog ticks without a reply or a byte written
};
