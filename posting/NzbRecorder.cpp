#include "NzbRecorder.h"

#include "ArticleComposer.h"
#include "FileListModel.h"
#include "PartSize.h"
#include "PostingEngine.h"
#include "RunSnapshot.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

QByteArray NewBatchToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

} // namespace

NzbRecorder::NzbRecorder(PostingEngine &engine, QObject *parent)
    : QObject(parent), Engine(engine), List(NewBatchToken())
{
    engine.SetMessageIdSource(&RandomMessageId);
    connect(&engine, &PostingEngine::BatchBegun, this, &NzbRecorder::BatchBegun);
    connect(&engine, &PostingEngine::ArticleAccepted, this, &NzbRecorder::Record);
    connect(&engine, &PostingEngine::ArticleStarted, this, &NzbRecorder::Started);
    connect(&engine, &PostingEngine::ArticleRestored, this, &NzbRecorder::Restored);
}

void NzbRecorder::BatchBegun()
{
    NewBatchPending = true;
    NextTitle = Engine.Snapshot().Subject;
    // The records of the last batch keep the sizes they were made with.
    FileSizes.clear();
}

// The run's snapshot holds the rows, the description's text and the part
// size the engine builds the article from.
void NzbRecorder::Started(const PostedArticle &article)
{
    const RunSnapshot &run = Engine.Snapshot();
    PartSize = PartSizeOf(run.PostingAccount);
    if (article.Kind == ArticleKind::Description) {
        DescriptionBody = DescriptionBodyText(run.Rows, run.PostingAccount, run.Description);
        return;
    }
    if (article.FilePath.isEmpty() || FileSizes.contains(article.FilePath))
        return;
    for (const FileEntry &row : run.Rows) {
        if (row.Path == article.FilePath) {
            FileSizes.insert(row.Path, row.Size);
            return;
        }
    }
}

// An article of a continued batch, accepted in an earlier run of the
// program: the snapshot gives what Started would have.
void NzbRecorder::Restored(const PostedArticle &article)
{
    Started(article);
    Record(article);
}

void NzbRecorder::Record(const PostedArticle &article)
{
    // Over several connections a part may well be accepted before the
    // description: only the engine knows where a batch begins.
    if (NewBatchPending) {
        NewBatchPending = false;
        if (!Accepted.isEmpty() || !List.IsEmpty())
            List = NzbDocument(NewBatchToken());
        List.SetTitle(NextTitle);
        Accepted.clear();
    }
    List.Add(article, QDateTime::currentSecsSinceEpoch());
    if (article.MessageId.isEmpty())
        return;
    RecordedArticle recorded;
    recorded.Posted = article;
    recorded.PartSize = PartSize;
    if (article.Kind == ArticleKind::Description) {
        recorded.DescriptionBody = DescriptionBody;
    } else {
        auto size = FileSizes.constFind(article.FilePath);
        if (size == FileSizes.cend())
            size = FileSizes.insert(article.FilePath, QFileInfo(article.FilePath).size());
        recorded.FileSize = *size;
    }
    Accepted.append(recorded);
}

void NzbRecorder::Reposted(qsizetype index, const QByteArray &messageId, qint64 bytes)
{
    if (index < 0 || index >= Accepted.size())
        return;
    PostedArticle &posted = Accepted[index].Posted;
    posted.MessageId = messageId;
    posted.Bytes = bytes;
    List.Add(posted, QDateTime::currentSecsSinceEpoch());
}

bool NzbRecorder::SaveTo(const QString &path, QString *error) const
{
    return List.SaveTo(path, error);
}
