#include "PostingEngine.h"

#include "ArticleComposer.h"
#include "FileCrc.h"
#include "FileListModel.h"
#include "NntpWireLog.h"
#include "NntpSocket.h"
#include "PartPrebuilder.h"
#include "PostingCoordinator.h"
#include "PostingHost.h"
#include "RegularFile.h"
#include "ServerText.h"
#include "SocketErrors.h"
#include "Textcodecs.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QTcpSocket>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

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
const char CalculatingCrcText[] = "Calculating CRC32...";
const char DescriptionLabel[] = "description";
const char ReplyTooLongText[] = "Server reply line too long (more than %1 bytes without a line "
                                "end). Server replied: ";
const char EarlyReplyText[] =
    "Server replied before the article was sent in full. Server replied: ";
const char DuplicateIdText[] =
    "The server already holds an article with this Message-ID; posting it again under a new "
    "one. Server replied: ";
const char NoArticleText[] = "The server said 340, but no article was ready to send.";
const char ListChangedText[] =
    "The file list changed during the run: %1 is no longer its first row. Nothing more was "
    "posted.";
const char FileChangedText[] =
    "The file changed while it was posted: %1 (%2). Nothing more of it was posted; the next "
    "run posts it again from its first part.";
const char TooLargeForOneArticleText[] =
    "%1 is larger than %2 MiB, more than one article can carry; turn splitting on to post it.";
const char HeaderTooLongText[] = "The %1 header would be %2 bytes long, more than the %3 a "
                                 "header line may have; nothing was posted: %4...";

// Unsplit, a file is one article, built and held in memory whole (its
// "Lines:" header needs the encoded body); real servers take far less.
constexpr qint64 SingleArticleLimit = qint64(64) * 1024 * 1024;
// RFC 5536: header lines are kept to 998 octets; servers refuse longer ones.
constexpr qsizetype HeaderLineLimit = 998;

const char WireName[] = "post";

// Largest piece handed to the socket at once; the next waits until it is written.
constexpr qint64 SendChunkSize = 4096;
constexpr int SendTimerInterval = 10;
// Watchdog ticks to wait for the answer to QUIT before closing anyway.
constexpr int QuitWaitTicks = 3;

QString WithReply(const char *message, const QByteArray &reply)
{
    return QString::fromLatin1(message) + VisibleServerText(reply);
}

// The first header line longer than servers take, as the failure text; empty
// when every line fits.
QString LongHeaderProblem(const QByteArray &headers)
{
    for (const QByteArray &line : headers.split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (text.size() <= HeaderLineLimit)
            continue;
        const qsizetype colon = text.indexOf(':');
        return QString::fromLatin1(HeaderTooLongText)
            .arg(QString::fromUtf8(text.left(std::max<qsizetype>(colon, 0))),
                 QString::number(text.size()), QString::number(HeaderLineLimit),
                 VisibleServerText(text.left(60)));
    }
    return {};
}

LogonCredentials CredentialsOf(const Account &account)
{
    return {account.Logon, account.Username, account.Password};
}

