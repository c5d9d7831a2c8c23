#include "PostingCoordinator.h"

#include "ArticleComposer.h"
#include "FileListModel.h"
#include "PartSize.h"
#include "PostingHost.h"
#include "RegularFile.h"
#include "ServerText.h"
#include "SourceFile.h"
#include "Textcodecs.h"

#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

const char DescriptionLabel[] = "description";
const char ListChangedText[] =
    "The file list changed during the run: %1 is no longer its first row. Nothing more was "
    "posted.";
const char FileChangedText[] =
    "The file changed while it was posted: %1 (%2). Nothing more of it was posted; the next "
    "run posts it again from its first part.";
const char UnreadableText[] =
    "The file could not be read: %1 (%2). Nothing more of it was posted; the next run posts it "
    "again from its first part.";
const char TooLargeForOneArticleText[] =
    "%1 is larger than %2 MiB, more than one article can carry; turn splitting on to post it.";
const char HeaderTooLongText[] = "The %1 header would be %2 bytes long, more than the %3 a "
                                 "header line may have; nothing was posted: %4...";
const char DuplicateIdText[] =
    "The server already holds an article with this Message-ID; asking whether it is this one. "
    "Server replied: ";
const char FewerConnectionsText[] =
    "The server refused another connection; posting goes on over %1.";

// Unsplit, a file is one article, built and held in memory whole (its
// "Lines:" header needs the encoded body); real servers take far less.
constexpr qint64 SingleArticleLimit = qint64(64) * 1024 * 1024;
// RFC 5536: header lines are kept to 998 octets; servers refuse longer ones.
constexpr qsizetype HeaderLineLimit = 998;
// Parts read and encoded ahead beyond the one each connection carries.
constexpr qint64 PreparedAhead = 2;

// Pause before a failed connection is opened again, in watchdog ticks (the
// first pause; each further one doubles it).
constexpr int ReopenPauseTicks = 2;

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

} // namespace

PostingCoordinator::PostingCoordinator(PostingHost &host, QObject *parent)
    : QObject(parent), Host(host)
{
    connect(&Preparer, &ArticlePreparer::Prepared, this, &PostingCoordinator::PartPrepared);
}

PostingCoordinator::~PostingCoordinator() = default;

SessionSettings PostingCoordinator::Settings() const
{
    return SessionSettingsFor(Run.PostingAccount, Host.ServerTimeoutSeconds(), WatchdogInterval);
}

// ---------------------------------------------------------------------------
// Starting

void PostingCoordinator::Start(int connections, int watchdogInterval)
{
    WatchdogInterval = watchdogInterval;
    Connections = qMax(1, connections);
    const FileListModel &list = Host.FileList();
    Run = {Host.CurrentAccount(), Host.NewsgroupsText(), Host.SubjectText(), Host.DescriptionText(),
           list.Entries()};
    const Account &account = Run.PostingAccount;
    Split = account.Split;
    PartSize = PartSizeOf(account);
    if (NewBatch) {
        Batch.Forget();
        Checksums.clear();
        NewBatch = false;
    }
    const bool begun = !BatchPlanned;
    if (begun) {
        FileTotal = list.Count();
        FilesReleased = 0;
        // A continued batch whose first files were posted whole lists only
        // the rest: its articles keep their numbers in the whole batch.
        if (Restoring && Restoring->Header.Files.size() > FileTotal) {
            FilesReleased = Restoring->Header.Files.size() - FileTotal;
            FileTotal = Restoring->Header.Files.size();
        }
        BatchPlanned = true;
        Q_EMIT BatchBegun();
    }
    Planned.clear();
    PlannedModifiedMs.clear();
    PlannedRows = Run.Rows;
    for (const FileEntry &row : std::as_const(PlannedRows)) {
        const qint64 size = qMax<qint64>(0, row.Size);
        Planned.append({row.Path, Split ? PartCountFor(size, PartSize) : 1});
        PlannedModifiedMs.append(row.Modified.isValid() ? row.Modified.toMSecsSinceEpoch() : -1);
    }
    RowsReleasedThisRun = 0;
    if (begun) {
        Generations.clear();
        DerivedIds =
            Journal && Journal->Header().OwnMessageIds && !Journal->Header().IdSalt.isEmpty();
        if (Restoring) {
            const JournalContents contents = std::move(*Restoring);
            Restoring.reset();
            Restore(contents);
        }
    }
    Batch.Plan(Planned, true);
    Running = true;
    EndKind = FailureKind::None;
    ClockStarted = false;
    WaitingForFirstPart = false;
    OpeningPart.reset();
    Building.clear();
    Summing.clear();
    Ready.clear();
    DropSlots();
    LastPath = CurrentPath();
    PreparedBound = qMin<qint64>(Connections, qMax<qint64>(1, Batch.Queued())) + PreparedAhead;
    PreparedPeak = 0;
    Preparer.SetThreads(int(qMin<qint64>(PreparedBound, qMax(1, QThread::idealThreadCount()))));

    // Resuming: each part accepted before leaves the gauge, at the part's size
    // plus the encoding's 4 %.
    BatchBytes = list.TotalSize();
    bool resumed = false;
    for (const BatchFile &file : std::as_const(Planned)) {
        const qint64 accepted = Split ? Batch.AcceptedParts(file.Path) : 0;
        for (qint64 i = 0; i < accepted; ++i)
            BatchBytes = qint64(double(BatchBytes) - double(PartSize) * 1.04);
        resumed = resumed || accepted > 0;
    }
    BatchBytes = qMax<qint64>(0, BatchBytes);
    if (resumed)
        Q_EMIT BatchMaximumChanged(BatchBytes);

    if (!CheckBeforeConnecting())
        return;
    // The first part is read and checked before any connection opens, so a
    // file that changed or vanished fails the run without a word to the server.
    for (qint64 i = 0;; ++i) {
        const std::optional<BatchArticle> next = Batch.Peek(i);
        if (!next)
            break;
        if (next->Kind != ArticleKind::FilePart)
            continue;
        OpeningPart = KeyOf(*next);
        WaitingForFirstPart = true;
        Submit(*next);
        Pump();
        return;
    }
    OpenSessions();
}

