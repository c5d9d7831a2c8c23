#include "PostingEngine.h"

#include "ArticleComposer.h"
#include "FileCrc.h"
#include "FileListModel.h"
#include "PartPrebuilder.h"
#include "PostingHost.h"
#include "SocketErrors.h"
#include "Textcodecs.h"

#include <QMetaObject>
#include <QTcpSocket>

namespace {

// Failure texts, each quoted by the error log exactly as written here.
const char UnexpectedResponseText[] = "Unexpected server response. Server replied: ";
const char UnexpectedOrAuthText[] =
    "Unexpected server response or unable to authenticate. Server replied: ";
const char AuthenticationFailedText[] = "Authentication failed. Server replied: ";
const char PostingNotAllowedText[] = "Server not allowing to post. Server replied: ";
const char PostNotAcceptedText[] = "Post not accepted. Server replied: ";
const char ConnectionTimeoutText[] = "Timeout waiting connection.";
const char SocketErrorText[] = "Socket error #";
const char NotConnectedText[] = "Error sending data. Socket not connected.";
const char PostingTimeoutText[] = "Timeout posting.";
const char CanceledText[] = "Posting canceled.";
const char ConnectionClosedText[] = "Connection closed by server.";
const char ReplyTimeoutText[] = "Timeout waiting for server response.";
const char LogonLineBreakText[] =
    "The account's user name or password holds a line break; it was not sent.";
const char CalculatingCrcText[] = "Calculating CRC32...";

// A group that is not expected to exist: without logon the answer is 411, on a
// server that wants a logon it is 480, which starts AUTHINFO.
const char ProbeCommand[] = "GROUP varnox.rulez";

// Largest piece handed to the socket at once; the next waits until it is written.
constexpr qint64 SendChunkSize = 4096;
constexpr int SendTimerInterval = 10;
// Watchdog ticks to wait for the answer to QUIT before closing anyway.
constexpr int QuitWaitTicks = 3;

QString WithReply(const char *message, const QByteArray &reply)
{
    return QString::fromLatin1(message) + QString::fromUtf8(reply);
}

bool HoldsLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

} // namespace

QString StartResultText(StartResult result)
{
    switch (result) {
    case StartResult::NotConfigured:
        return QStringLiteral("Your news account is not fully configured yet.");
    case StartResult::MissingNewsgroups:
        return QStringLiteral("Please fill in all the necessary fields.");
    case StartResult::Started:
    case StartResult::EmptyList:
        break;
    }
    return {};
}

QString StartResultTitle(StartResult result)
{
    switch (result) {
    case StartResult::NotConfigured:
        return QStringLiteral("Config error.");
    case StartResult::MissingNewsgroups:
        return QStringLiteral("Missing data.");
    case StartResult::Started:
    case StartResult::EmptyList:
        break;
    }
    return {};
}

PostingEngine::PostingEngine(PostingHost &host, QObject *parent)
    : QObject(parent), Host(host), SslWSocket1(new QTcpSocket(this)),
      Prebuilder(std::make_unique<PartPrebuilder>())
{
    SendTimer.setInterval(SendTimerInterval);
    WaitServer.setInterval(WatchdogInterval);
    QuitTimer.setSingleShot(true);
    connect(SslWSocket1, &QTcpSocket::connected, this, &PostingEngine::SslWSocket1Connected);
    connect(SslWSocket1, &QTcpSocket::readyRead, this, &PostingEngine::SslWSocket1DataAvailable);
    connect(SslWSocket1, &QTcpSocket::bytesWritten, this, &PostingEngine::SslWSocket1DataSent);
    connect(SslWSocket1, &QTcpSocket::errorOccurred, this, &PostingEngine::SslWSocket1Error);
    connect(SslWSocket1, &QTcpSocket::disconnected, this, &PostingEngine::SslWSocket1Disconnected);
    connect(&SendTimer, &QTimer::timeout, this, &PostingEngine::SendTimerTimer);
    connect(&WaitServer, &QTimer::timeout, this, &PostingEngine::WaitServerTimer);
    connect(&QuitTimer, &QTimer::timeout, this, &PostingEngine::QuitTimerTimer);
    connect(&Host.FileList(), &FileListModel::BatchChanged, this,
            &PostingEngine::ClearDescriptionPosted);
}

