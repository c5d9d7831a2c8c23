#pragma once

#include "NzbDocument.h"
#include "PostingEvents.h"
#include "RecordedArticle.h"

#include <QHash>
#include <QList>
#include <QObject>

class PostingEngine;

// Keeps the NZB list of what an engine posts. While one is attached the
// engine gives every article a Message-ID of Quillet's own; the list takes
// only parts the server accepted, whatever their order of acceptance over
// several connections. The engine says when a run begins a new batch; the
// list of the last one stays until the new batch's first article is accepted.
// Beside the list it keeps every accepted article as a RecordedArticle, with
// the part size and the description's text the run built it from, so a check
// after posting can post a lost one again.
class NzbRecorder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NzbRecorder)

public:
    explicit NzbRecorder(PostingEngine &engine, QObject *parent = nullptr);

    void Record(const PostedArticle &article);
    const NzbDocument &Document() const { return List; }
    bool SaveTo(const QString &path, QString *error = nullptr) const;

    // The accepted articles of the batch, in the order the server took them.
    const QList<RecordedArticle> &Articles() const { return Accepted; }
    // The article at index was posted again under messageId ("<...>") in an
    // article of bytes bytes: the list names the new one from now on.
    void Reposted(qsizetype index, const QByteArray &messageId, qint64 bytes);

private:
    void Started(const PostedArticle &article);
    void Restored(const PostedArticle &article);
    void BatchBegun();

    PostingEngine &Engine;
    NzbDocument List;
    QList<RecordedArticle> Accepted;
    QHash<QString, qint64> FileSizes; // by path, as listed when the file was started
    QByteArray DescriptionBody;
    qint64 PartSize = 0;
    bool NewBatchPending = false;
    QString NextTitle; // the subject of the batch begun, for its list
};