bool PostingCoordinator::HeadersFit(const QByteArray &subject, qint64 lines)
{
    const QString problem = LongHeaderProblem(
        ArticleHeaders(Run.PostingAccount, Run.Newsgroups, subject, DateHeaderText(), lines));
    if (problem.isEmpty())
        return true;
    Fail(problem, FailureKind::LocalError);
    return false;
}

// What no connection could mend: a file too large for the one article it
// would be, or a header line longer than servers take.
bool PostingCoordinator::CheckBeforeConnecting()
{
    for (qint64 row = 0; row < Planned.size(); ++row) {
        if (!Split && PlannedRows.at(row).Size > SingleArticleLimit) {
            Fail(QString::fromLatin1(TooLargeForOneArticleText)
                     .arg(Planned.at(row).Path,
                          QString::number(SingleArticleLimit / (qint64(1024) * 1024))),
                 FailureKind::LocalError);
            return false;
        }
    }
    for (qint64 row = 0; row < Planned.size(); ++row) {
        const qint64 count = Planned.at(row).PartCount;
        const bool multiPart = Split && count > 1;
        const QByteArray subject =
            FilePartSubject(Run.Subject, FileNumberOf(row), FileTotal,
                            WireFileName(Planned.at(row).Path), 1, count, multiPart);
        // The Lines value of a full part, which no header line's length hinges on.
        if (!HeadersFit(subject, PartSize / 64 + 3))
            return false;
    }
    if (!Batch.DescriptionPosted()) {
        const QByteArray body = DescriptionBodyText(Run.Rows, Run.PostingAccount, Run.Description);
        if (!HeadersFit(DescriptionSubject(Run.Subject, FileTotal), LinesValueOf(body)))
            return false;
    }
    return true;
}

// The sessions of the last run go once the event that started this one is
// over: it may be a signal of one of them.
void PostingCoordinator::DropSlots()
{
    for (const auto &slot : Slots) {
        slot->Session->disconnect(this);
        slot->Session->Abort();
        slot->Session.release()->deleteLater();
    }
    Slots.clear();
}

void PostingCoordinator::OpenSessions()
{
    const qint64 wanted = qMin<qint64>(Connections, qMax<qint64>(1, Batch.Queued()));
    for (qint64 i = 0; i < wanted; ++i) {
        auto slot = std::make_unique<Slot>();
        slot->Session = std::make_unique<PostingSession>();
        slot->Pause = std::make_unique<QTimer>();
        slot->Pause->setSingleShot(true);
        Slot *raw = slot.get();
        PostingSession *session = slot->Session.get();
        connect(session, &PostingSession::Ready, this, [this, raw] { Feed(*raw); });
        connect(session, &PostingSession::Sending, this, [this, raw] { SessionSending(*raw); });
        connect(session, &PostingSession::Accepted, this, [this, raw] { SessionAccepted(*raw); });
        connect(session, &PostingSession::Confirmed, this, [this, raw] { SessionConfirmed(*raw); });
        connect(session, &PostingSession::DuplicateRefused, this,
                [this, raw](const QByteArray &reply) { SessionRefusedDuplicate(*raw, reply); });
        connect(session, &PostingSession::Failed, this,
                [this, raw](const QString &message, FailureKind kind) {
                    SessionFailed(*raw, message, kind);
                });
        connect(session, &PostingSession::Closed, this, &PostingCoordinator::SessionClosed);
        connect(session, &PostingSession::BytesSent, this, &PostingCoordinator::BytesSent);
        connect(raw->Pause.get(), &QTimer::timeout, this,
                [this, raw] { raw->Session->Open(Settings()); });
        Slots.push_back(std::move(slot));
    }
    for (const auto &slot : Slots)
        slot->Session->Open(Settings());
}

// ---------------------------------------------------------------------------
// Reading and encoding ahead

qint64 PostingCoordinator::PreparedCount() const
{
    qint64 count = qint64(Building.size()) + qint64(Ready.size());
    for (const auto &slot : Slots)
        count += slot->Part ? 1 : 0;
    return count;
}

