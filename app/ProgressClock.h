#pragma once

#include <atomic>
#include <functional>

#include <QObject>
#include <QTimer>

// The clock of the progress display: every 100 ms it writes the whole seconds
// since startTicks into elapsedSeconds and runs refresh. It ticks with a timer
// on the thread that made it (the user-interface thread), so the window is
// never held up waiting for it and nothing is shared between threads. It
// touches no control itself. Created paused; pausing is not counted, so one
// Resume runs it again however often it was paused.
class ProgressClock final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgressClock)

public:
    static constexpr int WakeIntervalMilliseconds = 100;

    ProgressClock(const std::atomic<quint32> &startTicks, std::atomic<qint32> &elapsedSeconds,
                  std::function<void()> refresh, QObject *parent = nullptr);
    ~ProgressClock() override;

    void Pause();
    void Resume();
    bool IsPaused() const;
    // Stops for good: no refresh runs after it.
    void Terminate();

private:
    void Tick();

    const std::atomic<quint32> &StartTicks;
    std::atomic<qint32> &ElapsedSeconds;
    const std::function<void()> Refresh;
    QTimer Clock;
    bool Ending = false;
};
