/*
 * Plans a batch's per-article records from its header, then tracks each article's Message-ID and
 * state through posting and checking. The constructor calls Plan, which puts the description
 * record at index 0 and every file's parts after it; later changes go through the Mark, Confirm
 * and generation methods. MessageIdFor fixes one ID per generation, from the salt when there is
 * one, so a journal's file, part and generation can name it again. MarkSent and Confirm write to
 * an attached journal. Restore replays a journal onto a fresh plan, and ReplanFile plans again
 * while keeping every other file's records.
 */
#include "ArticleLedger.h"

#include "ArticleComposer.h"
#include "Crc32.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace {

QByteArray NewBatchToken()
{
    // Sixteen random bytes from the system generator, as 32 hex characters.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

} // namespace

ArticleLedger::ArticleLedger(const JournalHeader &header, const ArticlePoster &poster,
                             MessageIdSource idSource)
    : Batch(header), From(poster), IdSource(std::move(idSource)), BatchToken(NewBatchToken())
{
    Plan();
}

// Every fact the plan fixes is computed here and nowhere else: each part's
// range and subject, the file numbers and the description's text.
void ArticleLedger::Plan()
{
    // Rebuilds from Batch alone, so ReplanFile can call it again after changing one file.
    Records.clear();
    Files.clear();
    Indexes.clear();
    const qint64 fileTotal = Batch.Files.size();
    QList<qint64> sizes;
    for (const JournalFile &file : std::as_const(Batch.Files))
        sizes.append(qMax<qint64>(0, file.Size));
    DescriptionText =
        DescriptionBodyText(sizes, Batch.Split, Batch.PartSize / 1024, Batch.Description);

    ArticleRecord description;
    description.Kind = ArticleKind::Description;
    description.Subject = DescriptionSubject(Batch.Subject, fileTotal);
    // Pushed first, so it sits at DescriptionRecord, index 0.
    Records.push_back(description);

    for (qint32 index = 0; index < qint32(fileTotal); ++index) {
        const JournalFile &listed = Batch.Files.at(index);
        LedgerFile file;
        file.Listed = listed;
        file.Name = WireFileName(listed.Path);
        const qint64 size = qMax<qint64>(0, listed.Size);
        // An empty file still takes one article: the window lists none, but
        // a plan must give every file its records.
        const qint64 count = qMax<qint64>(1, Batch.PartsOf(listed));
        // A file is split only when the batch splits and the file needs more than one part;
        // otherwise it gets one record.
        const bool multiPart = Batch.Split && count > 1;
        file.PartCount = multiPart ? count : 1;
        // With the description at 0 and a first file of three parts, that file starts at 1 and the
        // next file at 4.
        file.FirstRecord = qint64(Records.size());
        for (qint64 part = 1; part <= file.PartCount; ++part) {
            ArticleRecord record;
            record.File = index;
            record.FilePath = listed.Path;
            record.FileName = file.Name;
            record.PartNumber = part;
            record.PartCount = file.PartCount;
            record.Range = PartRangeOf(size, Batch.PartSize, multiPart, part);
            record.Subject = FilePartSubject(Batch.Subject, index + 1, fileTotal, file.Name, part,
                                             count, multiPart);
            Records.push_back(record);
        }
        // QHash::insert replaces, so a path listed twice maps to its last index.
        Indexes.insert(listed.Path, index);
        Files.push_back(file);
    }
}

qint64 ArticleLedger::IndexOf(qint32 file, qint64 partNumber) const
{
    // Any negative file names the description, whatever the part.
    if (file < 0)
        return DescriptionRecord;
    // File uses at(), so callers keep file below FileCount; Restore checks this first.
    const LedgerFile &planned = File(file);
    if (partNumber < 1 || partNumber > planned.PartCount)
        return -1;
    // FirstRecord 4 and part 2 give record 5; parts outside 1..PartCount give -1.
    return planned.FirstRecord + partNumber - 1;
}

std::optional<quint32> ArticleLedger::WholeFileCrc(qint32 file) const
{
    const LedgerFile &planned = File(file);
    quint32 crc = 0;
    // The first part's CRC starts the value, and each later one is combined in with that part's
    // length. Any part still without a CRC gives nullopt.
    for (qint64 part = 0; part < planned.PartCount; ++part) {
        const ArticleRecord &record = Record(planned.FirstRecord + part);
        if (!record.PartCrc)
            return std::nullopt;
        crc =
            part == 0 ? *record.PartCrc : Crc32::Combine(crc, *record.PartCrc, record.Range.Length);
    }
    return crc;
}