// Starts the next parts of the queue, in its order, as far as the bound allows.
void PostingCoordinator::Pump()
{
    if (!Running)
        return;
    for (qint64 i = 0; PreparedCount() < PreparedBound; ++i) {
        const std::optional<BatchArticle> next = Batch.Peek(i);
        if (!next)
            break;
        if (next->Kind != ArticleKind::FilePart)
            continue;
        const PartKey key = KeyOf(*next);
        if (Building.count(key) == 0 && Ready.count(key) == 0)
            Submit(*next);
    }
}

PartJob PostingCoordinator::JobFor(const BatchArticle &article) const
{
    const BatchFile &file = Planned.at(article.Row);
    const FileEntry &row = PlannedRows.at(article.Row);
    PartJob job;
    job.Path = file.Path;
    job.FileSize = qMax<qint64>(0, row.Size);
    job.Modified = row.Modified;
    job.ModifiedMs = PlannedModifiedMs.at(article.Row);
    job.Split = Split;
    job.State.PartSize = PartSize;
    job.State.PartsDone = article.PartNumber - 1;
    job.State.PartNumber = article.PartNumber;
    job.State.PartBegin = (article.PartNumber - 1) * PartSize + 1;
    job.State.PartCount = file.PartCount;
    return job;
}

void PostingCoordinator::Submit(const BatchArticle &article)
{
    Building.insert(KeyOf(article));
    Preparer.Prepare(article.Row, article.PartNumber, JobFor(article));
    PreparedPeak = qMax(PreparedPeak, PreparedCount());
}

FileChecksum &PostingCoordinator::ChecksumOf(qint64 row)
{
    const BatchFile &file = Planned.at(row);
    FileChecksum &checksum = Checksums[file.Path];
    // Another split size (or a file planned afresh) makes other parts.
    if (checksum.PartTotal() != file.PartCount)
        checksum = FileChecksum(file.PartCount);
    return checksum;
}

void PostingCoordinator::NoteChecksum(const PreparedPart &part)
{
    if (part.ChangedBefore.isEmpty() && part.ReadError.isEmpty() && !part.State.ReadIncomplete)
        ChecksumOf(part.Row).AddPart(part.PartNumber, part.State.PartCrc, part.PartLength);
}

// A last part waits for the checksums of the parts before it. Those prepared
// in this run or an earlier one are known; only a part never prepared (none
// in a batch this program ran from its start) is read again, for its
// checksum alone.
void PostingCoordinator::RequestMissingChecksums(qint64 row)
{
    const FileChecksum &checksum = ChecksumOf(row);
    for (qint64 number = 1; number < Planned.at(row).PartCount; ++number) {
        const PartKey key{row, number};
        if (checksum.Knows(number) || Building.count(key) != 0 || Summing.count(key) != 0)
            continue;
        PartJob job = JobFor({ArticleKind::FilePart, row, number});
        job.ChecksumOnly = true;
        Summing.insert(key);
        Preparer.Prepare(row, number, job);
    }
}

void PostingCoordinator::DeliverAwaitingFileCrc()
{
    for (const auto &slot : Slots) {
        if (!Running)
            return;
        if (!slot->AwaitingFileCrc || !slot->Part || !ChecksumOf(slot->Part->Row).Whole())
            continue;
        slot->AwaitingFileCrc = false;
        PreparedPart part = std::move(*slot->Part);
        slot->Part.reset();
        Deliver(*slot, std::move(part));
    }
}

void PostingCoordinator::PartPrepared(const PreparedPart &part)
{
    if (!Running)
        return;
    const PartKey key{part.Row, part.PartNumber};
    if (part.ChecksumOnly) {
        if (Summing.erase(key) == 0)
            return;
        if (!part.ChangedBefore.isEmpty() || !part.ReadError.isEmpty() ||
            part.State.ReadIncomplete) {
            CheckPrepared(part);
            return;
        }
        NoteChecksum(part);
        DeliverAwaitingFileCrc();
        return;
    }
    if (Building.erase(key) == 0)
        return; // not asked for in this run
    NoteChecksum(part);
    for (const auto &slot : Slots) {
        if (slot->Waiting && slot->Carried && KeyOf(*slot->Carried) == key) {
            slot->Waiting = false;
            Deliver(*slot, part);
            DeliverAwaitingFileCrc();
            Pump();
            return;
        }
    }
    Ready.emplace(key, part);
    if (OpeningPart == key) {
        WaitingForFirstPart = false;
        OpeningPart.reset();
        if (!CheckPrepared(part))
            return;
        OpenSessions();
    }
    DeliverAwaitingFileCrc();
    Pump();
}

qint64 PostingCoordinator::FileNumberOf(qint64 row) const
{
    return FilesReleased - RowsReleasedThisRun + row + 1;
}