PostingEngine::~PostingEngine()
{
    CrcCancel = true;
    if (CrcWorker.joinable())
        CrcWorker.join();
    // The socket outlives this body as a child; nothing of it may call back.
    SslWSocket1->disconnect(this);
    SslWSocket1->abort();
}

bool PostingEngine::ConnectionOpen() const
{
    return SslWSocket1->state() != QAbstractSocket::UnconnectedState;
}

void PostingEngine::SetWatchdogInterval(int milliseconds)
{
    WatchdogInterval = milliseconds;
    WaitServer.setInterval(milliseconds);
}

void PostingEngine::ClearDescriptionPosted()
{
    DescriptionWasPosted = false;
}

void PostingEngine::ResetPartCounters()
{
    Resume = false;
    SameFile = false;
    Part.PartsDone = 0;
    Part.PartNumber = 1;
    Part.PartBegin = 1;
}

void PostingEngine::DropWaitingPart()
{
    Part.NextPartBytes = QByteArray();
    Part.PartBytesWaiting = false;
}

// ---------------------------------------------------------------------------
// Starting, stopping, finishing

StartResult PostingEngine::StartPosting()
{
    if (Active)
        return StartResult::Started;
    FileListModel &list = Host.FileList();

    // A file interrupted before any of its parts was accepted starts afresh; a
    // single-part file is simply posted again.
    if (Resume && Part.PartsDone == 0) {
        DropWaitingPart();
        if (!Part.MultiPart)
            Resume = false;
    }
    Host.SetListRed(false);

    const Account account = Host.CurrentAccount();
    if (account.Name.isEmpty() || account.Email.isEmpty() || account.Server.isEmpty())
        return StartResult::NotConfigured;
    if (Host.NewsgroupsText().isEmpty())
        return StartResult::MissingNewsgroups;
    if (list.IsEmpty())
        return StartResult::EmptyList;

    BatchTotal = list.TotalSize();
    Host.ShowBatchProgress(BatchTotal);
    Active = true;
    EndReported = false;
    Host.EnterPostingState();

    if (!DescriptionWasPosted) {
        FileNumber = 1;
        FileCount = list.Count();
        SavedFileIndex = FileNumber;
        SavedFileTotal = FileCount;
        ResetPartCounters();
    } else {
        FileNumber = SavedFileIndex;
        FileCount = SavedFileTotal;
        if (Resume && !list.IsEmpty() && list.First().Path != LastPath)
            ResetPartCounters();
    }
    ArticleInFlight = false;
    FirstArticlePending = true;
    PrepareNextArticle(true);
    return StartResult::Started;
}

void PostingEngine::CancelPosting()
{
    if (!Active)
        return;
    if (CrcPassRunning)
        CrcCancel = true;
    Host.LogError(QString::fromLatin1(CanceledText));
    AbortSession();
}

void PostingEngine::AbortPosting()
{
    const bool wasActive = Active;
    AbortSession();
    // An idle window goes through its end of a run as well: rows left in the
    // list are then the ones a resumed run starts with.
    if (!wasActive)
        FinishPosting();
}

void PostingEngine::Shutdown()
{
    SendTimer.stop();
    WaitServer.stop();
    QuitTimer.stop();
    if (CrcPassRunning)
        CrcCancel = true;
    {
        const QSignalBlocker blocker(SslWSocket1);
        SslWSocket1->abort();
    }
    Connected = false;
    Prebuilder->Drop();
    DropWaitingPart();
    SendBuffer = QByteArray();
    SendOffset = 0;
}

void PostingEngine::FinishPosting()
{
    ArticleInFlight = false;
    SendFailures = 0;
    ConnectTicks = 0;
    PreparePending = false;
    // Rows left behind mean the first of them was interrupted.
    Resume = !Host.FileList().IsEmpty();
    Active = false;
    Host.FinishPosting();
}