qint64 ArticleLedger::LeadingConfirmed(qint32 file) const
{
    const LedgerFile &planned = File(file);
    qint64 count = 0;
    // States Confirmed, Confirmed, Missing, Confirmed give 2 here and 3 from ConfirmedParts.
    while (count < planned.PartCount &&
           Record(planned.FirstRecord + count).State == ArticleState::Confirmed)
        ++count;
    return count;
}

qint64 ArticleLedger::ConfirmedParts(qint32 file) const
{
    const LedgerFile &planned = File(file);
    qint64 count = 0;
    for (qint64 part = 0; part < planned.PartCount; ++part)
        count += Record(planned.FirstRecord + part).State == ArticleState::Confirmed ? 1 : 0;
    return count;
}

bool ArticleLedger::FileConfirmed(qint32 file) const
{
    return LeadingConfirmed(file) == File(file).PartCount;
}

bool ArticleLedger::AllConfirmed() const
{
    // The description record counts too.
    return std::all_of(Records.cbegin(), Records.cend(), [](const ArticleRecord &record) {
        return record.State == ArticleState::Confirmed;
    });
}

const QByteArray &ArticleLedger::MessageIdFor(ArticleRecord &record)
{
    // An ID already fixed is returned as is; without own Message-IDs nothing is fixed here.
    if (!record.MessageId.isEmpty() || !Batch.OwnMessageIds)
        return record.MessageId;
    // With a salt the ID depends only on salt, file, part (0 for the description) and generation,
    // so the same generation gets the same ID in a later run. Otherwise the source draws one; with
    // neither, the ID stays empty.
    if (!Batch.IdSalt.isEmpty())
        record.MessageId = BatchJournal::DerivedMessageId(
            Batch.IdSalt, record.File, record.IsDescription() ? 0 : record.PartNumber,
            record.Generation);
    else if (IdSource)
        record.MessageId = IdSource();
    return record.MessageId;
}

bool ArticleLedger::MarkSent(ArticleRecord &record)
{
    // The state changes even without an open journal, which counts as success.
    record.State = ArticleState::Sent;
    if (!Journal || !Journal->IsOpen())
        return true;
    // File, part and generation are enough to derive the ID again from the salt.
    return Journal->Sent(record.File, record.IsDescription() ? 0 : record.PartNumber,
                         record.Generation);
}

void ArticleLedger::MarkAccepted(ArticleRecord &record, qint64 wireBytes)
{
    // Kept in memory only; nothing reaches the journal until Confirm.
    record.State = ArticleState::Accepted;
    record.WireBytes = wireBytes;
}

bool ArticleLedger::Confirm(ArticleRecord &record, qint64 when)
{
    record.State = ArticleState::Confirmed;
    // A time already set is kept, so confirming twice keeps the first time.
    if (record.AcceptedAt == 0)
        record.AcceptedAt = when;
    if (!Journal || !Journal->IsOpen())
        return true;
    JournalAccepted logged;
    logged.File = record.File;
    logged.Part = record.IsDescription() ? 0 : record.PartNumber;
    logged.Generation = record.Generation;
    logged.Bytes = record.WireBytes;
    // The description logs part 0 and no range or checksums; a CRC not yet read is logged as 0.
    if (!record.IsDescription()) {
        logged.Begin = record.Range.Begin;
        logged.Length = record.Range.Length;
        logged.PartCrc = record.PartCrc.value_or(0);
        logged.FileCrc = record.FileCrc.value_or(0);
    }
    return Journal->Accepted(logged);
}

void ArticleLedger::MarkDoubtful(ArticleRecord &record)
{
    // Only an article under a Message-ID of our own can be asked for.
    record.State = record.MessageId.isEmpty() ? ArticleState::Planned : ArticleState::Doubtful;
}

void ArticleLedger::PutBack(ArticleRecord &record)
{
    // A Doubtful record keeps its state and is still asked about first; any other record returns
    // to Planned.
    if (record.State != ArticleState::Doubtful)
        record.State = ArticleState::Planned;
}

void ArticleLedger::BeginNewGeneration(ArticleRecord &record)
{
    ++record.Generation;
    // Clearing the ID lets the next MessageIdFor fix one for the new generation.
    record.MessageId.clear();
    record.State = ArticleState::Planned;
}