// The part may go out: the list still starts with the rows this run planned,
// the file is still the one listed, and the part's headers fit.
bool PostingCoordinator::CheckPrepared(const PreparedPart &part)
{
    const FileListModel &list = Host.FileList();
    const qint64 top = RowsReleasedThisRun;
    const qint64 listRow = part.Row - top;
    if (list.IsEmpty() || top >= Planned.size() || list.First().Path != Planned.at(top).Path ||
        listRow >= list.Count() || list.At(listRow).Path != Planned.at(part.Row).Path) {
        Fail(QString::fromLatin1(ListChangedText)
                 .arg(Planned.at(qMin<qint64>(top, Planned.size() - 1)).Path),
             FailureKind::LocalError);
        return false;
    }
    const FileEntry &row = PlannedRows.at(part.Row);
    // The path is asked again as the part goes: a file deleted or replaced
    // since it was opened fails here.
    if (const QString why =
            SourceFile::ChangeAt(row.Path, row.Size, PlannedModifiedMs.at(part.Row));
        !why.isEmpty()) {
        FailFileChanged(part.Row, why);
        return false;
    }
    if (!part.ChangedBefore.isEmpty()) {
        FailFileChanged(part.Row, part.ChangedBefore);
        return false;
    }
    if (!part.ReadError.isEmpty()) {
        FailFile(part.Row, QString::fromLatin1(UnreadableText).arg(row.Path, part.ReadError),
                 FailureKind::LocalError);
        return false;
    }
    // A part read while the file changed: whatever it holds is not the file
    // the checksum and the size in its headers describe.
    if (part.State.ReadIncomplete) {
        FailFileChanged(part.Row,
                        QStringLiteral("part %1 could not be read in full").arg(part.PartNumber));
        return false;
    }
    return HeadersFit(FilePartSubject(Run.Subject, FileNumberOf(part.Row), FileTotal,
                                      part.State.FileName, part.PartNumber, part.State.PartCount,
                                      part.State.MultiPart),
                      part.State.LinesValue);
}

void PostingCoordinator::FailFileChanged(qint64 row, const QString &why)
{
    FailFile(row, QString::fromLatin1(FileChangedText).arg(Planned.at(row).Path, why),
             FailureKind::FileChanged);
}

void PostingCoordinator::FailFile(qint64 row, const QString &message, FailureKind kind)
{
    // The next run starts the file afresh (checksums included) with what it
    // now holds; a file that is gone or empty keeps its row and fails again.
    const QString path = Planned.at(row).Path;
    const QFileInfo info(path);
    if (KindOfFile(path) == FileKind::Regular && info.size() > 0)
        Host.FileList().UpdateRow(row - RowsReleasedThisRun, info.size(), info.lastModified());
    Batch.ForgetFile(path);
    Checksums.erase(path);
    Preparer.CloseFile(path);
    ForgetUnsure(path);
    // What the server holds under the file's Message-IDs is the file as it
    // was: its parts go out under new ones.
    if (DerivedIds)
        ++Generations[{path, 0}];
    Fail(message, kind);
}

void PostingCoordinator::Fail(const QString &message, FailureKind kind)
{
    Host.LogError(message);
    if (Running)
        EndKind = kind;
    Finish(RunOutcome::Failed);
}

// ---------------------------------------------------------------------------
// Handing out articles

void PostingCoordinator::Identify(PostedArticle &posted, const QString &path,
                                  const QByteArray &firstSubject, qint64 partNumber,
                                  qint64 partCount)
{
    posted.MessageId = MessageIdFor(path, partNumber);
    posted.FilePath = path;
    posted.FirstSubject = firstSubject;
    posted.Subject = firstSubject;
    posted.PartNumber = partNumber;
    posted.PartCount = partCount;
    posted.Poster = FromValue(Run.PostingAccount);
    posted.Newsgroups = Run.Newsgroups;
}

void PostingCoordinator::Feed(Slot &slot)
{
    if (!Running) {
        slot.Session->Quit();
        return;
    }
    if (slot.Carried || slot.Session->State() != ConnectionState::Idle)
        return;
    const std::optional<BatchArticle> article = Batch.Take();
    if (!article) {
        // Nothing left to hand out; an article put back later wakes it.
        if (Batch.Done()) {
            ReleaseFinishedRows();
            Finish(RunOutcome::Done);
            return;
        }
        QuitWhenOnlyPendingLeft();
        return;
    }
    slot.Carried = article;
    slot.Repeat = false;
    slot.Sent = false;
    if (article->Kind == ArticleKind::Description) {
        PostDescription(slot);
        return;
    }
    const PartKey key = KeyOf(*article);
    const auto ready = Ready.find(key);
    if (ready != Ready.end()) {
        PreparedPart part = std::move(ready->second);
        Ready.erase(ready);
        Deliver(slot, std::move(part));
        Pump();
        return;
    }
    slot.Waiting = true;
    if (Building.count(key) == 0) {
        // Keep to the bound: a part read ahead for later gives way.
        if (PreparedCount() >= PreparedBound && !Ready.empty())
            Ready.erase(std::prev(Ready.end()));
        Submit(*article);
    }
    Pump();
}

void PostingCoordinator::PostDescription(Slot &slot)
{
    const Account &account = Run.PostingAccount;
    const QByteArray body = DescriptionBodyText(Run.Rows, account, Run.Description);
    slot.Posted = PostedArticle();
    slot.Posted.Kind = ArticleKind::Description;
    slot.Posted.Label = QString::fromLatin1(DescriptionLabel);
    slot.Subject = DescriptionSubject(Run.Subject, FileTotal);
    slot.Lines = LinesValueOf(body);
    slot.Body = DotStuffed(body);
    slot.RawBytes = 0;
    if (MessageIdSource)
        Identify(slot.Posted, QString(), slot.Subject, 1, 1);
    Send(slot, account);
}

