#pragma once

#include "NntpFailure.h"
#include "NntpOpening.h"
#include "ProbeAndLogon.h"
#include "ReplyGatherer.h"
#include "TlsSettings.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class NntpConnection;
class NntpSocket;

// How a connection is made and how long it waits.
struct NntpSettings
{
    QString Server;
    int Port = 119;
    TlsSettings Tls;
    LogonCredentials Credentials;
    int TimeoutSeconds = 60; // without a reply
    int WatchdogInterval = 1000;
    // Which greeting and logon results let the conversation go on, and what a
    // refusal is called; the posting rules when not set.
    std::shared_ptr<const NntpOpening> Opening;
    // When set, asked for the credentials each time a logon reply arrives (the
    // account may be edited while the connection is made) instead of Credentials.
    std::function<LogonCredentials()> CredentialsAtReply;
    // The time-out counts only once the server's first bytes have arrived,
    // and any bytes start it again: a server that accepts the connection and
    // never speaks is waited for.
    bool TimeFromFirstData = false;
    // Everything gathered up to a LF is one reply, and lines after the first
    // in the same read go with it (the newsgroup dialogues' reading); else
    // every line is a reply of its own.
    bool WholeReadIsOneReply = false;
    // The posting's way, for articles of many megabytes: every command and
    // article goes through a send queue in chunks of at most 4,096 bytes on an
    // unbuffered socket whose small writes leave at once; a send watchdog (no
    // byte taken by the socket counts like no reply); a reply while bytes of
    // ours still wait to go out answers nothing sent and fails; failure texts
    // quote a reply with the lines after it in the same read.
    bool Streams = false;
    // Watchdog intervals to wait for the answer to QUIT; 0: the time-out.
    int QuitWaitTicks = 0;
    // What a reply nothing was asked for is called; UnaskedReplyText when not set.
    const char *UnaskedText = nullptr;
};

// One command on a connection: it sends its line(s) when it starts and takes
// every reply line until it is done. A job may fail the connection through
// NntpConnection::Fail; a line it cannot use must do so, so that no answer is
// ever taken for the answer to another question.
class NntpJob
{
public:
    enum class Progress { More, Done };

    virtual ~NntpJob() = default;
    virtual void Start(NntpConnection &connection) = 0;
    // reply: one line with its line end.
    virtual Progress Handle(NntpConnection &connection, const QByteArray &reply) = 0;
    // Whether the wire trace shows the replies the job gets now.
    virtual bool TracesReplies() const { return true; }
    // The logon the job asked for (NntpConnection::LogOnAgain) succeeded.
    virtual void LoggedOn(NntpConnection & /*connection*/) {}
};

// One connection to a news server and the conversation's frame: the greeting,
// the probe and logon (ProbeAndLogon), reply lines (ReplyGatherer), the
// time-outs, socket errors and their texts, QUIT and the close. It runs one
// job at a time and hands each reply line to it:
//   S: 200 ready           C: GROUP varnox.rulez   S: 411 no   (Ready)
//   (Run: the job's commands and replies)                      (JobDone)
//   C: QUIT                S: 205 bye                          (Closed)
// A line while no job runs, or anything but 205 to QUIT, answers nothing that
// was asked: the connection fails with FailureKind::ProtocolDesync.
//
// With Streams (the posting) an article leaves in pieces of at most 4,096
// bytes, each handed to the connection's send buffer before the next
// (NntpSocket, which gives the system large writes); BytesSent counts what
// has left this machine, sampled with each piece and every 100 ms.
class NntpConnection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NntpConnection)

