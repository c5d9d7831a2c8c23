#pragma once

#include "PostingEvents.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <deque>
#include <optional>

// One file of a batch as the batch plans it: its path (the key its accepted
// parts are kept under) and how many articles it takes with the run's split
// size.
struct BatchFile
{
    QString Path;
    qint64 PartCount = 0;
};

// One article a session carries through its dialogue.
struct BatchArticle
{
    ArticleKind Kind = ArticleKind::FilePart;
    qint64 Row = -1;       // the file's row in the planned list; -1 for the description
    qint64 PartNumber = 0; // 1-based; 0 for the description

    friend bool operator==(const BatchArticle &, const BatchArticle &) = default;
};

// The batch half of posting over one or more connections: the queue of
// articles in the batch's order (the description first, then every part of
// every file in list order), which of them the server accepted, and which
// rows are finished. It knows nothing of sockets; every session takes its
// next article here and reports back whether the server accepted it.
//
// A part counts only on its own acceptance. An article whose session failed
// goes back to the head of the queue, so the order stays the batch's as far
// as the sessions allow. Accepted parts are kept per file across runs, so a
// new run skips every part the server took, wherever it lies in the file, and
// the description is posted once per batch. Rows are finished in list order:
// a row leaves the list once all its parts and those of every row above it
// were accepted, so the list always shows exactly what is left from its top.
class PostingBatch final
{
public:
    // Queues what the files still need: the description unless it was
    // accepted, then every part not yet accepted. A file whose part count
    // changed since its parts were accepted (another split size, the file
    // changed) starts afresh. Rows released by an earlier run are gone from
    // the list, so files here start at row 0.
    void Plan(const QList<BatchFile> &files, bool withDescription);

    // The next article, taken off the head of the queue; nothing when the
    // queue is empty (other sessions may still carry articles).
    std::optional<BatchArticle> Take();
    // The article index places behind the head of the queue, left there.
    std::optional<BatchArticle> Peek(qint64 index) const;
    // The server did not accept article (its session failed or was stopped):
    // it goes back to the head of the queue.
    void PutBack(const BatchArticle &article);
    // The server answered 240 for article.
    void Accept(const BatchArticle &article);

    // An earlier run (of another process) had part of the file at path,
    // cut in partCount parts, accepted; the next Plan skips it.
    void AcceptedBefore(const QString &path, qint64 partCount, qint64 part);
    void DescriptionAcceptedBefore() { DescriptionAccepted = true; }

    // Rows at the top of the list whose parts were all accepted and that were
    // not reported yet; the caller removes that many first rows.
    qint64 TakeFinishedRows();

    bool DescriptionPosted() const { return DescriptionAccepted; }
    // Articles handed out and neither accepted nor put back.
    qint64 InFlight() const { return Carried; }
    qint64 Queued() const { return qint64(Queue.size()); }
    // Every planned article was accepted.
    bool Done() const { return Queue.empty() && Carried == 0; }
    qint64 AcceptedParts(const QString &path) const;
    // Parts accepted from the file's first on, up to the first one missing:
    // the first part not accepted is this plus one.
    qint64 LeadingAccepted(const QString &path) const;

    // The file changed: its parts accepted so far no longer count.
    void ForgetFile(const QString &path);

    // The batch changed (a user edited the list or the account): nothing
    // accepted before counts any more.
    void Forget();

private:
    bool RowFinished(qint64 row) const;

    struct FileRecord
    {
        qint64 PartCount = 0;
        QSet<qint64> Accepted;
    };

    QList<BatchFile> Files;
    QHash<QString, FileRecord> Records;
    std::deque<BatchArticle> Queue;
    qint64 Carried = 0;
    qint64 RowsReleased = 0;
    bool DescriptionAccepted = false;
};