void PostingCoordinator::Send(Slot &slot, const Account &account)
{
    // An article the server may hold already goes under the Message-ID it
    // went out with, and the server is asked for it first.
    const auto unsure = slot.Carried ? Unsure.find(UnsureKey(*slot.Carried)) : Unsure.end();
    const bool askFirst = unsure != Unsure.end() && MessageIdSource;
    if (askFirst)
        slot.Posted.MessageId = unsure->second;
    const QByteArray bytes =
        ComposeArticle(ArticleHeaders(account, Run.Newsgroups, slot.Subject, DateHeaderText(),
                                      slot.Lines, slot.Posted.MessageId),
                       slot.Body);
    slot.ArticleBytes = bytes.size();
    slot.Posted.Bytes = bytes.size();
    slot.Session->Post(bytes, slot.Posted.MessageId, askFirst);
}

void PostingCoordinator::Deliver(Slot &slot, PreparedPart part)
{
    if (!CheckPrepared(part))
        return;
    if (part.State.FileCrcPending) {
        const std::optional<quint32> whole = ChecksumOf(part.Row).Whole();
        if (!whole) {
            const qint64 row = part.Row;
            slot.Part = std::move(part);
            slot.AwaitingFileCrc = true;
            RequestMissingChecksums(row);
            return;
        }
        CompleteFileCrc(part.State, *whole);
        part.FileCrc = *whole;
    } else if (!part.State.MultiPart) {
        part.FileCrc = part.State.PartCrc;
    }
    const QString &label = part.State.ProgressLabel;
    Q_EMIT StatusTextChanged(label);
    if (!Running || !slot.Carried)
        return;
    const Account &account = Run.PostingAccount;
    const PartState &state = part.State;
    const qint64 fileNumber = FileNumberOf(part.Row);
    slot.Posted = PostedArticle();
    slot.Posted.Kind = ArticleKind::FilePart;
    slot.Posted.Label = state.ProgressLabel;
    slot.Subject = FilePartSubject(Run.Subject, fileNumber, FileTotal, state.FileName,
                                   part.PartNumber, state.PartCount, state.MultiPart);
    slot.Lines = state.LinesValue;
    slot.Body = state.NextPartBody; // shared, not copied
    const qint64 size = qMax<qint64>(0, PlannedRows.at(part.Row).Size);
    slot.RawBytes = Split ? qMin(PartSize, size - (part.PartNumber - 1) * PartSize) : size;
    if (MessageIdSource)
        Identify(slot.Posted, Planned.at(part.Row).Path,
                 FilePartSubject(Run.Subject, fileNumber, FileTotal, state.FileName, 1,
                                 state.PartCount, state.MultiPart),
                 part.PartNumber, state.MultiPart ? state.PartCount : 1);
    slot.Posted.Subject = slot.Subject;
    slot.Posted.FileCrc = part.FileCrc;
    slot.Posted.PartCrc = state.PartCrc;
    slot.Part = std::move(part);
    Send(slot, account);
}

// ---------------------------------------------------------------------------
// What the sessions report

void PostingCoordinator::SessionSending(Slot &slot)
{
    slot.Sent = true;
    RecordSending(slot);
    Q_EMIT ArticleProgressBegun(slot.ArticleBytes);
    if (slot.Repeat) {
        BatchBytes += slot.ArticleBytes;
        Q_EMIT BatchMaximumChanged(BatchBytes);
        return;
    }
    Q_EMIT ArticleStarted(slot.Posted);
    if (slot.Posted.Kind == ArticleKind::FilePart) {
        // The headers and the encoding's overhead join the gauge's maximum.
        BatchBytes += slot.ArticleBytes - slot.RawBytes;
        Q_EMIT BatchMaximumChanged(BatchBytes);
    }
    if (!ClockStarted) {
        Q_EMIT ProgressClockStarted();
        ClockStarted = true;
    }
}

void PostingCoordinator::SessionRefusedDuplicate(Slot &slot, const QByteArray &reply)
{
    if (!Running || !slot.Carried)
        return;
    // The session asks for the Message-ID; should the server lack it, the
    // article goes out once more and joins the gauge again.
    Host.LogError(QString::fromLatin1(DuplicateIdText) + VisibleServerText(reply));
    slot.Repeat = true;
}

// The server said 240; the article counts once nothing contradicts it
// (SessionConfirmed). The connection takes the next article meanwhile.
void PostingCoordinator::SessionAccepted(Slot &slot)
{
    if (!slot.Carried)
        return;
    slot.Pending = slot.Carried;
    slot.PendingPosted = slot.Posted;
    slot.Carried.reset();
    slot.Part.reset();
    slot.Body = QByteArray();
    slot.Reopens = 0;
    if (!Running)
        return;
    Feed(slot);
}

void PostingCoordinator::SessionConfirmed(Slot &slot)
{
    if (!slot.Pending)
        return;
    const BatchArticle article = *slot.Pending;
    slot.Pending.reset();
    CountAccepted(article, slot.PendingPosted);
    if (!Running)
        return;
    ReleaseFinishedRows();
    if (!Running)
        return;
    if (Batch.Done())
        Finish(RunOutcome::Done);
}

