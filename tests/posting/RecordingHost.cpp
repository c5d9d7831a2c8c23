/*
 * Records the progress and status calls the posting engine makes on its host, so a test can check
 * the sequence afterwards.
 */
#include "RecordingHost.h"

void RecordingHost::LogError(const QString &message)
{
    Errors.append(message);
}

void RecordingHost::ShowBatchProgress(qint64 batchBytes)
{
    // A new batch view restarts the list, so BatchMaximums holds this batch's total first and then
    // each later SetBatchMaximum.
    BatchMaximums.clear();
    BatchMaximums.append(batchBytes);
}

void RecordingHost::SetStatusText(const QString &text)
{
    StatusTexts.append(text);
    if (OnStatusText)
        OnStatusText(text);
}

void RecordingHost::BeginArticleProgress(qint64 articleLength)
{
    ArticleLengths.append(articleLength);
    ArticleChunks.append(QList<qint64>());
}

void RecordingHost::AddBytesSent(qint64 count)
{
    BytesSent += count;
    // Bytes sent before any BeginArticleProgress still count in BytesSent but go to no article's
    // list.
    if (!ArticleChunks.isEmpty())
        ArticleChunks.last().append(count);
}
