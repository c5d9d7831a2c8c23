#include "Etathread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMutexLocker>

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
    const QMutexLocker lock(&Mutex);
    Paused = true;
}

void TETAThread::Resume()
{
    const QMutexLocker lock(&Mutex);
    Paused = false;
    Wake.wakeAll();
}

bool TETAThread::IsPaused() const
{
    const QMutexLocker lock(&Mutex);
    return Paused;
}

void TETAThread::Terminate()
{
    {
        const QMutexLocker lock(&Mutex);
        Ending = true;
        Wake.wakeAll();
    }
    // The thread may be waiting for a refresh queued to this (the
    // user-interface) thread, which is busy here: dropping the queued call
    // releases it. The calls are queued to this object only, so nothing
    // else's events are touched.
    while (!wait(QDeadlineTimer(10)))
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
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
    const QMutexLocker lock(&Mutex);
    while (Paused && !Ending)
        Wake.wait(&Mutex);
    return !Ending;
}

bool TETAThread::Sleep()
{
    const QMutexLocker lock(&Mutex);
    if (!Ending)
        Wake.wait(&Mutex, QDeadlineTimer(WakeIntervalMilliseconds));
    return !Ending;
}
