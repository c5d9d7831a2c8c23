#include "NzbRecorder.h"

#include "ArticleComposer.h"
#include "FileListModel.h"
#include "PostingEngine.h"
#include "PostingHost.h"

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
    : QObject(parent), List(NewBatchToken())
{
    engine.SetMessageIdSource(&RandomMessageId);
    connect(&engine, &PostingEngine::BatchBegun, this, &NzbRecorder::BatchBegun);
    connect(&engine, &PostingEngine::ArticleAccepted, this, &NzbRecorder::Record);
}

NzbRecorder::NzbRecorder(PostingEngine &engine, PostingHost &host, QObject *parent)
    : NzbRecorder(engine, parent)
{
    Host = &host;
    connect(&engine, &PostingEngine::ArticleStarted, this, &NzbRecorder::Started);
}

void NzbRecorder::BatchBegun()
{
    NewBatchPending = true;
    NextTitle = Host ? Host->SubjectText() : QString();
    // The records of the last batch keep the sizes they were made with.
    FileSizes.clear();
}

// While an article is being started its file is still the list's row, and the
// description's text and the part size are those the engine builds it from.
void NzbRecorder::Started(const PostedArticle &article)
{
    PostingHost &host = *Host;
    PartSize = qMax<qint64>(1, host.CurrentAccount().SSize) * 1024;
    if (article.Kind == ArticleKind::Description) {
        DescriptionBody = DescriptionBodyText(host.FileList().Entries(), host.CurrentAccount(),
                                              host.DescriptionText());
        return;
    }
    if (article.FilePath.isEmpty() || FileSizes.contains(article.FilePath))
        return;
    for (const FileEntry &row : host.FileList().Entries()) {
        if (row.Path == article.FilePath) {
            FileSizes.insert(row.Path, row.Size);
            return;
        }
    }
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