void PostingEngine::EndOfBatch()
{
    OpenPartCount = 0;
    DescriptionWasPosted = false;
    FinishPosting();
}

void PostingEngine::Fail(const QString &message)
{
    Host.LogError(message);
    AbortSession();
}

void PostingEngine::AbortSession()
{
    DropWaitingPart();
    OpenPartCount = 0;
    SendBuffer = QByteArray();
    SendOffset = 0;
    Part.PartNumber = Part.PartsDone + 1;
    Session = SessionState::Closing;
    if (CrcPassRunning)
        CrcCancel = true;
    {
        // The socket's own disconnected signal would report this close again.
        const QSignalBlocker blocker(SslWSocket1);
        SslWSocket1->abort();
    }
    Connected = false;
    SendTimer.stop();
    WaitServer.stop();
    QuitTimer.stop();
    Prebuilder->Drop();
    Host.SetListRed(true);
    if (Active)
        FinishPosting();
    ReportSessionEnded();
}

void PostingEngine::ReportSessionEnded()
{
    if (EndReported || Active || ConnectionOpen())
        return;
    EndReported = true;
    Q_EMIT SessionEnded();
}

// ---------------------------------------------------------------------------
// Preparing the next article

void PostingEngine::PrepareNextArticle(bool first)
{
    FileListModel &list = Host.FileList();
    // The list never empties under an open file; should it, the run ends here.
    if (list.IsEmpty()) {
        EndOfBatch();
        return;
    }
    if (!first && !Resume && Part.PartsDone == 0) {
        // The file just posted is complete.
        list.RemoveFirst();
        FileNumber += 1;
        SavedFileIndex = FileNumber;
        Resume = false;
        Part.PartBegin = 1;
        Part.PartNumber = 1;
        DropWaitingPart();
        OpenPartCount = 0;
    }
    if (list.IsEmpty()) {
        EndOfBatch();
        return;
    }
    if (first) {
        DropWaitingPart();
        OpenPartCount = 0;
    }
    DescriptionBody = QByteArray();
    const Account account = Host.CurrentAccount();
    // The account dialog keeps SSize at 1 or more; a smaller value would divide by zero.
    Part.PartSize = qMax<qint64>(1, account.SSize) * 1024;

    const FileEntry &row = list.First();
    CurrentPath = row.Path;
    SameFile = (CurrentPath == LastPath);
    if (!SameFile)
        Resume = false;
    LastPath = CurrentPath;
    CurrentSize = qMax<qint64>(0, row.Size);
    Part.PartCount = PartCountFor(CurrentSize, Part.PartSize);
    OpenPartCount = Part.PartCount;
    Part.FileSizeText = QByteArray::number(CurrentSize);
    if (CrcPassRunning)
        SameFile = false;
    if (!SameFile) {
        StartFileCrcPass(CurrentPath, first);
        return;
    }
    ContinuePrepare(first);
}

// The whole-file pass runs on a worker so the event loop (and with it Stop)
// stays live; CrcCancel stops it between 1 MiB blocks. Preparing goes on in
// FileCrcPassDone once the worker has reported back.
void PostingEngine::StartFileCrcPass(const QString &path, bool first)
{
    if (CrcWorker.joinable())
        CrcWorker.join(); // an earlier, cancelled pass: it stops after its current block
    CrcPassRunning = true;
    CrcCancel = false;
    PreparePending = true;
    Host.SetStatusText(QString::fromLatin1(CalculatingCrcText));
    const quint64 generation = ++CrcGeneration;
    CrcWorker = std::thread([this, path, generation, first] {
        const FileCrcResult result =
            ComputeFileCrc(PassCrc, path, [this] { return !CrcCancel.load(); });
        QMetaObject::invokeMethod(
            this,
            [this, generation, result, first] {
                FileCrcPassDone(generation, result.Crc, result.Cancelled, first);
            },
            Qt::QueuedConnection);
    });
}