void PostingCoordinator::CountAccepted(const BatchArticle &article, const PostedArticle &posted)
{
    Unsure.erase(UnsureKey(article));
    Batch.Accept(article);
    RecordAccepted(article, posted);
    Q_EMIT ArticleAccepted(posted);
}

// Every article was answered and nothing is queued: the answers to QUIT
// confirm the last ones (or show that they cannot be trusted).
void PostingCoordinator::QuitWhenOnlyPendingLeft()
{
    qint64 pending = 0;
    for (const auto &slot : Slots)
        pending += slot->Pending ? 1 : 0;
    if (pending == 0 || Batch.Queued() != 0 || Batch.InFlight() != pending)
        return;
    for (const auto &slot : Slots) {
        if (slot->Pending && slot->Session->State() == ConnectionState::Idle)
            slot->Session->Quit();
    }
}

// Rows whose parts (and those of every row above) were all accepted leave
// the list, the top first.
void PostingCoordinator::ReleaseFinishedRows()
{
    FileListModel &list = Host.FileList();
    const qint64 finished = Batch.TakeFinishedRows();
    for (qint64 i = 0; i < finished; ++i) {
        const QString &path = Planned.at(RowsReleasedThisRun).Path;
        if (list.IsEmpty() || list.First().Path != path) {
            Fail(QString::fromLatin1(ListChangedText).arg(path), FailureKind::LocalError);
            return;
        }
        list.RemoveFirst();
        // Posted whole: a later batch with the same file starts it afresh.
        Checksums.erase(path);
        Preparer.CloseFile(path);
        ++RowsReleasedThisRun;
        ++FilesReleased;
    }
    if (finished > 0)
        LastPath = CurrentPath();
}

void PostingCoordinator::SessionFailed(Slot &slot, const QString &message, FailureKind kind)
{
    if (slot.Pending) {
        // Only a desync leaves an acceptance unconfirmed: the server answered
        // some command with a reply that was not its own, so its "240" may
        // have been one too.
        if (MessageIdSource)
            Unsure[UnsureKey(*slot.Pending)] = slot.PendingPosted.MessageId;
        Batch.PutBack(*slot.Pending);
        slot.Pending.reset();
    }
    if (slot.Carried && slot.Sent && kind == FailureKind::ProtocolDesync && MessageIdSource)
        Unsure[UnsureKey(*slot.Carried)] = slot.Posted.MessageId;
    KeepMessageId(slot, kind);
    if (slot.Carried) {
        Batch.PutBack(*slot.Carried);
        if (slot.Part)
            Ready.emplace(KeyOf(*slot.Carried), std::move(*slot.Part));
        slot.Carried.reset();
    }
    slot.Part.reset();
    slot.Waiting = false;
    slot.AwaitingFileCrc = false;
    slot.Body = QByteArray();
    if (!Running)
        return;
    Host.LogError(message);
    EndKind = kind;
    if (Connections == 1) {
        // One connection: its failure ends the run, and the next run resumes.
        Finish(RunOutcome::Failed);
        return;
    }
    const bool othersGoOn = LiveSlots() > 1;
    if (kind == FailureKind::ServerRefused && othersGoOn) {
        slot.Retired = true;
        Host.LogError(QString::fromLatin1(FewerConnectionsText)
                          .arg(LiveSlots() == 1
                                   ? QStringLiteral("1 connection")
                                   : QStringLiteral("%1 connections").arg(LiveSlots())));
    } else if (slot.Reopens < ReopenLimit) {
        slot.Reopens += 1;
        slot.Pause->start(WatchdogInterval * ReopenPauseTicks * (1 << (slot.Reopens - 1)));
    } else {
        slot.Retired = true;
    }
    // The article put back goes to a connection that is waiting for one, or
    // one that said QUIT when only unconfirmed articles were left opens again.
    for (const auto &other : Slots) {
        if (other.get() == &slot || other->Retired)
            continue;
        if (other->Session->State() == ConnectionState::Idle && !other->Carried)
            Feed(*other);
        else if (other->Session->State() == ConnectionState::Closed && !other->Pause->isActive() &&
                 !other->Pending)
            other->Session->Open(Settings());
        if (!Running)
            return;
    }
    if (LiveSlots() == 0)
        Finish(RunOutcome::Failed);
}

void PostingCoordinator::SessionClosed()
{
    if (AwaitingClose && !ConnectionsOpen()) {
        AwaitingClose = false;
        Q_EMIT AllClosed();
    }
}

// ---------------------------------------------------------------------------
// Ending

void PostingCoordinator::Stop(RunOutcome outcome, FailureKind kind)
{
    if (Running && outcome == RunOutcome::Failed)
        EndKind = kind;
    Finish(outcome);
}

