#include "PostingBatch.h"

void PostingBatch::Plan(const QList<BatchFile> &files, bool withDescription)
{
    Files = files;
    Queue.clear();
    Carried = 0;
    RowsReleased = 0;
    if (withDescription && !DescriptionAccepted)
        Queue.push_back({ArticleKind::Description, -1, 0});
    for (qint64 row = 0; row < Files.size(); ++row) {
        const BatchFile &file = Files.at(row);
        FileRecord &record = Records[file.Path];
        if (record.PartCount != file.PartCount)
            record = {file.PartCount, {}};
        for (qint64 part = 1; part <= file.PartCount; ++part) {
            if (!record.Accepted.contains(part))
                Queue.push_back({ArticleKind::FilePart, row, part});
        }
    }
}

std::optional<BatchArticle> PostingBatch::Take()
{
    if (Queue.empty())
        return std::nullopt;
    const BatchArticle article = Queue.front();
    Queue.pop_front();
    ++Carried;
    return article;
}

std::optional<BatchArticle> PostingBatch::Peek(qint64 index) const
{
    if (index < 0 || index >= qint64(Queue.size()))
        return std::nullopt;
    return Queue.at(std::size_t(index));
}

void PostingBatch::PutBack(const BatchArticle &article)
{
    if (Carried > 0)
        --Carried;
    Queue.push_front(article);
}

void PostingBatch::Accept(const BatchArticle &article)
{
    if (Carried > 0)
        --Carried;
    if (article.Kind == ArticleKind::Description) {
        DescriptionAccepted = true;
        return;
    }
    if (article.Row < 0 || article.Row >= Files.size())
        return;
    Records[Files.at(article.Row).Path].Accepted.insert(article.PartNumber);
}

void PostingBatch::AcceptedBefore(const QString &path, qint64 partCount, qint64 part)
{
    FileRecord &record = Records[path];
    if (record.PartCount != partCount)
        record = {partCount, {}};
    record.Accepted.insert(part);
}

bool PostingBatch::RowFinished(qint64 row) const
{
    const BatchFile &file = Files.at(row);
    const auto record = Records.constFind(file.Path);
    return record != Records.cend() && record->PartCount == file.PartCount &&
           record->Accepted.size() >= file.PartCount;
}

qint64 PostingBatch::TakeFinishedRows()
{
    qint64 finished = 0;
    while (RowsReleased < Files.size() && RowFinished(RowsReleased)) {
        // A posted file is done with; posting it again in a later batch
        // starts from its first part.
        Records.remove(Files.at(RowsReleased).Path);
        ++RowsReleased;
        ++finished;
    }
    return finished;
}

qint64 PostingBatch::AcceptedParts(const QString &path) const
{
    const auto record = Records.constFind(path);
    return record == Records.cend() ? 0 : record->Accepted.size();
}

qint64 PostingBatch::LeadingAccepted(const QString &path) const
{
    const auto record = Records.constFind(path);
    if (record == Records.cend())
        return 0;
    qint64 leading = 0;
    while (record->Accepted.contains(leading + 1))
        ++leading;
    return leading;
}

void PostingBatch::ForgetFile(const QString &path)
{
    Records.remove(path);
}

void PostingBatch::Forget()
{
    Records.clear();
    DescriptionAccepted = false;
}
