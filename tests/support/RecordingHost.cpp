#include "RecordingHost.h"

#include "PostingEngine.h"

void RecordingHost::Watch(PostingEngine &engine)
{
    QObject::connect(&engine, &PostingEngine::PostingStateEntered, &engine,
                     [this] { ++EnterCount; });
    QObject::connect(&engine, &PostingEngine::PostingFinished, &engine, [this] { ++FinishCount; });
    QObject::connect(&engine, &PostingEngine::ListRedChanged, &engine,
                     [this](bool red) { ListRed = red; });
    QObject::connect(&engine, &PostingEngine::BatchProgressShown, &engine,
                     [this](qint64 batchBytes) { BatchMaximums = {batchBytes}; });
    QObject::connect(&engine, &PostingEngine::BatchMaximumChanged, &engine,
                     [this](qint64 batchBytes) { BatchMaximums.append(batchBytes); });
    QObject::connect(&engine, &PostingEngine::StatusTextChanged, &engine,
                     [this](const QString &text) {
                         StatusTexts.append(text);
                         if (OnStatusText)
                             OnStatusText(text);
                     });
    QObject::connect(&engine, &PostingEngine::ArticleProgressBegun, &engine,
                     [this](qint64 articleLength) {
                         ArticleLengths.append(articleLength);
                         ArticleChunks.append(QList<qint64>());
                     });
    QObject::connect(&engine, &PostingEngine::ProgressClockStarted, &engine,
                     [this] { ++ClockStarts; });
    QObject::connect(&engine, &PostingEngine::BytesSent, &engine, [this](qint64 count) {
        BytesSent += count;
        if (!ArticleChunks.isEmpty())
            ArticleChunks.last().append(count);
    });
}
