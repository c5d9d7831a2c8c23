#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <QThread>

// The clock of the progress display: wakes every 100 ms, writes the whole
// seconds since startTicks into elapsedSeconds, and runs refresh on the
// user-interface thread, waiting until it has run. It touches no control
// itself. Created paused; pausing is not counted, so one Resume runs it again
// however often it was paused.
class TETAThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TETAThread)

public:
    static constexpr int WakeIntervalMilliseconds = 100;

    // Lives on the thread that creates it (the user-interface thread), which
    // is where refresh runs.
    TETAThread(const std::atomic<quint32> &startTicks, std::atomic<qint32> &elapsedSeconds,
               std::function<void()> refresh, QObject *parent = nullptr);
    // Terminates and waits.
    ~TETAThread() override;

    void Pause();
    void Resume();
    bool IsPaused() const;
    // Tells the thread to end and waits for it. Safe while the thread waits
    // for a refresh the user-interface thread will not run any more.
    void Terminate();

protected:
    // The thread body.
    void run() override;

private:
    // Both return false once the thread is told to end.
    bool WaitWhilePaused();
    bool Sleep(); // one interval, or until paused, resumed or ended

    const std::atomic<quint32> &StartTicks;
    std::atomic<qint32> &ElapsedSeconds;
    const std::function<void()> Refresh;
    // The standard primitives rather than QMutex/QWaitCondition: Qt's inline
    // mutex is annotated for ThreadSanitizer while its wait condition, built
    // into the uninstrumented library, unlocks and relocks it unseen.
    mutable std::mutex Mutex;
    std::condition_variable Wake;
    bool Paused = true;
    bool Ending = false;
};
