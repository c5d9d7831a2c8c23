#pragma once

#include <QString>

// 00:00:07, 01:02:03, 123:00:00: hours, minutes and seconds, each at least two
// digits. Negative times show as 00:00:00.
QString FormatLongTime(qint64 seconds);

// As FormatLongTime, but the hours only when there are any: 00:07, 59:59,
// 01:00:00.
QString FormatShortTime(qint64 seconds);

// Whole seconds between two readings of a 32-bit millisecond tick counter;
// unsigned arithmetic keeps the wrap after 49.7 days from turning negative.
qint32 ElapsedSecondsSince(quint32 startTicks, quint32 nowTicks);

// The byte counts, speed average and time texts behind the progress bars, the
// time line and the caption, without any widget: the window drives one from
// its timing thread, quillet-post from its own clock. Every call arrives on
// one thread; the elapsed seconds are passed in by the caller.
class ProgressEstimate final
{
public:
    // Estimates beyond this (a nearly stalled transfer makes the speed
    // average tiny) mean nothing and are shown as unknown.
    static constexpr qint64 LongestEstimateSeconds = 100LL * 3600 - 1;

    // The batch gauge: progress 0 against batchBytes.
    void ShowBatchProgress(qint64 batchBytes);
    // Article overhead added, or resumed parts taken off. Parts taken off
    // were posted by an earlier run: they stay in the gauge as done, so a
    // continued batch shows where the whole batch stands, not the remainder.
    void SetBatchMaximum(qint64 batchBytes);
    // The article gauge restarts: progress 0 against the article's length.
    void BeginArticleProgress(qint64 articleLength);
    // The first article of a batch was queued: "00:00:00 / ???" until the
    // first tick, and ticks count again after StopProgress.
    void StartProgressClock();
    // The socket accepted count bytes: both gauges grow (each stopping at its
    // maximum), then percentage, speed, time line and caption refresh.
    void AddBytesSent(qint64 count, qint32 elapsedSeconds);
    // Percentage and speed only; the time texts stay as the last tick left them.
    void RefreshProgress(qint32 elapsedSeconds);
    // Recomputes every time text, at most once per new second. Returns
    // whether anything was recomputed (the display then redraws).
    bool ProgressTick(qint32 elapsedSeconds);
    // Ticks do nothing until the next StartProgressClock.
    void StopProgress();

    void UpdateSpeed(qint32 elapsedSeconds);
    void UpdatePercent();
    void UpdateTotal(qint32 elapsedSeconds, double speed);
    void UpdateRemaining(qint32 elapsedSeconds);

    qint64 ArticleProgress() const { return ArticleDone; }
    qint64 ArticleMaximum() const { return ArticleMax; }
    qint64 BatchProgress() const { return BatchDone; }
    // Bytes of the batch an earlier run posted (counted done from the start).
    qint64 PostedEarlier() const { return Earlier; }
    // A speed was measured: at least one second ran and bytes went out in it.
    // Until then there is no speed and no time estimate to show.
    bool SpeedMeasured() const { return Measured; }
    qint64 BatchMaximum() const { return BatchMax; }
    int PercentDone() const { return Percent; }
    double CurrentSpeed() const { return Current; }
    double SmoothedSpeed() const { return Smoothed; }
    // -1 while unknown: before the first tick, or too long to mean anything.
    qint64 EstimatedTotalSeconds() const { return EstimatedTotal; }
    // -1 while unknown.
    qint64 RemainingSeconds() const { return Remaining; }
    qint32 LastShownSecond() const { return LastShown; }
    bool DisplayStopped() const { return Stopped; }
    QString ElapsedText() const { return Elapsed; }
    QString TotalText() const { return Total; }
    QString RemainingText() const { return RemainingShown; }

    // "00:01:05 / 00:12:00"
    QString TimeLine() const;
    // "Quillet - [42%, 03:15]"
    QString Caption() const;

private:
    qint64 ArticleDone = 0;
    qint64 ArticleMax = 0;
    qint64 BatchDone = 0;
    qint64 BatchMax = 0;
    qint64 Earlier = 0;
    qint32 LastShown = -1;
    bool Measured = false;
    bool Stopped = false;
    // No figure before the first measurement; the first one seeds the
    // average, which is never reset: a second batch starts from the first's
    // speed.
    double Current = 0.0;
    double Smoothed = 0.0;
    qint64 EstimatedTotal = -1;
    qint64 Remaining = -1;
    int Percent = 0;
    QString Elapsed;
    QString Total;
    QString RemainingShown;
};