void ArticleLedger::RestartFile(qint32 file)
{
    const LedgerFile &planned = File(file);
    for (qint64 part = 0; part < planned.PartCount; ++part) {
        ArticleRecord &record = Record(planned.FirstRecord + part);
        record.PartCrc.reset();
        record.FileCrc.reset();
        // AcceptedAt 0 also drops the record from what a check asks for.
        record.AcceptedAt = 0;
        BeginNewGeneration(record);
    }
}

void ArticleLedger::ReplanFile(qint32 file, const JournalFile &listed)
{
    // Copies are taken because Plan rebuilds Records and Files.
    const std::vector<ArticleRecord> before = Records;
    const std::vector<LedgerFile> filesBefore = Files;
    const QByteArray descriptionBefore = DescriptionText;
    qint32 generation = 0;
    const LedgerFile &old = filesBefore.at(std::size_t(file));
    // The file's new parts start one generation above the highest of its old parts, so a
    // salt-derived ID never repeats an old one.
    for (qint64 part = 0; part < old.PartCount; ++part)
        generation = qMax(generation, before.at(std::size_t(old.FirstRecord + part)).Generation);
    Batch.Files[file] = listed;
    Plan();
    // The description went out with the text of its time.
    if (before.front().State == ArticleState::Confirmed)
        DescriptionText = descriptionBefore;
    // The description's record is carried over whole, whichever text is kept.
    Records.front() = before.front();
    for (qint32 other = 0; other < FileCount(); ++other) {
        const LedgerFile &now = Files.at(std::size_t(other));
        for (qint64 part = 0; part < now.PartCount; ++part) {
            ArticleRecord &record = Records.at(std::size_t(now.FirstRecord + part));
            if (other == file) {
                record.Generation = generation + 1;
                continue;
            }
            // Other files keep their records by part position; only their place in Records moves.
            record = before.at(std::size_t(filesBefore.at(std::size_t(other)).FirstRecord + part));
        }
    }
}

void ArticleLedger::SetJournal(BatchJournal *journal)
{
    // A null journal detaches it, and nothing is logged afterwards.
    Journal = journal;
    if (!Journal)
        return;
    // The journal's salt replaces the header's, so IDs derived from now on match those the journal
    // names.
    Batch.IdSalt = Journal->Header().IdSalt;
    Batch.AccountNumber = Journal->Header().AccountNumber;
}

void ArticleLedger::Restore(const JournalContents &contents)
{
    // Message-IDs of an earlier run can be named again only when they were
    // derived from the batch's salt.
    const bool derived = Batch.OwnMessageIds && !Batch.IdSalt.isEmpty();
    for (const JournalAccepted &accepted : contents.Accepted) {
        const qint64 index =
            accepted.File >= FileCount() ? -1 : IndexOf(accepted.File, accepted.Part);
        if (index < 0)
            continue;
        ArticleRecord &record = Record(index);
        record.Generation = accepted.Generation;
        record.MessageId.clear();
        // With salt-derived IDs the ID is derived again for the logged generation; otherwise it
        // stays empty.
        if (derived)
            MessageIdFor(record);
        record.WireBytes = accepted.Bytes;
        record.State = ArticleState::Confirmed;
        // The journal keeps no time: the batch's list dates it from now.
        record.AcceptedAt = QDateTime::currentSecsSinceEpoch();
        if (!record.IsDescription()) {
            record.PartCrc = accepted.PartCrc;
            // FileCrc is taken only for records that name one.
            if (record.NamesFileCrc())
                record.FileCrc = accepted.FileCrc;
        }
    }
    for (const JournalSent &sent : contents.Unconfirmed) {
        const qint64 index = sent.File >= FileCount() ? -1 : IndexOf(sent.File, sent.Part);
        // Sent entries are used only with derived IDs, and never override a record the accepted
        // entries already confirmed.
        if (!derived || index < 0 || Record(index).State == ArticleState::Confirmed)
            continue;
        ArticleRecord &record = Record(index);
        record.Generation = sent.Generation;
        record.MessageId.clear();
        MessageIdFor(record);
        // Once an ID was derived, MarkDoubtful makes the record Doubtful, so the article is asked
        // for before it goes again.
        MarkDoubtful(record);
    }
}
