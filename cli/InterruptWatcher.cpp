#include "InterruptWatcher.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

// The pipe's two ends; the handler needs them without an object to reach.
int PipeEnds[2] = {-1, -1};

extern "C" void OnInterruptSignal(int signalNumber)
{
    std::signal(signalNumber, SIG_DFL);
    const char byte = 1;
    // Nothing can be done about a full pipe here; one byte is enough anyway.
    [[maybe_unused]] const auto written = ::write(PipeEnds[1], &byte, 1);
}

} // namespace

InterruptWatcher::InterruptWatcher(QObject *parent) : QObject(parent)
{
    if (::pipe(PipeEnds) != 0)
        return;
    for (const int end : PipeEnds) {
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    Notifier = new QSocketNotifier(PipeEnds[0], QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, &InterruptWatcher::PipeReadable);

    struct sigaction action = {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

InterruptWatcher::~InterruptWatcher()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    delete Notifier;
    for (int &end : PipeEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void InterruptWatcher::PipeReadable()
{
    char buffer[16];
    while (::read(PipeEnds[0], buffer, sizeof buffer) > 0) {
    }
    Q_EMIT Interrupted();
}