void PostingEngine::FileCrcPassDone(quint64 generation, quint32 crc, bool cancelled, bool first)
{
    if (generation != CrcGeneration)
        return;
    if (CrcWorker.joinable())
        CrcWorker.join();
    FileCrc = crc;
    if (cancelled || CrcCancel)
        return; // CrcRunning stays set: the next run computes the checksum again
    CrcPassRunning = false;
    if (!Active || !PreparePending)
        return;
    PreparePending = false;
    ContinuePrepare(first);
    if (!first && Active)
        PostOrQuit(); // the accepted part's reply handler left this step to the pass
}

void PostingEngine::ContinuePrepare(bool first)
{
    BuildNextPart(first);
    if (first) {
        DescriptionBody = DescriptionBodyText(Host.FileList().Entries(), Host.CurrentAccount(),
                                              Host.DescriptionText());
        OpenConnection();
    }
}

void PostingEngine::BuildNextPart(bool first)
{
    const Account account = Host.CurrentAccount();
    CurrentSplit = account.Split;
    const qint64 readPartsDone = Part.PartsDone;
    if (CurrentSplit) {
        if (Resume && Part.PartsDone > 0) {
            // Resuming inside this file: the accepted parts leave the batch total.
            for (qint64 i = 0; i < Part.PartsDone; ++i)
                BatchTotal = qint64(double(BatchTotal) - double(Part.PartSize) * 1.04);
            if (BatchTotal < 0)
                BatchTotal = 0;
            Host.SetBatchMaximum(BatchTotal);
            Part.PartBegin = Part.PartsDone * Part.PartSize + 1;
            Part.PartNumber = Part.PartsDone + 1;
            Resume = false;
        } else if (first) {
            ResetPartCounters();
        }
    }
    Part.FileName = WireFileName(CurrentPath);
    Part.MultiPart = Part.PartCount > 1 && CurrentSplit;

    PartJob job;
    job.Path = CurrentPath;
    job.FileSize = CurrentSize;
    job.Split = CurrentSplit;
    job.FileCrc = FileCrc;
    job.State = Part;
    job.State.PartsDone = readPartsDone;
    job.State.NextPartBody = QByteArray();
    std::optional<PartState> built = Prebuilder->Take(job);
    if (!built)
        built = BuildPart(job, Crc);
    PartRawBytes = built->PartBegin - job.State.PartBegin;
    Part.NextPartBody = std::move(built->NextPartBody);
    Part.LinesValue = built->LinesValue;
    Part.ProgressLabel = built->ProgressLabel;
    Part.PartBegin = built->PartBegin;
    Part.PartNumber = built->PartNumber;
    DropWaitingPart();
    Host.SetStatusText(Part.ProgressLabel);
}

// After an article went to the queue: start building the part that follows it
// in the same file, which is what the engine asks for once this one is accepted.
void PostingEngine::PredictNextPart()
{
    if (!CurrentSplit || !Part.MultiPart || Part.PartsDone + 1 >= Part.PartCount)
        return;
    PartJob job;
    job.Path = CurrentPath;
    job.FileSize = CurrentSize;
    job.Split = true;
    job.FileCrc = FileCrc;
    job.State = Part;
    job.State.PartsDone += 1;
    job.State.NextPartBody = QByteArray();
    Prebuilder->Start(job);
}

void PostingEngine::OpenConnection()
{
    {
        const QSignalBlocker blocker(SslWSocket1);
        SslWSocket1->abort();
    }
    Session = SessionState::Greeting;
    SendFailures = 0;
    Connected = false;
    SendReady = false;
    QuitSent = false;
    // A fragment left from an earlier connection must not prefix this greeting.
    ReceiveBuffer.Clear();
    SendBuffer = QByteArray();
    SendOffset = 0;
    ConnectTicks = 0;
    ReplyTicks = 0;
    const Account account = Host.CurrentAccount();
    WaitServer.start(WatchdogInterval);
    // Unbuffered: write() hands bytes straight to the system (and keeps only what
    // it could not take), the way the send step expects a socket to behave.
    SslWSocket1->connectToHost(account.Server, quint16(qBound(0, account.Port, 65535)),
                               QIODevice::ReadWrite | QIODevice::Unbuffered);
}

