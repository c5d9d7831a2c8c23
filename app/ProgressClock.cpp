/*
 * Drives a refresh from a QTimer on its own thread: Resume starts it and queues one tick at once,
 * Pause and Terminate stop it, and each Tick stores the seconds elapsed since StartTicks and then
 * calls Refresh.
 */
#include "ProgressClock.h"

#include "ProgressEstimate.h"
#include "TickCount.h"

ProgressClock::ProgressClock(const std::atomic<quint32> &startTicks,
                             std::atomic<qint32> &elapsedSeconds, std::function<void()> refresh,
                             QObject *parent)
    : QObject(parent), StartTicks(startTicks), ElapsedSeconds(elapsedSeconds),
      Refresh(std::move(refresh))
{
    setObjectName(QStringLiteral("ProgressClock"));
    Clock.setInterval(WakeIntervalMilliseconds);
    Clock.setTimerType(Qt::PreciseTimer);
    connect(&Clock, &QTimer::timeout, this, &ProgressClock::Tick);
}

ProgressClock::~ProgressClock() = default;

void ProgressClock::Pause()
{
    Clock.stop();
}

void ProgressClock::Resume()
{
    // Ending keeps Resume from restarting after Terminate. A running timer is left alone, so a
    // repeated Resume queues no extra tick.
    if (!Ending && !Clock.isActive()) {
        // The first refresh comes as soon as the window is free, as it did
        // when a thread woke up for it.
        Clock.start();
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The queued tick is dropped if Pause or Terminate ran before it was delivered.
                if (Clock.isActive())
                    Tick();
            },
            Qt::QueuedConnection);
    }
}

bool ProgressClock::IsPaused() const
{
    return !Clock.isActive();
}

void ProgressClock::Terminate()
{
    Ending = true;
    Clock.stop();
}

void ProgressClock::Tick()
{
    ElapsedSeconds.store(ElapsedSecondsSince(StartTicks.load(), CurrentTickCount()));
    Refresh();
}
