#pragma once

#include "ArticlePoster.h"
#include "ArticleRecord.h"
#include "BatchJournal.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// One file of a planned batch and where its records start.
struct LedgerFile
{
    JournalFile Listed;      // path, size and time as the batch was planned
    QByteArray Name;         // as it goes into headers and =ybegin
    qint64 PartCount = 1;    // articles of the file
    qint64 FirstRecord = -1; // index of its part 1 among the records
};

// The batch's one record per article: the description first, then every
// part of every file in the batch's order. Made once, when the batch is
// planned, from what makes the batch (its JournalHeader: files, split,
// groups, subject, description) and who posts it; afterwards only facts are
// added (checksums as read, Message-IDs as sent, the server's answers), and
// every reader (the runs, the journal, the NZB, the check, the progress
// figures, the summaries) reads them from here. Continuing a batch is
// planning it from its journal's header and reading its records back.
//
// When a journal is attached, every change that must survive the program is
// logged to it as it happens (BatchJournal describes the records).
class ArticleLedger final
{
public:
    using MessageIdSource = std::function<QByteArray()>;

    // The batch header's plan. With ownIds (and a salt in the header)
    // Message-IDs are derived from the salt; with ownIds and a source
    // instead they are drawn from it; without ownIds the server assigns them.
    ArticleLedger(const JournalHeader &header, const ArticlePoster &poster,
                  MessageIdSource idSource = {});

    const JournalHeader &Header() const { return Batch; }
    const ArticlePoster &Poster() const { return From; }
    // The description's text as planned (not dot-stuffed).
    const QByteArray &DescriptionBody() const { return DescriptionText; }
    // A random token naming this batch in its NZB.
    const QByteArray &Token() const { return BatchToken; }
    bool OwnMessageIds() const { return Batch.OwnMessageIds; }

    qint32 FileCount() const { return qint32(Files.size()); }
    const LedgerFile &File(qint32 file) const { return Files.at(std::size_t(file)); }
    // The file's index, or -1 when the batch has no file at path.
    qint32 FileIndexOf(const QString &path) const { return Indexes.value(path, -1); }

    qint64 RecordCount() const { return qint64(Records.size()); }
    const ArticleRecord &Record(qint64 index) const { return Records.at(std::size_t(index)); }
    ArticleRecord &Record(qint64 index) { return Records.at(std::size_t(index)); }
    const std::vector<ArticleRecord> &All() const { return Records; }
    static constexpr qint64 DescriptionRecord = 0;
    qint64 IndexOf(qint32 file, qint64 partNumber) const;

    // The whole file's CRC-32, put together from its parts' once every one
    // was read (in this run or, from the journal, an earlier one).
    std::optional<quint32> WholeFileCrc(qint32 file) const;
    // Parts of the file the server holds, counted from its first up to the
    // first one it does not: the first missing part is this plus one.
    qint64 LeadingConfirmed(qint32 file) const;
    qint64 ConfirmedParts(qint32 file) const;
    bool FileConfirmed(qint32 file) const;
    bool AllConfirmed() const;

    // The article goes out: its Message-ID is fixed (kept from an earlier
    // try unless a new generation was begun) and, with a journal, logged
    // before its bytes follow. False when the journal could not be written.
    const QByteArray &MessageIdFor(ArticleRecord &record);
    bool MarkSent(ArticleRecord &record);
    // The server took it (240, or STAT named it); the next reply confirms it.
    void MarkAccepted(ArticleRecord &record, qint64 wireBytes);
    // It counts: logged as accepted. False when the journal could not be written.
    bool Confirm(ArticleRecord &record, qint64 when);
    // The server may hold what went out: it is asked before the article goes again.
    void MarkDoubtful(ArticleRecord &record);
    // It did not go (or its answer is unknown and nothing suggests the
    // server kept it): it goes again under the same Message-ID.
    void PutBack(ArticleRecord &record);
    // The server refused the Message-ID: the article goes again under the
    // next one.
    void BeginNewGeneration(ArticleRecord &record);
    void MarkMissing(ArticleRecord &record) { record.State = ArticleState::Missing; }
    // The file is not the one planned any more: what the server holds of it
    // is another file, so every part goes again under new Message-IDs.
    void RestartFile(qint32 file);
    // The same, for a file that now holds listed: its parts are planned
    // anew. Record indexes after the file's move.
    void ReplanFile(qint32 file, const JournalFile &listed);

    // The earlier runs' records, from the batch's journal.
    void Restore(const JournalContents &contents);

    // The journal the changes are logged to from now on (nothing: none). Its
    // header is this batch's: its salt derives the Message-IDs.
    void SetJournal(BatchJournal *journal);
    BatchJournal *AttachedJournal() const { return Journal; }

private:
    void Plan();

    JournalHeader Batch;
    ArticlePoster From;
    MessageIdSource IdSource;
    QByteArray DescriptionText;
    QByteArray BatchToken;
    std::vector<LedgerFile> Files;
    QHash<QString, qint32> Indexes;
    std::vector<ArticleRecord> Records;
    BatchJournal *Journal = nullptr;
};
