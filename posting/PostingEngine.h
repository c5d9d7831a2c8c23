#pragma once

#include "CCRC32.h"
#include "PartBody.h"
#include "PostingEvents.h"
#include "ProbeAndLogon.h"
#include "ReplyGatherer.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class NntpSocket;
class PostingHost;
class PartPrebuilder;
class PostingCoordinator;
class QTcpSocket;

// Outcome of StartPosting. The host shows the message box for the two checks
// (StartResultText / StartResultTitle); an empty list does nothing at all.
enum class StartResult {
    Started,
    NotConfigured,     // the account's Name, Email or Server is empty
    MissingNewsgroups, // the newsgroups field is empty
    EmptyList,
};
QString StartResultText(StartResult result);  // empty for Started and EmptyList
QString StartResultTitle(StartResult result); // empty for Started and EmptyList

// The dialogue, named for what is awaited.
enum class SessionState {
    Greeting,
    Logon, // the probe and the logon (ProbeAndLogon), or a logon asked for by POST
    DescriptionPost,
    DescriptionSent,
    PartPost,
    PartSent,
    Closing,
};

// The posting engine: walks the host's file list from the top, opens one NNTP
// connection, logs on when the account says so, posts the description once per
// batch and then every part of every file, and ends with QUIT. A failed or
// stopped run keeps its rows; the next StartPosting resumes at the first part
// the server had not accepted.
class PostingEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostingEngine)

public:
    explicit PostingEngine(PostingHost &host, QObject *parent = nullptr);
    ~PostingEngine() override;

    // The Post command when idle: checks, batch bookkeeping, then the first step.
    StartResult StartPosting();
    // Stop: logs "Posting canceled." and ends the session (also during the
    // whole-file checksum pass). Does nothing when no run is active.
    void CancelPosting();
    // A connection failure reported from outside the dialogue (the last-resort
    // handler): the session ends as after any failure, logging nothing of its
    // own, and the host's end of a run follows even when no run was active.
    void AbortPosting();
    // The window is closing: the timers stop, the connection closes and the
    // prepared parts go, without a word to the host.
    void Shutdown();
    // Forgets an interrupted file: the next run starts it from its first part.
    void ResetPartCounters();
    // The batch changed outside the file list (the account dialog's OK): the
    // next post is a new batch. List changes arrive through FileListModel::BatchChanged.
    void ClearDescriptionPosted();

    bool PostingActive() const { return Active; }
    bool DescriptionPosted() const;
    bool ResumePending() const { return Resume; }
    bool CrcRunning() const { return CrcPassRunning; }
    SessionState State() const { return Session; }
    qint64 BatchBytes() const { return BatchTotal; }
    qint64 FileIndex() const { return FileNumber; }
    qint64 FileTotal() const { return FileCount; }
    const PartState &Parts() const { return Part; }
    QString LastFilePath() const { return LastPath; }
    // The connection is still open (QUIT may be waiting for its answer).
    bool ConnectionOpen() const;

    // Where Message-IDs come from ("<...>"). Unset, articles carry none and
    // the server assigns them; set, an article refused as a duplicate gets a
    // new one and is posted once more.
    void SetMessageIdSource(std::function<QByteArray()> source);

    // The one-second watchdog tick (connect, reply and QUIT waits are counted
    // in it). Tests shorten it together with ServerTimeoutSeconds.
    void SetWatchdogInterval(int milliseconds);

Q_SIGNALS:
    // The events of a run, in this order: for each article ArticleStarted, then
    // ArticleAccepted once the server took it ("240"); RunFinished exactly once
    // per started run, after the host's FinishPosting. An article started but
    // not accepted when the run ends was not posted. The engine is in the
    // middle of a step when it emits them: a slot must not call StartPosting or
    // CancelPosting directly (queue the call).
    void ArticleStarted(const PostedArticle &article);
    void ArticleAccepted(const PostedArticle &article);
    void RunFinished(RunOutcome outcome);
    // No run is active and the connection is closed: a command-line host may exit.
    void SessionEnded();

