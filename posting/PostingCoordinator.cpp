#include "PostingCoordinator.h"

#include "AccountPoster.h"
#include "ArticleComposer.h"
#include "FileListModel.h"
#include "PostingHost.h"
#include "RegularFile.h"
#include "RunChecks.h"
#include "ServerText.h"
#include "SourceFile.h"
#include "Textcodecs.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

namespace {

const char ListChangedText[] =
    "The file list changed during the run: %1 is no longer its first row. Nothing more was "
    "posted.";
const char FileChangedText[] =
    "The file changed while it was posted: %1 (%2). Nothing more of it was posted; the next "
    "run posts it again from its first part.";
const char UnreadableText[] =
    "The file could not be read: %1 (%2). Nothing more of it was posted; the next run posts it "
    "again from its first part.";
const char DuplicateIdText[] =
    "The server already holds an article with this Message-ID; asking whether it is this one. "
    "Server replied: ";
const char FewerConnectionsText[] =
    "The server refused another connection; posting goes on over %1.";
const char OtherBatchJournalText[] =
    "The batch journal %1 describes another batch (%2); this batch goes on without it.";

// Pause before a failed connection is opened again, in watchdog ticks (the
// first pause; each further one doubles it).
constexpr int ReopenPauseTicks = 2;

// What a part's bytes weigh on the batch gauge once encoded: yEnc's escapes
// and line breaks add about 2 %, the headers the rest.
constexpr double EncodedWeight = 1.04;

} // namespace

PostingCoordinator::PostingCoordinator(PostingHost &host, QObject *parent)
    : QObject(parent), Host(host), Pipeline([this] { return PartsHeld(); })
{
    connect(&Pipeline, &PartPipeline::PartRead, this, &PostingCoordinator::PartRead);
    connect(&Pipeline, &PartPipeline::ChecksumsRead, this, &PostingCoordinator::ChecksumsRead);
}

PostingCoordinator::~PostingCoordinator() = default;

NntpSettings PostingCoordinator::Settings() const
{
    return SessionSettingsFor(Run.PostingAccount, Host.ServerTimeoutSeconds(), WatchdogInterval);
}

// ---------------------------------------------------------------------------
// Starting

// The batch's records, from what the run was started with or, continuing a
// batch, from the journal that describes it; made once per batch.
void PostingCoordinator::PlanBatch()
{
    JournalHeader header;
    if (Restoring) {
        header = Restoring->Header;
    } else {
        header = JournalHeaderOf(Run, 0);
        header.OwnMessageIds = bool(MessageIdSource);
    }
    Records =
        std::make_shared<ArticleLedger>(header, PosterOf(Run.PostingAccount), MessageIdSource);
    BatchOpen = true;
    Q_EMIT BatchBegun();
    // The window writes the journal of a new batch as it begins.
    AttachJournal();
    if (!Restoring)
        return;
    const JournalContents contents = std::move(*Restoring);
    Restoring.reset();
    Records->Restore(contents);
    for (const ArticleRecord &record : Records->All()) {
        if (record.State == ArticleState::Confirmed)
            Q_EMIT ArticleRestored(record);
    }
}

// A journal takes the records of the batch its header describes, and only
// those: one written for another batch would be continued with articles it
// cannot name.
void PostingCoordinator::AttachJournal()
{
    if (!Journal || !Journal->IsOpen())
        return;
    JournalHeader logged = Journal->Header();
    JournalHeader planned = Records->Header();
    logged.AccountNumber = planned.AccountNumber = 0;
    logged.IdSalt = planned.IdSalt = {};
    if (const QString why = BatchJournal::Differences(logged, planned); !why.isEmpty()) {
        Host.LogError(QString::fromLatin1(OtherBatchJournalText).arg(Journal->Path(), why));
        return;
    }
    Records->SetJournal(Journal);
}

// Each row of the list is a file of the batch; false (reported) when one is not.
bool PostingCoordinator::MapRows(QList<qint32> &files)
{
    for (const FileEntry &row : std::as_const(Run.Rows)) {
        const qint32 file = Records->FileIndexOf(row.Path);
        if (file < 0) {
            Fail(QString::fromLatin1(ListChangedText).arg(row.Path), FailureKind::LocalError);
            return false;
        }
        files.append(file);
    }
    return true;
}