void PostingCoordinator::Finish(RunOutcome outcome)
{
    if (!Running)
        return;
    Running = false;
    Preparer.Cancel();
    Preparer.CloseFiles();
    Building.clear();
    Summing.clear();
    Ready.clear();
    OpeningPart.reset();
    // Answered "240" with nothing against it: they count.
    for (const auto &slot : Slots) {
        if (slot->Pending) {
            const BatchArticle article = *slot->Pending;
            slot->Pending.reset();
            CountAccepted(article, slot->PendingPosted);
        }
    }
    ReleaseFinishedRows();
    for (const auto &slot : Slots) {
        slot->Pause->stop();
        if (slot->Carried) {
            Batch.PutBack(*slot->Carried);
            slot->Carried.reset();
        }
        slot->Part.reset();
        slot->Waiting = false;
        slot->AwaitingFileCrc = false;
        slot->Body = QByteArray();
        // A failed run leaves at once; a stopped or finished one says QUIT
        // where the dialogue allows.
        if (outcome == RunOutcome::Failed)
            slot->Session->Abort();
        else
            slot->Session->Quit();
    }
    LastPath = CurrentPath();
    if (outcome == RunOutcome::Done) {
        Batch.Forget();
        BatchPlanned = false;
        Checksums.clear();
    }
    Q_EMIT Finished(outcome);
    AwaitingClose = true;
    SessionClosed();
}

void PostingCoordinator::Forget()
{
    NewBatch = true;
    Unsure.clear();
    BatchPlanned = false;
}

std::pair<QString, qint64> PostingCoordinator::UnsureKey(const BatchArticle &article) const
{
    if (article.Kind == ArticleKind::Description)
        return {QString(), 0};
    return {Planned.at(article.Row).Path, article.PartNumber};
}

// The file changed or starts afresh: what the server holds of it is another file.
void PostingCoordinator::ForgetUnsure(const QString &path)
{
    std::erase_if(Unsure, [&path](const auto &entry) { return entry.first.first == path; });
}

void PostingCoordinator::Abandon()
{
    Running = false;
    AwaitingClose = false;
    Preparer.Cancel();
    Preparer.CloseFiles();
    Building.clear();
    Summing.clear();
    Ready.clear();
    for (const auto &slot : Slots) {
        slot->Pause->stop();
        slot->Part.reset();
        slot->Session->Abort();
    }
}

// ---------------------------------------------------------------------------
// State

bool PostingCoordinator::ConnectionsOpen() const
{
    for (const auto &slot : Slots) {
        if (slot->Session->State() != ConnectionState::Closed)
            return true;
    }
    return false;
}

int PostingCoordinator::LiveSlots() const
{
    int live = 0;
    for (const auto &slot : Slots)
        live += slot->Retired ? 0 : 1;
    return live;
}

ConnectionState PostingCoordinator::FirstConnectionState() const
{
    return Slots.empty() ? ConnectionState::Closed : Slots.front()->Session->State();
}

bool PostingCoordinator::FirstCarriesDescription() const
{
    return !Slots.empty() && Slots.front()->Carried &&
           Slots.front()->Carried->Kind == ArticleKind::Description;
}

QString PostingCoordinator::CurrentPath() const
{
    if (RowsReleasedThisRun < Planned.size())
        return Planned.at(RowsReleasedThisRun).Path;
    return LastPath;
}

PartState PostingCoordinator::CurrentParts() const
{
    PartState parts;
    parts.PartSize = PartSize;
    if (RowsReleasedThisRun >= Planned.size())
        return parts;
    const BatchFile &file = Planned.at(RowsReleasedThisRun);
    parts.PartCount = file.PartCount;
    parts.MultiPart = Split && file.PartCount > 1;
    parts.PartsDone = Batch.LeadingAccepted(file.Path);
    parts.PartNumber = parts.PartsDone + 1;
    parts.PartBegin = parts.PartsDone * PartSize + 1;
    parts.FileName = WireFileName(file.Path);
    return parts;
}

// ---------------------------------------------------------------------------
// The journal

qint32 PostingCoordinator::JournalFileOf(const BatchArticle &article) const
{
    if (article.Kind == ArticleKind::Description)
        return -1;
    const qint32 file = Journal->FileIndex(Planned.at(article.Row).Path);
    return file < 0 ? NoJournalFile : file;
}

qint32 PostingCoordinator::GenerationOf(const std::pair<QString, qint64> &key) const
{
    qint32 generation = 0;
    if (const auto part = Generations.find(key); part != Generations.end())
        generation += part->second;
    if (!key.first.isEmpty()) {
        if (const auto file = Generations.find({key.first, 0}); file != Generations.end())
            generation += file->second;
    }
    return generation;
}

QByteArray PostingCoordinator::MessageIdFor(const QString &path, qint64 partNumber)
{
    if (!DerivedIds)
        return MessageIdSource();
    const bool description = path.isEmpty();
    const qint32 file = description ? -1 : Journal->FileIndex(path);
    if (file < -1 || (!description && file < 0))
        return MessageIdSource();
    const qint64 part = description ? 0 : partNumber;
    return Journal->MessageId(file, part, GenerationOf({path, part}));
}

void PostingCoordinator::NoteJournalFailure()
{
    Host.LogError(QStringLiteral("The batch journal %1 could not be written (%2); posting goes "
                                 "on without it.")
                      .arg(Journal->Path(), Journal->Error()));
}

void PostingCoordinator::RecordSending(const Slot &slot)
{
    if (!Journal || !Journal->IsOpen() || !slot.Carried)
        return;
    const qint32 file = JournalFileOf(*slot.Carried);
    if (file == NoJournalFile)
        return;
    const std::pair<QString, qint64> key = UnsureKey(*slot.Carried);
    if (!Journal->Sent(file, key.second, GenerationOf(key)))
        NoteJournalFailure();
}