private:
    // Dialogue and sending
    void SslWSocket1Connected();
    void SslWSocket1DataAvailable();
    void SslWSocket1DataSent();
    void SslWSocket1Error(QAbstractSocket::SocketError error);
    void SslWSocket1Disconnected();
    void SendTimerTimer();
    void WaitServerTimer();
    void QuitTimerTimer();
    void HandleReply(const QByteArray &reply);
    void HandleLogonStep(const ProbeAndLogon::Step &step, const QByteArray &reply);
    bool StartRelogon(SessionState postState);
    void QueueForSending(const QByteArray &text);
    void QueueCommand(const QByteArray &command);
    void SendStep();
    void FailWithSocketError(QAbstractSocket::SocketError error);
    void Fail(const QString &message);
    void AbortSession(RunOutcome outcome = RunOutcome::Failed);
    void CloseConnection();

    // Preparing parts
    void PrepareNextArticle(bool first);
    void ContinuePrepare(bool first);
    void StartFileCrcPass(const QString &path, bool first);
    void FileCrcPassDone(quint64 generation, quint32 crc, bool cancelled, bool first);
    bool BuildNextPart(bool first);
    bool HeadersFit(const QByteArray &subject, qint64 lines);
    QString FileChangeSinceListed() const;
    void FailFileChanged(const QString &why);
    void PredictNextPart();
    void OpenConnection();
    void SendArticle(bool isFilePart);
    bool RetryDuplicate(const QByteArray &reply, SessionState postState);
    void PostOrQuit();
    void EndOfBatch();
    void FinishPosting(RunOutcome outcome);
    void DropWaitingPart();
    void ReportSessionEnded();
    void SetCork(bool on);
    void CoordinatorFinished(RunOutcome outcome);

    PostingHost &Host;
    NntpSocket *Link = nullptr;
    QTcpSocket *SslWSocket1 = nullptr; // the socket of the current connection
    QTimer SendTimer;
    QTimer WaitServer;
    QTimer QuitTimer;

    SessionState Session = SessionState::Closing;
    QByteArray SendBuffer;
    qint64 SendOffset = 0; // bytes of SendBuffer already handed to the socket
    ReplyGatherer ReceiveBuffer;
    ProbeAndLogon Logon;
    // The POST state a logon asked for by POST returns to; Closing when the
    // running logon is the one after the probe.
    SessionState RelogonState = SessionState::Closing;
    bool RelogonTried = false;
    bool SendReady = false;
    bool InSendStep = false;
    qint64 SendFailures = 0;
    qint64 ConnectTicks = 0;
    qint64 ReplyTicks = 0; // watchdog ticks without a reply or a byte written
    int WatchdogInterval = 1000;
    bool Connected = false;
    bool QuitSent = false;
    bool PreparePending = false; // the next part waits for the whole-file checksum
    bool EndReported = true;
    bool ArticleInFlight = false;
    bool Corked = false;       // TCP_CORK holds back partial segments of the article
    PostedArticle SentArticle; // the article waiting for its "240"
    std::function<QByteArray()> MessageIdSource;
    // The article waiting for its "240", kept to post it again under a new
    // Message-ID should the server call it a duplicate.
    QByteArray RetrySubject;
    QByteArray RetryBody;
    qint64 RetryLines = 0;
    bool RetryPending = false;
    bool RetryDone = false;
    bool FirstArticlePending = true;
    bool Active = false;
    bool DescriptionWasPosted = false;
    bool Resume = false;
    qint64 FileNumber = 1;
    qint64 FileCount = 0;
    qint64 SavedFileIndex = 1;
    qint64 SavedFileTotal = 0;
    qint64 OpenPartCount = 0;
    qint64 BatchTotal = 0;
    PartState Part;
    qint64 PartRawBytes = 0; // raw bytes of the part whose body waits in Part.NextPartBody
    QByteArray DescriptionBody;
    QString CurrentPath;
    qint64 CurrentSize = 0;
    bool CurrentSplit = true;

    // Whole-file checksum
    CCRC32 Crc;
    CCRC32 PassCrc; // used only by the checksum worker
    quint32 FileCrc = 0;
    QString LastPath;
    bool SameFile = false;
    bool CrcPassRunning = false;
    std::atomic<bool> CrcCancel = false;
    std::thread CrcWorker;
    quint64 CrcGeneration = 0;

    std::unique_ptr<PartPrebuilder> Prebuilder;
    // Posts a batch over more than one connection; one connection stays with
    // the dialogue above.
    PostingCoordinator *Coordinator = nullptr;
    bool CoordinatorRun = false;
};