public:
    enum class Phase { Closed, Greeting, Logon, Idle, Running, Quitting };

    // wireName names the conversation in the wire trace.
    explicit NntpConnection(const char *wireName, QObject *parent = nullptr);
    ~NntpConnection() override;

    // Connects and runs the greeting and logon; Ready or Failed follows.
    void Open(const NntpSettings &settings);
    // Runs job (kept by the caller until JobDone or Failed). Only when Ready.
    void Run(NntpJob &job);
    // What may answer QUIT: only "205", or any reply (nothing was left in doubt).
    enum class QuitAnswer { Only205, Any };
    // Says QUIT and waits for its answer; Closed follows.
    void Quit(QuitAnswer answer = QuitAnswer::Only205);
    // Closes without a word and without signals.
    void Abort();

    // For jobs: sends one command line; a CR LF at its end is cut off, then
    // exactly one CR LF is appended.
    void Send(const QByteArray &command);
    // For jobs: ends the conversation as failed; Failed follows. reply: the
    // server's words the failure is about.
    void Fail(const QString &text, FailureKind kind, const QByteArray &reply = {});
    void Fail(const NntpFailure &failure);
    // For jobs, with Streams: sends an article (its lines and the final ".")
    // in chunks, traced by its size. BytesSent reports each chunk once it
    // has left this machine.
    void SendArticle(const QByteArray &article);
    // For jobs: the server answered the article, so all of it has left.
    void ArticleAnswered();
    // For jobs: runs the logon once more, for a command the server refused
    // for want of it; LoggedOn or Failed follows. False, and nothing is sent,
    // when it ran once on this connection already or there is no user name.
    bool LogOnAgain();
    // For jobs: the reply being handled with the lines after it in the same
    // read, as failure texts quote it with Streams.
    const QByteArray &Quoted(const QByteArray &reply) const;
    // job runs now (the owner may have closed or reopened meanwhile).
    bool Runs(const NntpJob &job) const { return State == Phase::Running && Job == &job; }

    bool Busy() const { return State != Phase::Closed; }
    Phase CurrentPhase() const { return State; }
    // The socket is connected (with TLS: the handshake passed).
    bool Established() const { return IsConnected; }

Q_SIGNALS:
    // The socket is connected; the greeting is awaited.
    void Connected();
    void Ready();
    void JobDone();
    void Failed(const NntpFailure &failure);
    // QUIT was answered, or the server closed after it.
    void Closed();
    // A chunk of the article (4,096 bytes, the last one less) left this
    // machine (on Linux; elsewhere, the connection took it): one report per
    // chunk, in order, and all of them once the server answered the article.
    void BytesSent(qint64 count);

private:
    void SocketReady();
    void DataAvailable();
    bool ReadStreamed(QByteArray &bytes);
    void DataSent();
    void QueueForSending(const QByteArray &text);
    void SendTick();
    void SendStep();
    bool StillSending() const;
    void ReportProgress();
    void ReportChunksUpTo(qint64 left);
    void SocketError(QAbstractSocket::SocketError error);
    void Disconnected();
    void Tick();
    void HandleReply(const QByteArray &reply);
    void HandleLogonStep(const ProbeAndLogon::Step &step, const QByteArray &reply);
    void CloseAfterQuit();
    const NntpOpening &Opening() const;
    LogonCredentials CredentialsNow() const;
    void Close();
    void StopTimers();
    void Forget();

    const char *WireName;
    NntpSocket *Link = nullptr;
    QTimer Watchdog;
    QTimer SendTimer;
    QTimer QuitTimer;
    QTimer ProgressTimer;
    NntpSettings Settings;
    Phase State = Phase::Closed;
    ReplyGatherer Replies;
    ProbeAndLogon Logon;
    NntpJob *Job = nullptr;
    bool IsConnected = false;
    qint64 Ticks = 0; // watchdog ticks without a reply (or, with Streams, a byte written)
    QuitAnswer QuitAnswers = QuitAnswer::Only205;
    QByteArray Shown;       // the reply being handled and the lines after it in its read
    bool Relogging = false; // the logon a job asked for
    bool RelogonTried = false;
    // The send queue (Streams).
    bool SendReady = false;
    bool InSendStep = false;
    bool ArticleInFlight = false;
    QByteArray SendBuffer;
    qint64 SendOffset = 0;   // bytes of SendBuffer already handed to the socket
    qint64 SendFailures = 0; // send ticks on which the socket took nothing
    qint64 ArticleSize = 0;
    qint64 ArticleMark = 0;     // the connection's bytes taken before the article
    qint64 ArticleReported = 0; // bytes of the article reported through BytesSent
};