void PostingCoordinator::RecordAccepted(const BatchArticle &article, const PostedArticle &posted)
{
    if (!Journal || !Journal->IsOpen())
        return;
    const qint32 file = JournalFileOf(article);
    if (file == NoJournalFile)
        return;
    const std::pair<QString, qint64> key = UnsureKey(article);
    JournalAccepted record;
    record.File = file;
    record.Part = key.second;
    record.Generation = GenerationOf(key);
    record.Bytes = posted.Bytes;
    if (article.Kind == ArticleKind::FilePart) {
        const qint64 size = qMax<qint64>(0, PlannedRows.at(article.Row).Size);
        record.Begin = Split ? (article.PartNumber - 1) * PartSize : 0;
        record.Length = Split ? qMin(PartSize, size - record.Begin) : size;
        record.PartCrc = posted.PartCrc;
        record.FileCrc = posted.FileCrc;
    }
    if (!Journal->Accepted(record))
        NoteJournalFailure();
}

// An article that went out may be on the server: it goes again under the
// same Message-ID (a server that holds it refuses it as a duplicate and is
// asked for it), unless the server refused the article itself, when it takes
// the next one.
void PostingCoordinator::KeepMessageId(const Slot &slot, FailureKind kind)
{
    if (!DerivedIds || !slot.Carried || !slot.Sent)
        return;
    if (kind != FailureKind::ArticleRefused && kind != FailureKind::DuplicateMessageId)
        return;
    const std::pair<QString, qint64> key = UnsureKey(*slot.Carried);
    Unsure.erase(key);
    ++Generations[key];
}

void PostingCoordinator::Restore(const JournalContents &contents)
{
    const JournalHeader &header = contents.Header;
    std::map<QString, qint64> rows;
    for (qint64 row = 0; row < Planned.size(); ++row)
        rows.emplace(Planned.at(row).Path, row);
    const auto rowOf = [&](qint32 file) -> qint64 {
        if (file < 0 || file >= header.Files.size())
            return -1;
        const auto row = rows.find(header.Files.at(file).Path);
        return row == rows.end() ? -1 : row->second;
    };
    const Account &account = Run.PostingAccount;
    for (const JournalAccepted &accepted : contents.Accepted) {
        PostedArticle posted;
        posted.Bytes = accepted.Bytes;
        posted.Poster = FromValue(account);
        posted.Newsgroups = Run.Newsgroups;
        if (accepted.File == -1) {
            Batch.DescriptionAcceptedBefore();
            posted.Kind = ArticleKind::Description;
            posted.Label = QString::fromLatin1(DescriptionLabel);
            posted.FirstSubject = DescriptionSubject(Run.Subject, FileTotal);
            posted.Subject = posted.FirstSubject;
        } else {
            const qint64 row = rowOf(accepted.File);
            if (row < 0)
                continue;
            const BatchFile &file = Planned.at(row);
            if (accepted.Part < 1 || accepted.Part > file.PartCount)
                continue;
            Batch.AcceptedBefore(file.Path, file.PartCount, accepted.Part);
            FileChecksum &checksum = ChecksumOf(row);
            checksum.AddPart(accepted.Part, accepted.PartCrc, accepted.Length);
            const bool multiPart = Split && file.PartCount > 1;
            const QByteArray name = WireFileName(file.Path);
            const qint64 number = FileNumberOf(row);
            posted.Kind = ArticleKind::FilePart;
            posted.FilePath = file.Path;
            posted.PartNumber = accepted.Part;
            posted.PartCount = multiPart ? file.PartCount : 1;
            posted.FirstSubject =
                FilePartSubject(Run.Subject, number, FileTotal, name, 1, file.PartCount, multiPart);
            posted.Subject = FilePartSubject(Run.Subject, number, FileTotal, name, accepted.Part,
                                             file.PartCount, multiPart);
            posted.Label = QString::fromUtf8(name);
            posted.PartCrc = accepted.PartCrc;
            posted.FileCrc = accepted.FileCrc;
        }
        if (header.OwnMessageIds)
            posted.MessageId =
                Journal ? Journal->MessageId(accepted.File, accepted.Part, accepted.Generation)
                        : BatchJournal::DerivedMessageId(header.IdSalt, accepted.File,
                                                         accepted.Part, accepted.Generation);
        Q_EMIT ArticleRestored(posted);
    }
    if (!DerivedIds)
        return;
    for (const JournalSent &sent : contents.Unconfirmed) {
        const qint64 row = rowOf(sent.File);
        if (sent.File != -1 && row < 0)
            continue;
        const std::pair<QString, qint64> key{sent.File == -1 ? QString() : Planned.at(row).Path,
                                             sent.File == -1 ? 0 : sent.Part};
        if (sent.Generation > 0)
            Generations[key] = sent.Generation;
        Unsure[key] = Journal->MessageId(sent.File, key.second, sent.Generation);
    }
    for (const JournalAccepted &accepted : contents.Accepted) {
        if (accepted.Generation > 0 && accepted.File >= 0 && rowOf(accepted.File) >= 0)
            Generations[{Planned.at(rowOf(accepted.File)).Path, accepted.Part}] =
                accepted.Generation;
    }
}