bool AcceptedLogonResult(const QByteArray &code)
{
    return code == "200" || code == "201" || code == "281" || code == "411";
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
    : QObject(parent), Host(host), Link(new NntpSocket(this)), SslWSocket1(&Link->Socket()),
      Prebuilder(std::make_unique<PartPrebuilder>())
{
    SendTimer.setInterval(SendTimerInterval);
    WaitServer.setInterval(WatchdogInterval);
    QuitTimer.setSingleShot(true);
    connect(Link, &NntpSocket::Ready, this, &PostingEngine::SslWSocket1Connected);
    connect(Link, &NntpSocket::ReadyRead, this, &PostingEngine::SslWSocket1DataAvailable);
    connect(Link, &NntpSocket::BytesWritten, this, &PostingEngine::SslWSocket1DataSent);
    connect(Link, &NntpSocket::ErrorOccurred, this, &PostingEngine::SslWSocket1Error);
    connect(Link, &NntpSocket::Disconnected, this, &PostingEngine::SslWSocket1Disconnected);
    connect(Link, &NntpSocket::TlsFailed, this, &PostingEngine::Fail);
    connect(&SendTimer, &QTimer::timeout, this, &PostingEngine::SendTimerTimer);
    connect(&WaitServer, &QTimer::timeout, this, &PostingEngine::WaitServerTimer);
    connect(&QuitTimer, &QTimer::timeout, this, &PostingEngine::QuitTimerTimer);
    connect(&Host.FileList(), &FileListModel::BatchChanged, this,
            &PostingEngine::ClearDescriptionPosted);
    Coordinator = new PostingCoordinator(Host, this);
    connect(Coordinator, &PostingCoordinator::ArticleStarted, this, &PostingEngine::ArticleStarted);
    connect(Coordinator, &PostingCoordinator::ArticleAccepted, this,
            &PostingEngine::ArticleAccepted);
    connect(Coordinator, &PostingCoordinator::Finished, this, &PostingEngine::CoordinatorFinished);
    connect(Coordinator, &PostingCoordinator::AllClosed, this, &PostingEngine::ReportSessionEnded);
}

PostingEngine::~PostingEngine()
{
    CrcCancel = true;
    if (CrcWorker.joinable())
        CrcWorker.join();
    // The socket outlives this body as a child; nothing of it may call back.
    Link->disconnect(this);
    SslWSocket1->abort();
}

bool PostingEngine::ConnectionOpen() const
{
    return SslWSocket1->state() != QAbstractSocket::UnconnectedState ||
           Coordinator->ConnectionsOpen();
}

bool PostingEngine::DescriptionPosted() const
{
    return CoordinatorRun ? Coordinator->DescriptionPosted() : DescriptionWasPosted;
}

void PostingEngine::SetWatchdogInterval(int milliseconds)
{
    WatchdogInterval = milliseconds;
    WaitServer.setInterval(milliseconds);
}

void PostingEngine::ClearDescriptionPosted()
{
    DescriptionWasPosted = false;
    Coordinator->Forget();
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
    list.SetLocked(true);
    Host.EnterPostingState();

    CoordinatorRun = account.Connections > 1;
    if (CoordinatorRun) {
        Coordinator->Start(account.Connections, WatchdogInterval);
        return StartResult::Started;
    }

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
    if (CoordinatorRun) {
        Host.LogError(QString::fromLatin1(CanceledText));
        Coordinator->Stop(RunOutcome::Cancelled);
        return;
    }
    if (CrcPassRunning)
        CrcCancel = true;
    Host.LogError(QString::fromLatin1(CanceledText));
    AbortSession(RunOutcome::Cancelled);
}

void PostingEngine::SetMessageIdSource(std::function<QByteArray()> source)
{
    Coordinator->SetMessageIdSource(source);
    MessageIdSource = std::move(source);
}

void PostingEngine::AbortPosting()
{
    if (Active && CoordinatorRun) {
        Coordinator->Stop(RunOutcome::Failed);
        return;
    }
    const bool wasActive = Active;
    AbortSession();
    // An idle window goes through its end of a run as well: rows left in the
    // list are then the ones a resumed run starts with.
    if (!wasActive)
        FinishPosting(RunOutcome::Failed);
}

void PostingEngine::Shutdown()
{
    Coordinator->Abandon();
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

void PostingEngine::FinishPosting(RunOutcome outcome)
{
    ArticleInFlight = false;
    SendFailures = 0;
    ConnectTicks = 0;
    PreparePending = false;
    // Rows left behind mean the first of them was interrupted.
    Resume = !Host.FileList().IsEmpty();
    Active = false;
    Host.FileList().SetLocked(false);
    Host.FinishPosting();
    Q_EMIT RunFinished(outcome);
}

void PostingEngine::EndOfBatch()
{
    OpenPartCount = 0;
    DescriptionWasPosted = false;
    FinishPosting(RunOutcome::Done);
}

void PostingEngine::Fail(const QString &message)
{
    Host.LogError(message);
    AbortSession();
}

void PostingEngine::AbortSession(RunOutcome outcome)
{
    DropWaitingPart();
    RetryPending = false;
    RetryBody = QByteArray();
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
        FinishPosting(outcome);
    ReportSessionEnded();
}

void PostingEngine::CoordinatorFinished(RunOutcome outcome)
{
    Active = false;
    Resume = false;
    Host.FileList().SetLocked(false);
    if (outcome != RunOutcome::Done)
        Host.SetListRed(true);
    Host.FinishPosting();
    Q_EMIT RunFinished(outcome);
}

// With small writes and no wait between them, nearly all the cost of sending
// is the system putting each write into a segment of its own. Corking the
// article's plain connection keeps the same writes and bytes in the same
// order and lets the system fill whole segments; TLS records are left alone.
void PostingEngine::SetCork(bool on)
{
#ifdef Q_OS_LINUX
    if (on == Corked)
        return;
    Corked = on;
    if (Link->Encrypted() || Host.CurrentAccount().TLS)
        return;
    const qintptr descriptor = SslWSocket1->socketDescriptor();
    if (descriptor < 0)
        return;
    const int value = on ? 1 : 0;
    ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
#else
    Q_UNUSED(on);
#endif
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
    // The list is locked during a run; should it change anyway, a row moved
    // under the engine must not be posted in part or removed unposted.
    if (!first && OpenPartCount > 0 && list.First().Path != CurrentPath) {
        Fail(QString::fromLatin1(ListChangedText).arg(CurrentPath));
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
    if (!account.Split && CurrentSize > SingleArticleLimit) {
        Fail(QString::fromLatin1(TooLargeForOneArticleText)
                 .arg(CurrentPath, QString::number(SingleArticleLimit / (1024 * 1024))));
        return;
    }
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
    if (!BuildNextPart(first))
        return;
    if (first) {
        DescriptionBody = DescriptionBodyText(Host.FileList().Entries(), Host.CurrentAccount(),
                                              Host.DescriptionText());
        if (!DescriptionWasPosted && !HeadersFit(DescriptionSubject(Host.SubjectText(), FileCount),
                                                 LinesValueOf(DescriptionBody)))
            return;
        OpenConnection();
    }
}

bool PostingEngine::HeadersFit(const QByteArray &subject, qint64 lines)
{
    const QString problem = LongHeaderProblem(ArticleHeaders(
        Host.CurrentAccount(), Host.NewsgroupsText(), subject, DateHeaderText(), lines));
    if (problem.isEmpty())
        return true;
    Fail(problem);
    return false;
}

// Why the first row's file is no longer the one listed, or nothing.
QString PostingEngine::FileChangeSinceListed() const
{
    const FileEntry &row = Host.FileList().First();
    const FileKind kind = KindOfFile(CurrentPath);
    if (kind != FileKind::Regular)
        return FileKindText(kind);
    const QFileInfo info(CurrentPath);
    if (info.size() != row.Size)
        return QStringLiteral("listed with %1 bytes, now %2").arg(row.Size).arg(info.size());
    if (row.Modified.isValid() && info.lastModified() != row.Modified)
        return QStringLiteral("modified since it was listed");
    return {};
}

void PostingEngine::FailFileChanged(const QString &why)
{
    // The next run starts the file afresh (checksum included) with what it now
    // holds; a file that is gone or empty keeps its row and fails again.
    const QFileInfo info(CurrentPath);
    if (KindOfFile(CurrentPath) == FileKind::Regular && info.size() > 0)
        Host.FileList().UpdateFirst(info.size(), info.lastModified());
    Part.PartsDone = 0;
    LastPath.clear();
    Fail(QString::fromLatin1(FileChangedText).arg(CurrentPath, why));
}

bool PostingEngine::BuildNextPart(bool first)
{
    if (const QString why = FileChangeSinceListed(); !why.isEmpty()) {
        FailFileChanged(why);
        return false;
    }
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
    // A part read while the file changed: whatever it holds is not the file
    // the checksum and the size in its headers describe.
    if (built->ReadIncomplete) {
        FailFileChanged(QStringLiteral("part %1 could not be read in full").arg(readPartsDone + 1));
        return false;
    }
    if (const QString why = FileChangeSinceListed(); !why.isEmpty()) {
        FailFileChanged(why);
        return false;
    }
    PartRawBytes = built->PartBegin - job.State.PartBegin;
    Part.NextPartBody = std::move(built->NextPartBody);
    Part.LinesValue = built->LinesValue;
    Part.ProgressLabel = built->ProgressLabel;
    Part.PartBegin = built->PartBegin;
    Part.PartNumber = built->PartNumber;
    DropWaitingPart();
    if (!HeadersFit(FilePartSubject(Host.SubjectText(), FileNumber, FileCount, Part.FileName,
                                    Part.PartNumber - 1, Part.PartCount, Part.MultiPart),
                    Part.LinesValue))
        return false;
    Host.SetStatusText(Part.ProgressLabel);
    return true;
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
    Corked = false;
    SendFailures = 0;
    Connected = false;
    SendReady = false;
    QuitSent = false;
    RelogonTried = false;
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
    Link->Open(account.Server, account.Port, {account.TLS, account.TLSFingerprint},
               QIODevice::ReadWrite | QIODevice::Unbuffered);
    SslWSocket1 = &Link->Socket();
}

// ---------------------------------------------------------------------------
// Articles and the send queue

void PostingEngine::SendArticle(bool isFilePart)
{
    const Account account = Host.CurrentAccount();
    if (RetryPending) {
        // The same article once more, under a new Message-ID.
        RetryPending = false;
        SentArticle.MessageId = MessageIdSource();
        const QByteArray article =
            ComposeArticle(ArticleHeaders(account, Host.NewsgroupsText(), RetrySubject,
                                          DateHeaderText(), RetryLines, SentArticle.MessageId),
                           RetryBody);
        TraceArticle(WireName, article.size());
        Host.BeginArticleProgress(article.size());
        ArticleInFlight = true;
        SentArticle.Bytes = article.size();
        BatchTotal += article.size();
        Host.SetBatchMaximum(BatchTotal);
        QueueForSending(article);
        return;
    }
    // After the server's 340 an article must follow; waiting for nothing
    // would only end in a time-out that names the wrong cause.
    if (isFilePart ? Part.NextPartBody.isEmpty() : DescriptionBody.isEmpty()) {
        Fail(QString::fromLatin1(NoArticleText));
        return;
    }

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
    SentArticle = PostedArticle();
    if (MessageIdSource) {
        SentArticle.MessageId = MessageIdSource();
        SentArticle.FilePath = isFilePart ? CurrentPath : QString();
        SentArticle.FirstSubject =
            isFilePart ? FilePartSubject(Host.SubjectText(), FileNumber, FileCount, Part.FileName,
                                         1, Part.PartCount, Part.MultiPart)
                       : subject;
        SentArticle.PartNumber = isFilePart ? Part.PartNumber - 1 : 1;
        SentArticle.PartCount = isFilePart && Part.MultiPart ? Part.PartCount : 1;
        SentArticle.Poster = FromValue(account);
        SentArticle.Newsgroups = Host.NewsgroupsText();
    }
    const QByteArray article =
        ComposeArticle(ArticleHeaders(account, Host.NewsgroupsText(), subject, DateHeaderText(),
                                      lines, SentArticle.MessageId),
                       body);
    RetryDone = false;
    if (MessageIdSource) {
        RetrySubject = subject;
        RetryBody = body; // shared, not copied
        RetryLines = lines;
    }
    body = QByteArray();

    TraceArticle(WireName, article.size());
    Host.BeginArticleProgress(article.size());
    ArticleInFlight = true;
    SentArticle.Kind = isFilePart ? ArticleKind::FilePart : ArticleKind::Description;
    SentArticle.Label = isFilePart ? Part.ProgressLabel : QString::fromLatin1(DescriptionLabel);
    SentArticle.Bytes = article.size();
    Q_EMIT ArticleStarted(SentArticle);
    if (isFilePart) {
        BatchTotal += article.size() - PartRawBytes;
        Host.SetBatchMaximum(BatchTotal);
    }
    if (FirstArticlePending) {
        Host.StartProgressClock();
        FirstArticlePending = false;
    }
    SetCork(true);
    QueueForSending(article);
    if (isFilePart)
        PredictNextPart();
}

void PostingEngine::QueueCommand(const QByteArray &command)
{
    ArticleInFlight = false;
    TraceCommand(WireName, command);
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
        // The article's last chunk is with the system: its tail goes out now,
        // so the server's 240 is not held up.
        SetCork(false);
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
    if (ReceiveBuffer.Overflowed()) {
        if (Session == SessionState::Closing) {
            ReceiveBuffer.Clear();
            return;
        }
        Fail(QString::fromLatin1(ReplyTooLongText).arg(ReceiveBuffer.Limit()) +
             VisibleServerText(ReceiveBuffer.Pending()));
        return;
    }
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
// The probe and the logon between the greeting and the first POST are
// ProbeAndLogon's; a server that asks for the logon only at POST gets it then:
//   C: POST                              S: 480 Authentication required
//   C: AUTHINFO USER name ... S: 281     C: POST (once more)
void PostingEngine::HandleReply(const QByteArray &reply)
{
    TraceReply(WireName, reply);
    if (PreparePending)
        return; // nothing was asked; the next command follows the checksum pass
    // No server answers a command before it has it whole: a reply while an
    // article is still going out (a "240" for a part the server then refuses)
    // must not count as its acceptance.
    if (Session != SessionState::Closing &&
        (SendOffset < SendBuffer.size() || SslWSocket1->bytesToWrite() > 0)) {
        Fail(WithReply(EarlyReplyText, reply));
        return;
    }
    const QByteArray code = reply.left(3);
    switch (Session) {
    case SessionState::Greeting:
        if (!reply.startsWith('2')) {
            Fail(WithReply(UnexpectedResponseText, reply));
            return;
        }
        Session = SessionState::Logon;
        RelogonState = SessionState::Closing;
        QueueCommand(Logon.StartProbe());
        return;
    case SessionState::Logon:
        HandleLogonStep(Logon.Handle(reply, CredentialsOf(Host.CurrentAccount())), reply);
        return;
    case SessionState::DescriptionPost:
        if (code == "480" && StartRelogon(Session))
            return;
        if (code != "340") {
            Fail(WithReply(PostingNotAllowedText, reply));
            return;
        }
        Session = SessionState::DescriptionSent;
        SendArticle(false);
        return;
    case SessionState::DescriptionSent:
        if (code != "240" && RetryDuplicate(reply, SessionState::DescriptionPost))
            return;
        if (code != "240") {
            Fail(WithReply(PostNotAcceptedText, reply));
            return;
        }
        DescriptionWasPosted = true;
        Q_EMIT ArticleAccepted(SentArticle);
        Session = SessionState::PartPost;
        QueueCommand("POST");
        return;
    case SessionState::PartPost:
        if (code == "480" && StartRelogon(Session))
            return;
        if (code != "340") {
            Fail(WithReply(PostingNotAllowedText, reply));
            return;
        }
        Session = SessionState::PartSent;
        SendArticle(true);
        return;
    case SessionState::PartSent:
        if (code != "240" && RetryDuplicate(reply, SessionState::PartPost))
            return;
        if (code != "240") {
            Fail(WithReply(PostNotAcceptedText, reply));
            return;
        }
        SavedFileIndex = FileNumber;
        SavedFileTotal = FileCount;
        Q_EMIT ArticleAccepted(SentArticle);
        if (Host.CurrentAccount().Split && Part.MultiPart) {
            Part.PartsDone += 1;
            if (Part.PartsDone >= Part.PartCount) {
                Part.PartsDone = 0;
                Resume = false;
            }
        }
        PrepareNextArticle(false);
        // Closing: the run failed while preparing (the batch's end leaves the
        // state alone, and QUIT follows).
        if (!PreparePending && Session != SessionState::Closing)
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

void PostingEngine::HandleLogonStep(const ProbeAndLogon::Step &step, const QByteArray &reply)
{
    switch (step.What) {
    case ProbeAndLogon::Outcome::Send:
        QueueCommand(step.Command);
        return;
    case ProbeAndLogon::Outcome::LineBreak:
        Fail(ProbeAndLogon::LineBreakText());
        return;
    case ProbeAndLogon::Outcome::NotChallenged:
        Fail(WithReply(UnexpectedOrAuthText, reply));
        return;
    case ProbeAndLogon::Outcome::UserRefused:
        Fail(WithReply(AuthenticationFailedText, reply));
        return;
    case ProbeAndLogon::Outcome::Answered:
        break;
    }
    const QByteArray code = reply.left(3);
    if (RelogonState != SessionState::Closing) {
        // The logon asked for by POST: only a real success sends POST again.
        if (code != "281") {
            Fail(WithReply(AuthenticationFailedText, reply));
            return;
        }
        Session = RelogonState;
        QueueCommand("POST");
        return;
    }
    if (!AcceptedLogonResult(code)) {
        Fail(WithReply(UnexpectedOrAuthText, reply));
        return;
    }
    Session = DescriptionWasPosted ? SessionState::PartPost : SessionState::DescriptionPost;
    QueueCommand("POST");
}

// A server may ask for the logon only when POST is sent. With a user name on
// the account the engine logs on then and sends POST again, once per
// connection; a second 480 is a refusal like any other.
bool PostingEngine::StartRelogon(SessionState postState)
{
    const Account account = Host.CurrentAccount();
    if (RelogonTried || account.Username.isEmpty())
        return false;
    RelogonTried = true;
    RelogonState = postState;
    Session = SessionState::Logon;
    HandleLogonStep(Logon.StartLogon(CredentialsOf(account)), {});
    return true;
}

// Our own Message-ID met one the server already holds: one more try under a
// new one, then the refusal stands like any other.
bool PostingEngine::RetryDuplicate(const QByteArray &reply, SessionState postState)
{
    if (!MessageIdSource || RetryDone || !IsDuplicateMessageIdReply(reply))
        return false;
    Host.LogError(WithReply(DuplicateIdText, reply));
    RetryDone = true;
    RetryPending = true;
    Session = postState;
    QueueCommand("POST");
    return true;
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
