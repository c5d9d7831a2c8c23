#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "ProgressEstimate.h"

class QLabel;
class Gauge;
class ProgressClock;

// The main window's progress display: the article gauge (CGauge1), the batch
// gauge (CGauge2), the status line (Label1), the time line (Label3) and the
// caption, driven by the engine's byte counts and by the clock of its
// ProgressClock. The window owns the controls and hands them in; this owns the
// estimate and the clock. Everything runs on the
// user-interface thread.
class ProgressDisplay final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgressDisplay)

public:
    using CaptionSetter = std::function<void(const QString &)>;

    // "Quillet V3.0": the caption while idle.
    static QString IdleCaption();

    // Creates the clock, paused.
    ProgressDisplay(QLabel *label1, QLabel *label3, Gauge *gauge1, Gauge *gauge2,
                    CaptionSetter setCaption, QObject *parent = nullptr);
    ~ProgressDisplay() override;

    // CGauge2: progress 0 against the batch's bytes, shown.
    void ShowBatchProgress(qint64 batchBytes);
    void SetBatchMaximum(qint64 batchBytes);
    // Label1, shown and drawn at once (the checksum notice must show before
    // the pass blocks).
    void SetStatusText(const QString &text);
    // CGauge1: progress 0 against the article's length, shown; Label1 shown.
    void BeginArticleProgress(qint64 articleLength);
    // The first article of a batch was queued: "00:00:00 / ???" and the clock runs.
    void StartProgressClock();
    // Only while an article is in flight (the engine checks that).
    void AddBytesSent(qint64 count);
    // Run by the clock; the time texts change at most once
    // per new second.
    void ProgressTick();
    // Pauses the clock and silences the ticks.
    void StopProgress();
    // The display's part of finishing a batch: both gauges 0 and hidden, both
    // labels emptied and hidden, the idle caption.
    void ClearProgress();
    // Part of closing the window: the clock is stopped for good and forgotten.
    void EndClock();

    const ProgressEstimate &Estimate() const { return State; }
    // For the window's tests; null after EndClock.
    ProgressClock *Clock() const { return ClockRunner.get(); }

private:
    void ShowGauges();
    void ShowTimeLine();
    void ShowCaption();

    QLabel *Label1;
    QLabel *Label3;
    Gauge *CGauge1;
    Gauge *CGauge2;
    CaptionSetter SetCaption;
    ProgressEstimate State;
    QString ShownCaption;
    // StartTicks is written here and read by the clock; ElapsedSeconds the
    // other way round. Nothing else is shared.
    std::atomic<quint32> StartTicks{0};
    std::atomic<qint32> ElapsedSeconds{0};
    std::unique_ptr<ProgressClock> ClockRunner;
};
