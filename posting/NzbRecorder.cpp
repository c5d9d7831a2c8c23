#include "NzbRecorder.h"

#include "ArticleComposer.h"
#include "PostingEngine.h"

#include <QDateTime>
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
    connect(&engine, &PostingEngine::ArticleAccepted, this, &NzbRecorder::Record);
}

void NzbRecorder::Record(const PostedArticle &article)
{
    // The description goes first, once per batch: a new batch begins a new list.
    if (article.Kind == ArticleKind::Description && !List.IsEmpty())
        List = NzbDocument(NewBatchToken());
    List.Add(article, QDateTime::currentSecsSinceEpoch());
}

bool NzbRecorder::SaveTo(const QString &path, QString *error) const
{
    return List.SaveTo(path, error);
}