void PostingCoordinator::Start(int connections, int watchdogInterval)
{
    WatchdogInterval = watchdogInterval;
    Connections = qMax(1, connections);
    const FileListModel &list = Host.FileList();
    Run = {Host.CurrentAccount(), Host.NewsgroupsText(), Host.SubjectText(), Host.DescriptionText(),
           list.Entries()};
    Phase = RunPhase::Posting;
    EndFailure = NntpFailure();
    ClockStarted = false;
    WaitedForFirstPart = false;
    OpeningPart.reset();
    DropSlots();
    if (!BatchOpen)
        PlanBatch();
    // Nothing of the last run's plan may release a row of this one.
    Batch.Plan(*Records, {});
    QList<qint32> files;
    if (!MapRows(files))
        return;
    Batch.Plan(*Records, files);
    LastPath = CurrentPath();
    Pipeline.Begin(Records, Connections, Batch.Queued());

    // Resuming: each part accepted before leaves the gauge, with its
    // encoding's weight.
    BatchBytes = list.TotalSize();
    bool resumed = false;
    for (const qint32 file : std::as_const(files)) {
        const LedgerFile &planned = Records->File(file);
        for (qint64 part = 0; part < planned.PartCount; ++part) {
            const ArticleRecord &record = Records->Record(planned.FirstRecord + part);
            if (record.State != ArticleState::Confirmed || planned.PartCount < 2)
                continue;
            BatchBytes = qint64(double(BatchBytes) - double(record.Range.Length) * EncodedWeight);
            resumed = true;
        }
    }
    BatchBytes = qMax<qint64>(0, BatchBytes);
    if (resumed)
        Q_EMIT BatchMaximumChanged(BatchBytes);

    if (const QString problem = ProblemBeforeConnecting(*Records, files); !problem.isEmpty()) {
        Fail(problem, FailureKind::LocalError);
        return;
    }
    // The first part is read and checked before any connection opens, so a
    // file that changed or vanished fails the run without a word to the server.
    for (qint64 i = 0;; ++i) {
        const std::optional<qint64> next = Batch.Peek(i);
        if (!next)
            break;
        if (RecordOf(*next).IsDescription())
            continue;
        OpeningPart = *next;
        Phase = RunPhase::ReadingFirstPart;
        WaitedForFirstPart = true;
        Pipeline.Take(*next);
        Pipeline.ReadAhead(Batch);
        return;
    }
    OpenSessions();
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
                [this, raw](const NntpFailure &failure) { SessionFailed(*raw, failure); });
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
// Parts read ahead

qint64 PostingCoordinator::PartsHeld() const
{
    qint64 held = 0;
    for (const auto &slot : Slots)
        held += slot->Part ? 1 : 0;
    return held;
}

void PostingCoordinator::PartRead(const PreparedPart &part)
{
    if (!Active())
        return;
    for (const auto &slot : Slots) {
        if (slot->Doing == Carry::Reading && slot->Carried == part.Record) {
            Deliver(*slot, part);
            DeliverAwaitingFileCrc();
            Pipeline.ReadAhead(Batch);
            return;
        }
    }
    Pipeline.Keep(part);
    if (OpeningPart == part.Record) {
        OpeningPart.reset();
        if (!CheckPrepared(part))
            return;
        Phase = RunPhase::Posting;
        WaitedForFirstPart = false;
        OpenSessions();
    }
    DeliverAwaitingFileCrc();
    Pipeline.ReadAhead(Batch);
}

void PostingCoordinator::ChecksumsRead(const PreparedPart &part)
{
    if (!Active())
        return;
    if (!part.ChangedBefore.isEmpty() || !part.ReadError.isEmpty() || part.State.ReadIncomplete) {
        CheckPrepared(part);
        return;
    }
    DeliverAwaitingFileCrc();
}

void PostingCoordinator::DeliverAwaitingFileCrc()
{
    for (const auto &slot : Slots) {
        if (!Active())
            return;
        if (slot->Doing != Carry::AwaitingFileCrc || !slot->Part ||
            !Records->WholeFileCrc(RecordOf(slot->Part->Record).File))
            continue;
        PreparedPart part = std::move(*slot->Part);
        slot->Part.reset();
        Deliver(*slot, std::move(part));
    }
}

qint64 PostingCoordinator::ListRowOf(qint32 file) const
{
    const qint64 row = Batch.RowFiles().indexOf(file);
    return row < 0 ? -1 : row - Batch.RowsFinished();
}