// ---------------------------------------------------------------------------
// Articles and the send queue

void PostingEngine::SendArticle(bool isFilePart)
{
    if (isFilePart && Part.NextPartBody.isEmpty())
        return;
    if (!isFilePart && (DescriptionBody.isEmpty() || Resume))
        return;

    const Account account = Host.CurrentAccount();
    QByteArray body;
    QByteArray subject;
    qint64 lines = 0;
    if (isFilePart) {
        body = std::move(Part.NextPartBody);
        Part.NextPartBody = QByteArray();
        lines = Part.LinesValue;
        subject = FilePartSubject(Host.SubjectText(), FileNumber, FileCount, Part.FileName,
                                  Part.PartNumber - 1, Part.PartCount, Part.MultiPart);
    } else {
        lines = LinesValueOf(DescriptionBody);
        body = DotStuffed(DescriptionBody);
        DescriptionBody = QByteArray();
        subject = DescriptionSubject(Host.SubjectText(), FileCount);
    }
    const QByteArray article = ComposeArticle(
        ArticleHeaders(account, Host.NewsgroupsText(), subject, DateHeaderText(), lines), body);
    body = QByteArray();

    Host.BeginArticleProgress(article.size());
    ArticleInFlight = true;
    if (isFilePart) {
        BatchTotal += article.size() - PartRawBytes;
        Host.SetBatchMaximum(BatchTotal);
    }
    if (FirstArticlePending) {
        Host.StartProgressClock();
        FirstArticlePending = false;
    }
    QueueForSending(article);
    if (isFilePart)
        PredictNextPart();
}

void PostingEngine::QueueCommand(const QByteArray &command)
{
    ArticleInFlight = false;
    QueueForSending(command + "\r\n");
}

void PostingEngine::QueueForSending(const QByteArray &text)
{
    if (SendOffset >= SendBuffer.size()) {
        SendBuffer = text;
    } else {
        SendBuffer = SendBuffer.mid(SendOffset) + text;
    }
    SendOffset = 0;
    if (!SendTimer.isActive())
        SendTimer.start(SendTimerInterval);
    // Send at once rather than on the next tick; queued so that a failure while
    // sending never runs inside the reply handler that queued the text.
    if (SendReady)
        QMetaObject::invokeMethod(
            this, [this] { SendStep(); }, Qt::QueuedConnection);
}

void PostingEngine::SendTimerTimer()
{
    if (SendOffset >= SendBuffer.size()) {
        SendTimer.stop();
        return;
    }
    if (!SendReady)
        return;
    if (SslWSocket1->state() != QAbstractSocket::ConnectedState) {
        Fail(QString::fromLatin1(NotConnectedText));
        return;
    }
    SendStep();
    if (SendReady && SendOffset < SendBuffer.size() && Session != SessionState::Closing) {
        // The socket took nothing on this tick.
        SendFailures += 1;
        if (SendFailures > qint64(Host.ServerTimeoutSeconds()) * 100)
            Fail(QString::fromLatin1(PostingTimeoutText));
    }
}

