#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal on the event loop. A signal
// handler may do next to nothing, so it only writes a byte into a pipe whose
// other end the event loop watches. After the first signal the default action
// is back in place: a second Ctrl+C ends the program even if it hangs.
class InterruptWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InterruptWatcher)

public:
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;

Q_SIGNALS:
    void Interrupted();

private:
    void PipeReadable();

    QSocketNotifier *Notifier = nullptr;
};
