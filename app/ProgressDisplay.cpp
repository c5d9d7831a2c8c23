/*
 * Mirrors a ProgressEstimate onto the window's gauges, labels and caption: each public call
 * updates State first and then redraws the parts it affects, and the clock's ticks come in through
 * ProgressTick. StartTicks and ElapsedSeconds are the atomics the clock reads and writes. The
 * clock is made here and destroyed by EndClock or the destructor.
 */
#include "ProgressDisplay.h"

#include <QLabel>

#include "ProgressClock.h"
#include "Gauge.h"
#include "QuilletVersion.h"
#include "TickCount.h"

QString ProgressDisplay::IdleCaption()
{
    return QString::fromLatin1(ProgramTitle);
}

ProgressDisplay::ProgressDisplay(QLabel *label1, QLabel *label3, Gauge *gauge1, Gauge *gauge2,
                                 CaptionSetter setCaption, QObject *parent)
    : QObject(parent), Label1(label1), Label3(label3), CGauge1(gauge1), CGauge2(gauge2),
      SetCaption(std::move(setCaption)),
      ClockRunner(
          std::make_unique<ProgressClock>(StartTicks, ElapsedSeconds, [this] { ProgressTick(); }))
{}

// The clock must be gone before the state it refreshes.
ProgressDisplay::~ProgressDisplay()
{
    EndClock();
}

void ProgressDisplay::ShowBatchProgress(qint64 batchBytes)
{
    State.ShowBatchProgress(batchBytes);
    ShowGauges();
    CGauge2->show();
}

void ProgressDisplay::SetBatchMaximum(qint64 batchBytes)
{
    State.SetBatchMaximum(batchBytes);
    ShowGauges();
}

void ProgressDisplay::SetStatusText(const QString &text)
{
    Label1->setText(text);
    Label1->show();
    // repaint draws at once rather than waiting for the event loop, which a blocking pass would
    // not reach in time.
    Label1->repaint();
}

void ProgressDisplay::BeginArticleProgress(qint64 articleLength)
{
    State.BeginArticleProgress(articleLength);
    ShowGauges();
    CGauge1->show();
    Label1->show();
}

void ProgressDisplay::StartProgressClock()
{
    // The start count is stored before Resume so the first tick measures from now. Zeroing the
    // elapsed seconds means AddBytesSent sees 0 until the first tick.
    StartTicks.store(CurrentTickCount());
    ElapsedSeconds.store(0);
    State.StartProgressClock();
    ShowTimeLine();
    Label3->show();
    // ClockRunner is null after EndClock, so these calls do nothing while the window is closing.
    if (ClockRunner)
        ClockRunner->Resume();
}

void ProgressDisplay::AddBytesSent(qint64 count)
{
    State.AddBytesSent(count, ElapsedSeconds.load());
    ShowGauges();
    ShowTimeLine();
    ShowCaption();
}

void ProgressDisplay::ProgressTick()
{
    // When State reports no change, the labels and caption are left as they are.
    if (!State.ProgressTick(ElapsedSeconds.load()))
        return;
    ShowTimeLine();
    ShowCaption();
}

void ProgressDisplay::StopProgress()
{
    if (ClockRunner)
        ClockRunner->Pause();
    State.StopProgress();
}

void ProgressDisplay::ClearProgress()
{
    CGauge1->SetProgress(0);
    CGauge2->SetProgress(0);
    CGauge1->hide();
    CGauge2->hide();
    Label1->clear();
    Label3->clear();
    Label1->hide();
    Label3->hide();
    // Resetting ShownCaption makes ShowCaption send the next run's first differing caption again.
    ShownCaption = IdleCaption();
    SetCaption(ShownCaption);
}

void ProgressDisplay::EndClock()
{
    if (!ClockRunner)
        return;
    ClockRunner->Terminate();
    ClockRunner.reset();
}

void ProgressDisplay::ShowGauges()
{
    CGauge1->SetMaxValue(State.ArticleMaximum());
    CGauge1->SetProgress(State.ArticleProgress());
    CGauge2->SetMaxValue(State.BatchMaximum());
    CGauge2->SetProgress(State.BatchProgress());
}

void ProgressDisplay::ShowTimeLine()
{
    Label3->setText(State.TimeLine());
}

void ProgressDisplay::ShowCaption()
{
    const QString caption = State.Caption();
    if (caption == ShownCaption)
        return;
    ShownCaption = caption;
    SetCaption(caption);
}