// The part may go out: the list still starts with the rows this run planned,
// the file is still the one planned, and the part's headers fit.
bool PostingCoordinator::CheckPrepared(const PreparedPart &part)
{
    const ArticleRecord &record = RecordOf(part.Record);
    const FileListModel &list = Host.FileList();
    const QList<qint32> &rows = Batch.RowFiles();
    const qint64 top = Batch.RowsFinished();
    const qint64 listRow = ListRowOf(record.File);
    const auto pathAt = [&](qint64 row) { return Records->File(rows.at(row)).Listed.Path; };
    if (list.IsEmpty() || top >= rows.size() || list.First().Path != pathAt(top) || listRow < 0 ||
        listRow >= list.Count() || list.At(listRow).Path != record.FilePath) {
        Fail(QString::fromLatin1(ListChangedText).arg(pathAt(qMin<qint64>(top, rows.size() - 1))),
             FailureKind::LocalError);
        return false;
    }
    const JournalFile &listed = Records->File(record.File).Listed;
    // The path is asked again as the part goes: a file deleted or replaced
    // since it was opened fails here.
    if (const QString why = SourceFile::ChangeAt(listed.Path, listed.Size, listed.ModifiedMs);
        !why.isEmpty()) {
        FailFileChanged(record.File, why);
        return false;
    }
    if (!part.ChangedBefore.isEmpty()) {
        FailFileChanged(record.File, part.ChangedBefore);
        return false;
    }
    if (!part.ReadError.isEmpty()) {
        FailFile(record.File, QString::fromLatin1(UnreadableText).arg(listed.Path, part.ReadError),
                 FailureKind::LocalError);
        return false;
    }
    // A part read while the file changed: whatever it holds is not the file
    // the checksum and the size in its headers describe.
    if (part.State.ReadIncomplete) {
        FailFileChanged(record.File,
                        QStringLiteral("part %1 could not be read in full").arg(record.PartNumber));
        return false;
    }
    if (const QString problem = HeaderProblem(*Records, record.Subject, part.State.LinesValue);
        !problem.isEmpty()) {
        Fail(problem, FailureKind::LocalError);
        return false;
    }
    return true;
}

void PostingCoordinator::FailFileChanged(qint32 file, const QString &why)
{
    FailFile(file, QString::fromLatin1(FileChangedText).arg(Records->File(file).Listed.Path, why),
             FailureKind::FileChanged);
}

void PostingCoordinator::FailFile(qint32 file, const QString &message, FailureKind kind)
{
    // The next run starts the file afresh with what it now holds, under new
    // Message-IDs (what the server holds under the old ones is the file as
    // it was); a file that is gone or empty keeps its row and fails again.
    const QString path = Records->File(file).Listed.Path;
    const QFileInfo info(path);
    const bool replan = KindOfFile(path) == FileKind::Regular && info.size() > 0;
    const QDateTime modified = info.lastModified();
    if (const qint64 row = ListRowOf(file); replan && row >= 0)
        Host.FileList().UpdateRow(row, info.size(), modified);
    Pipeline.CloseFile(path);
    // The run ends first: what its connections carry is named by the
    // records as planned, and planning the file anew moves them.
    Fail(message, kind);
    if (replan)
        Records->ReplanFile(file, {path, info.size(), modified.toMSecsSinceEpoch()});
    else
        Records->RestartFile(file);
}

void PostingCoordinator::Fail(const QString &message, FailureKind kind)
{
    Fail(NntpFailure{kind, message, {}, 0});
}

void PostingCoordinator::Fail(const NntpFailure &failure)
{
    Host.LogFailure(failure);
    if (Active())
        EndFailure = failure;
    Finish(RunOutcome::Failed);
}

// ---------------------------------------------------------------------------
// Handing out articles

void PostingCoordinator::Feed(Slot &slot)
{
    if (Phase != RunPhase::Posting) {
        slot.Session->Quit();
        return;
    }
    if (slot.Carried || slot.Session->State() != ConnectionState::Idle)
        return;
    const std::optional<qint64> article = Batch.Take();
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
    if (RecordOf(*article).IsDescription()) {
        PostDescription(slot);
        return;
    }
    slot.Doing = Carry::Reading;
    if (std::optional<PreparedPart> part = Pipeline.Take(*article))
        Deliver(slot, std::move(*part));
    Pipeline.ReadAhead(Batch);
}

void PostingCoordinator::PostDescription(Slot &slot)
{
    const QByteArray &body = Records->DescriptionBody();
    slot.Lines = LinesValueOf(body);
    slot.Body = DotStuffed(body);
    slot.Doing = Carry::Posting;
    Send(slot);
}

