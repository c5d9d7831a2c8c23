#include "Etathread.h"

#include "ProgressEstimate.h"
#include "TickCount.h"

TETAThread::TETAThread(const std::atomic<quint32> &startTicks, std::atomic<qint32> &elapsedSeconds,
                       std::function<void()> refresh, QObject *parent)
    : QObject(parent), StartTicks(startTicks), ElapsedSeconds(elapsedSeconds),
      Refresh(std::move(refresh))
{
    setObjectName(QStringLiteral("TETAThread"));
    Clock.setInterval(WakeIntervalMilliseconds);
    Clock.setTimerType(Qt::PreciseTimer);
    connect(&Clock, &QTimer::timeout, this, &TETAThread::Tick);
}

TETAThread::~TETAThread() = default;

void TETAThread::Pause()
{
    Clock.stop();
}

void TETAThread::Resume()
{
    if (!Ending && !Clock.isActive()) {
        // The first refresh comes as soon as the window is free, as it did
        // when a thread woke up for it.
        Clock.start();
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (Clock.isActive())
                    Tick();
            },
            Qt::QueuedConnection);
    }
}

bool TETAThread::IsPaused() const
{
    return !Clock.isActive();
}

void TETAThread::Terminate()
{
    Ending = true;
    Clock.stop();
}

void TETAThread::Tick()
{
    ElapsedSeconds.store(ElapsedSecondsSince(StartTicks.load(), CurrentTickCount()));
    Refresh();
}
