#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include "ProgressEstimate.h"
#include "ProgressFormat.h"

enum class ProgressStyle {
    Terminal, // one line rewritten in place
    Lines,    // one line per finished article, for logs and pipes
    Quiet     // failures only
};

// The progress and failure output of a run (the error output).
class ProgressPrinter final
{
public:
    using Sink = std::function<void(const QByteArray &)>;
    using Clock = std::function<qint64()>; // milliseconds, steady

    ProgressPrinter(ProgressStyle style, Sink sink, Clock clock, int terminalWidth);

    // A run starts: nothing sent yet of bytes; the clock waits for the first
    // article.
    void Restart(qint64 totalBytes);
    void SetTotal(qint64 bytes);
    void StartClock();
    // An article starts; the clock runs from the first one of the run.
    void BeginArticle(const QString &label);
    void AddBytes(qint64 bytes);
    // With several connections articles finish out of the order they
    // started in, so the finished line names the accepted one.
    void ArticleAccepted(const QString &label);
    void Failure(const QString &text); // shown in every style
    void Note(const QString &text);    // not shown by --quiet
    void End();                        // the in-place line is finished

    ProgressSnapshot Snapshot() const;

private:
    qint32 ElapsedSeconds() const;
    // What the window's timing thread does: the time figures, at most once
    // per new second.
    void Tick();
    void Draw(bool force);
    void ClearLine();
    void WriteLine(const QString &text);

    ProgressStyle Style;
    Sink Write;
    Clock Now;
    int Width;
    // Kept across runs: a retried batch starts from the last speed average.
    ProgressEstimate Estimate;
    qint64 StartedAt = -1;
    qint64 LastDrawAt = -1;
    QString Label;
    bool LineShown = false;
};
