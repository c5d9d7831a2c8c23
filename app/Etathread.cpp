#include "Etathread.h"

#include <chrono>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>

#include "ProgressEstimate.h"
#include "TickCount.h"

TETAThread::TETAThread(const std::atomic<quint32> &startTicks, std::atomic<qint32> &elapsedSeconds,
                       std::function<void()> refresh, QObject *parent)
    : QThread(parent), StartTicks(startTicks), ElapsedSeconds(elapsedSeconds),
      Refresh(std::move(refresh))
{
    setObjectName(QStringLiteral("TETAThread"));
    start(QThread::TimeCriticalPriority);
}

TETAThread::~TETAThread()
{
    Terminate();
}

void TETAThread::Pause()
{
    const std::lock_guard lock(Mutex);
    Paused = true;
}

void TETAThread::Resume()
{
    const std::lock_guard lock(Mutex);
    Paused = false;
    Wake.notify_all();
}

bool TETAThread::IsPaused() const
{
    const std::lock_guard lock(Mutex);
    return Paused;
}

void TETAThread::Terminate()
{
    {
        const std::lock_guard lock(Mutex);
        Ending = true;
        Wake.notify_all();
    }
    // The thread may be waiting for a refresh queued to this (the
    // user-interface) thread, which is busy here: dropping the queued call
    // releases it. The calls are queued to this object only, so nothing
    // else's events are touched.
    while (!wait(QDeadlineTimer(10)))
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    // The thread's last step was releasing the lock; taking it once more
    // orders that before whatever follows here (for ThreadSanitizer, which
    // does not see QThread::wait).
    const std::lock_guard lock(Mutex);
}

void TETAThread::run()
{
    while (WaitWhilePaused()) {
        ElapsedSeconds.store(ElapsedSecondsSince(StartTicks.load(), CurrentTickCount()));
        QMetaObject::invokeMethod(
            this, [this] { Refresh(); }, Qt::BlockingQueuedConnection);
        if (!Sleep())
            return;
    }
}

bool TETAThread::WaitWhilePaused()
{
    std::unique_lock lock(Mutex);
    Wake.wait(lock, [this] { return !Paused || Ending; });
    return !Ending;
}

bool TETAThread::Sleep()
{
    std::unique_lock lock(Mutex);
    if (!Ending)
        Wake.wait_for(lock, std::chrono::milliseconds(WakeIntervalMilliseconds));
    return !Ending;
}