void PostingCoordinator::Send(Slot &slot)
{
    ArticleRecord &record = RecordOf(*slot.Carried);
    // An article the server may hold already goes under the Message-ID it
    // went out with, and the server is asked for it first.
    const bool askFirst = record.State == ArticleState::Doubtful;
    const QByteArray &id = Records->MessageIdFor(record);
    const QByteArray bytes =
        ComposeArticle(ArticleHeaders(Records->Poster(), Records->Header().Newsgroups,
                                      record.Subject, DateHeaderText(), slot.Lines, id),
                       slot.Body);
    slot.ArticleBytes = bytes.size();
    record.WireBytes = bytes.size();
    slot.Session->Post(bytes, id, askFirst);
}

void PostingCoordinator::Deliver(Slot &slot, PreparedPart part)
{
    if (!CheckPrepared(part))
        return;
    ArticleRecord &record = RecordOf(part.Record);
    if (part.State.FileCrcPending) {
        const std::optional<quint32> whole = Records->WholeFileCrc(record.File);
        if (!whole) {
            slot.Part = std::move(part);
            slot.Doing = Carry::AwaitingFileCrc;
            Pipeline.ReadChecksums(record.File);
            return;
        }
        CompleteFileCrc(part.State, *whole);
        record.FileCrc = *whole;
    } else if (record.PartCount == 1) {
        record.FileCrc = part.State.PartCrc;
    }
    const QString label = ArticleLabel(record);
    Q_EMIT StatusTextChanged(label);
    if (!Active() || !slot.Carried)
        return;
    slot.Lines = part.State.LinesValue;
    slot.Body = part.State.NextPartBody; // shared, not copied
    slot.Part = std::move(part);
    slot.Doing = Carry::Posting;
    Send(slot);
}

// ---------------------------------------------------------------------------
// What the sessions report

void PostingCoordinator::SessionSending(Slot &slot)
{
    slot.Sent = true;
    if (!Records->MarkSent(RecordOf(*slot.Carried)))
        NoteJournalFailure();
    const ArticleRecord &record = RecordOf(*slot.Carried);
    Q_EMIT ArticleProgressBegun(slot.ArticleBytes);
    if (slot.Repeat) {
        BatchBytes += slot.ArticleBytes;
        Q_EMIT BatchMaximumChanged(BatchBytes);
        return;
    }
    Q_EMIT ArticleStarted(record);
    if (!record.IsDescription()) {
        // The headers and the encoding's overhead join the gauge's maximum.
        BatchBytes += slot.ArticleBytes - record.Range.Length;
        Q_EMIT BatchMaximumChanged(BatchBytes);
    }
    if (!ClockStarted) {
        Q_EMIT ProgressClockStarted();
        ClockStarted = true;
    }
}

void PostingCoordinator::SessionRefusedDuplicate(Slot &slot, const QByteArray &reply)
{
    if (!Active() || !slot.Carried)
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
    Records->MarkAccepted(RecordOf(*slot.Carried), slot.ArticleBytes);
    slot.Pending = slot.Carried;
    slot.Carried.reset();
    slot.Doing = Carry::None;
    slot.Part.reset();
    slot.Body = QByteArray();
    slot.Reopens = 0;
    if (!Active())
        return;
    Feed(slot);
}

void PostingCoordinator::SessionConfirmed(Slot &slot)
{
    if (!slot.Pending)
        return;
    const qint64 record = *slot.Pending;
    slot.Pending.reset();
    CountAccepted(record);
    if (!Active())
        return;
    ReleaseFinishedRows();
    if (!Active())
        return;
    if (Batch.Done())
        Finish(RunOutcome::Done);
}