// Hands chunks of at most 4,096 bytes to the socket, one at a time. A chunk
// that flush() passed to the system whole counts as written at once, so the
// next follows without waiting; otherwise bytesWritten reports it later.
void PostingEngine::SendStep()
{
    if (InSendStep)
        return;
    InSendStep = true;
    while (SendReady && SendOffset < SendBuffer.size()) {
        if (SslWSocket1->state() != QAbstractSocket::ConnectedState) {
            InSendStep = false;
            Fail(QString::fromLatin1(NotConnectedText));
            return;
        }
        const qint64 length = qMin(SendChunkSize, SendBuffer.size() - SendOffset);
        const qint64 accepted = SslWSocket1->write(SendBuffer.constData() + SendOffset, length);
        if (accepted < 0) {
            // An unbuffered socket reports a reset or broken connection only
            // here, through write(), without an error signal.
            InSendStep = false;
            FailWithSocketError(SslWSocket1->error());
            return;
        }
        if (accepted == 0)
            break; // counted by the timer's tick
        if (ArticleInFlight)
            Host.AddBytesSent(accepted);
        SendOffset += accepted;
        SendFailures = 0;
        ReplyTicks = 0;
        SendReady = false;
        SslWSocket1->flush();
        if (SendBuffer.isEmpty())
            break; // the session was aborted while flushing
        if (SslWSocket1->bytesToWrite() == 0)
            SendReady = true;
    }
    if (SendOffset >= SendBuffer.size()) {
        SendBuffer = QByteArray();
        SendOffset = 0;
        SendTimer.stop();
    }
    InSendStep = false;
}

void PostingEngine::SslWSocket1DataSent()
{
    ReplyTicks = 0;
    if (SslWSocket1->bytesToWrite() != 0)
        return;
    SendReady = true;
    if (!InSendStep && SendOffset < SendBuffer.size())
        SendStep();
}

// ---------------------------------------------------------------------------
// Connection events

void PostingEngine::SslWSocket1Connected()
{
    Connected = true;
    ConnectTicks = 0;
    ReplyTicks = 0;
    // Small chunks must not wait for the acknowledgement of the one before.
    SslWSocket1->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The server speaks first; the socket is writable from now on.
    SendReady = true;
}

void PostingEngine::SslWSocket1Error(QAbstractSocket::SocketError error)
{
    if (Session == SessionState::Closing) {
        // After QUIT or an abort: nothing is waiting for this connection.
        SslWSocket1->abort();
        ReportSessionEnded();
        return;
    }
    FailWithSocketError(error);
}

void PostingEngine::FailWithSocketError(QAbstractSocket::SocketError error)
{
    if (Connected && error == QAbstractSocket::RemoteHostClosedError)
        Fail(QString::fromLatin1(ConnectionClosedText));
    else
        Fail(QString::fromLatin1(SocketErrorText) +
             QString::number(quint16(WindowsSocketErrorNumber(error))));
}

void PostingEngine::SslWSocket1Disconnected()
{
    if (Session != SessionState::Closing) {
        Fail(QString::fromLatin1(ConnectionClosedText));
        return;
    }
    Connected = false;
    QuitTimer.stop();
    ReportSessionEnded();
}

void PostingEngine::WaitServerTimer()
{
    const qint64 limit = Host.ServerTimeoutSeconds();
    if (!Connected) {
        ConnectTicks += 1;
        if (ConnectTicks > limit)
            Fail(QString::fromLatin1(ConnectionTimeoutText));
        return;
    }
    if (Session == SessionState::Closing || PreparePending)
        return;
    ReplyTicks += 1;
    if (ReplyTicks <= limit)
        return;
    if (SendOffset < SendBuffer.size())
        Fail(QString::fromLatin1(PostingTimeoutText)); // the server stopped taking bytes
    else
        Fail(QString::fromLatin1(ReplyTimeoutText));
}

void PostingEngine::QuitTimerTimer()
{
    SslWSocket1->abort();
    Connected = false;
    ReportSessionEnded();
}

// ---------------------------------------------------------------------------
// Replies

void PostingEngine::SslWSocket1DataAvailable()
{
    const qint64 available = SslWSocket1->bytesAvailable();
    if (available < 0)
        return;
    // One byte more than announced, so that a read at the end of the stream
    // reports the close (-1) instead of an empty read.
    QByteArray bytes(available + 1, Qt::Uninitialized);
    const qint64 received = SslWSocket1->read(bytes.data(), available + 1);
    if (received < 0) {
        if (Session == SessionState::Closing) {
            SslWSocket1->abort();
            Connected = false;
            QuitTimer.stop();
            ReportSessionEnded();
            return;
        }
        Fail(QString::fromLatin1(ConnectionClosedText));
        return;
    }
    bytes.truncate(received);
    const std::optional<QByteArray> reply = ReceiveBuffer.Append(bytes);
    if (!reply)
        return;
    ReplyTicks = 0;
    HandleReply(*reply);
}

