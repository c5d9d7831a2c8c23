#pragma once

#include "ProbeAndLogon.h"
#include "ReplyGatherer.h"
#include "TlsSettings.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class NntpSocket;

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

// One connection's dialogue for a batch posted over several connections: the
// greeting, the probe and logon (ProbeAndLogon, the same bytes as every other
// conversation), then one article at a time:
//   S: 200 news.example.org ready        C: GROUP varnox.rulez
//   S: 411 No such group                 (Ready)
//   C: POST    S: 340 Ok    C: (article) .    S: 240 Article received  (Accepted)
//   C: QUIT    S: 205 bye                (Closed)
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
    // 340, the article and 240. Only in Idle.
    void Post(const QByteArray &article);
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
    void Accepted();
    // The connection failed and is closed. refusedAtGreeting: the server turned
    // the connection away before the dialogue began (for example "502 too many
    // connections"), which says more connections would be refused as well.
    void Failed(const QString &message, bool refusedAtGreeting);
    // Bytes of the article the socket took.
    void BytesSent(qint64 count);
    // QUIT was answered or its wait ran out; the connection is closed.
    void Closed();

private:
    void Connected();
    void DataAvailable();
    void DataSent(qint64 count);
    void SocketError(QAbstractSocket::SocketError error);
    void Disconnected();
    void Tick();
    void HandleReply(const QByteArray &reply);
    void HandleLogonStep(const ProbeAndLogon::Step &step, const QByteArray &reply);
    void SendCommand(const QByteArray &command);
    void FillSocket();
    void Fail(const QString &message, bool refusedAtGreeting = false);
    void Close();

    NntpSocket *Link = nullptr;
    QTimer Watchdog;
    SessionSettings Settings;
    ConnectionState Session = ConnectionState::Closed;
    ReplyGatherer Replies;
    ProbeAndLogon Logon;
    bool Relogging = false; // the logon a "480" to POST asked for
    bool RelogonTried = false;
    bool IsConnected = false;
    QByteArray Article;
    qint64 ArticleOffset = 0;  // bytes of Article handed to the socket
    qint64 ArticleWritten = 0; // bytes of Article the socket wrote
    qint64 Ticks = 0;          // watchdog ticks without progress
};