void PostingCoordinator::CountAccepted(qint64 index)
{
    ArticleRecord &record = RecordOf(index);
    Batch.Settle();
    if (!Records->Confirm(record, QDateTime::currentSecsSinceEpoch()))
        NoteJournalFailure();
    Q_EMIT ArticleAccepted(record);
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

// Rows whose parts (and those of every row above) were all confirmed leave
// the list, the top first.
void PostingCoordinator::ReleaseFinishedRows()
{
    FileListModel &list = Host.FileList();
    const qint64 before = Batch.RowsFinished();
    const qint64 finished = Batch.TakeFinishedRows(*Records);
    for (qint64 i = 0; i < finished; ++i) {
        const QString &path = Records->File(Batch.RowFiles().at(before + i)).Listed.Path;
        if (list.IsEmpty() || list.First().Path != path) {
            Fail(QString::fromLatin1(ListChangedText).arg(path), FailureKind::LocalError);
            return;
        }
        list.RemoveFirst();
        Pipeline.CloseFile(path);
    }
    if (finished > 0)
        LastPath = CurrentPath();
}

void PostingCoordinator::SessionFailed(Slot &slot, const NntpFailure &failure)
{
    const FailureKind kind = failure.Kind;
    if (slot.Pending) {
        // Only a desync leaves an acceptance unconfirmed: the server answered
        // some command with a reply that was not its own, so its "240" may
        // have been one too.
        Records->MarkDoubtful(RecordOf(*slot.Pending));
        Batch.PutBack(*slot.Pending);
        slot.Pending.reset();
    }
    if (slot.Carried) {
        ArticleRecord &record = RecordOf(*slot.Carried);
        if (slot.Sent && kind == FailureKind::ProtocolDesync) {
            Records->MarkDoubtful(record);
        } else if (slot.Sent && (kind == FailureKind::ArticleRefused ||
                                 kind == FailureKind::DuplicateMessageId)) {
            // The server refused the article itself: its Message-ID is spent.
            Records->BeginNewGeneration(record);
        } else {
            // An article that went out may be on the server: it goes again
            // under the same Message-ID, and a server that holds it refuses
            // it as a duplicate and is asked for it.
            Records->PutBack(record);
        }
        Batch.PutBack(*slot.Carried);
        if (slot.Part)
            Pipeline.Keep(std::move(*slot.Part));
        slot.Carried.reset();
    }
    slot.Part.reset();
    slot.Doing = Carry::None;
    slot.Body = QByteArray();
    if (!Active())
        return;
    Host.LogFailure(failure);
    EndFailure = failure;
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
        if (!Active())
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
    if (Active() && outcome == RunOutcome::Failed)
        EndFailure = NntpFailure{kind, {}, {}, 0};
    Finish(outcome);
}

void PostingCoordinator::Finish(RunOutcome outcome)
{
    if (!Active())
        return;
    Phase = RunPhase::Idle;
    Pipeline.End();
    OpeningPart.reset();
    // Answered "240" with nothing against it: they count.
    for (const auto &slot : Slots) {
        if (slot->Pending) {
            const qint64 record = *slot->Pending;
            slot->Pending.reset();
            CountAccepted(record);
        }
    }
    ReleaseFinishedRows();
    for (const auto &slot : Slots) {
        slot->Pause->stop();
        if (slot->Carried) {
            Records->PutBack(RecordOf(*slot->Carried));
            Batch.PutBack(*slot->Carried);
            slot->Carried.reset();
        }
        slot->Part.reset();
        slot->Doing = Carry::None;
        slot->Body = QByteArray();
        // A failed run leaves at once; a stopped or finished one says QUIT
        // where the dialogue allows.
        if (outcome == RunOutcome::Failed)
            slot->Session->Abort();
        else
            slot->Session->Quit();
    }
    LastPath = CurrentPath();
    if (outcome == RunOutcome::Done)
        BatchOpen = false;
    Q_EMIT Finished(outcome);
    AwaitingClose = true;
    SessionClosed();
}

void PostingCoordinator::StartNewBatch()
{
    BatchOpen = false;
    Restoring.reset();
}

void PostingCoordinator::Abandon()
{
    Phase = RunPhase::Idle;
    AwaitingClose = false;
    Pipeline.End();
    for (const auto &slot : Slots) {
        slot->Pause->stop();
        slot->Part.reset();
        slot->Session->Abort();
    }
}

void PostingCoordinator::NoteJournalFailure()
{
    BatchJournal *journal = Records->AttachedJournal();
    Host.LogError(QStringLiteral("The batch journal %1 could not be written (%2); posting goes "
                                 "on without it.")
                      .arg(journal->Path(), journal->Error()));
}

// ---------------------------------------------------------------------------
// State

bool PostingCoordinator::DescriptionPosted() const
{
    return BatchOpen && Records &&
           Records->Record(ArticleLedger::DescriptionRecord).State == ArticleState::Confirmed;
}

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
           Records->Record(*Slots.front()->Carried).IsDescription();
}

qint32 PostingCoordinator::CurrentFile() const
{
    if (!Records || Batch.RowsFinished() >= Batch.RowFiles().size())
        return -1;
    return Batch.RowFiles().at(Batch.RowsFinished());
}

QString PostingCoordinator::CurrentPath() const
{
    const qint32 file = CurrentFile();
    return file < 0 ? LastPath : Records->File(file).Listed.Path;
}