// One reply per state; the second and later lines of a read are dropped:
//   S: 200 news.example.org ready        C: GROUP varnox.rulez
//   S: 411 No such group                 C: POST
//   S: 340 Ok                            C: (article) .
//   S: 240 Article received              C: POST ... C: QUIT
void PostingEngine::HandleReply(const QByteArray &reply)
{
    if (PreparePending)
        return; // nothing was asked; the next command follows the checksum pass
    const QByteArray code = reply.left(3);
    switch (Session) {
    case SessionState::Greeting:
        if (!reply.startsWith('2')) {
            Fail(WithReply(UnexpectedResponseText, reply));
            return;
        }
        Session = Host.CurrentAccount().Logon ? SessionState::LogonUser : SessionState::Ready;
        QueueCommand(ProbeCommand);
        return;
    case SessionState::LogonUser: {
        if (code != "480") {
            Fail(WithReply(UnexpectedOrAuthText, reply));
            return;
        }
        const Account account = Host.CurrentAccount();
        if (HoldsLineBreak(account.Username) || HoldsLineBreak(account.Password)) {
            Fail(QString::fromLatin1(LogonLineBreakText));
            return;
        }
        Session = SessionState::LogonPassword;
        QueueCommand("AUTHINFO USER " + account.Username.toUtf8());
        return;
    }
    case SessionState::LogonPassword:
        if (code != "381") {
            Fail(WithReply(AuthenticationFailedText, reply));
            return;
        }
        Session = SessionState::Ready;
        QueueCommand("AUTHINFO PASS " + Host.CurrentAccount().Password.toUtf8());
        return;
    case SessionState::Ready:
        if (code != "200" && code != "201" && code != "281" && code != "411") {
            Fail(WithReply(UnexpectedOrAuthText, reply));
            return;
        }
        Session = DescriptionWasPosted ? SessionState::PartPost : SessionState::DescriptionPost;
        QueueCommand("POST");
        return;
    case SessionState::DescriptionPost:
        if (code != "340") {
            Fail(WithReply(PostingNotAllowedText, reply));
            return;
        }
        Session = SessionState::DescriptionSent;
        SendArticle(false);
        return;
    case SessionState::DescriptionSent:
        if (code != "240") {
            Fail(WithReply(PostNotAcceptedText, reply));
            return;
        }
        DescriptionWasPosted = true;
        Session = SessionState::PartPost;
        QueueCommand("POST");
        return;
    case SessionState::PartPost:
        if (code != "340") {
            Fail(WithReply(PostingNotAllowedText, reply));
            return;
        }
        Session = SessionState::PartSent;
        SendArticle(true);
        return;
    case SessionState::PartSent:
        if (code != "240") {
            Fail(WithReply(PostNotAcceptedText, reply));
            return;
        }
        SavedFileIndex = FileNumber;
        SavedFileTotal = FileCount;
        if (Host.CurrentAccount().Split && Part.MultiPart) {
            Part.PartsDone += 1;
            if (Part.PartsDone >= Part.PartCount) {
                Part.PartsDone = 0;
                Resume = false;
            }
        }
        PrepareNextArticle(false);
        if (!PreparePending)
            PostOrQuit();
        return;
    case SessionState::Closing:
        // The answer to QUIT (or a late reply after an abort): close politely.
        if (QuitSent) {
            QuitTimer.stop();
            SslWSocket1->disconnectFromHost();
        }
        return;
    }
}

void PostingEngine::PostOrQuit()
{
    if (Part.NextPartBody.isEmpty()) {
        Session = SessionState::Closing;
        QuitSent = true;
        QueueCommand("QUIT");
        QuitTimer.start(QuitWaitTicks * WatchdogInterval);
        WaitServer.stop();
        return;
    }
    Session = SessionState::PartPost;
    QueueCommand("POST");
}
