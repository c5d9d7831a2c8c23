#include "PartPrebuilder.h"

bool PartJob::SameInputs(const PartJob &other) const
{
    const PartState &a = State;
    const PartState &b = other.State;
    return Path == other.Path && FileSize == other.FileSize && Split == other.Split &&
           FileCrc == other.FileCrc && a.PartSize == b.PartSize && a.PartCount == b.PartCount &&
           a.PartsDone == b.PartsDone && a.PartNumber == b.PartNumber &&
           a.PartBegin == b.PartBegin && a.MultiPart == b.MultiPart && a.FileName == b.FileName &&
           a.FileSizeText == b.FileSizeText;
}

PartState BuildPart(const PartJob &job, CCRC32 &crc)
{
    PartState state = job.State;
    state.NextPartBody.clear();
    ReadNextPart(state, job.Path, job.FileSize, job.Split);
    BuildPartBody(state, crc, job.FileCrc);
    state.NextPartBytes = QByteArray();
    state.PartBytesWaiting = false;
    return state;
}

PartPrebuilder::PartPrebuilder() : Worker([this] { Run(); }) {}

PartPrebuilder::~PartPrebuilder()
{
    {
        std::lock_guard lock(Mutex);
        Stopping = true;
    }
    Wake.notify_all();
    Worker.join();
}

void PartPrebuilder::WaitIdle(std::unique_lock<std::mutex> &lock)
{
    Idle.wait(lock, [this] { return !Busy && !Queued; });
}

void PartPrebuilder::Start(const PartJob &job)
{
    {
        std::unique_lock lock(Mutex);
        WaitIdle(lock);
        BuiltJob.reset();
        Built = PartState();
        Queued = job;
    }
    Wake.notify_one();
}

std::optional<PartState> PartPrebuilder::Take(const PartJob &job)
{
    std::unique_lock lock(Mutex);
    WaitIdle(lock);
    if (!BuiltJob || !BuiltJob->SameInputs(job)) {
        BuiltJob.reset();
        Built = PartState();
        return std::nullopt;
    }
    BuiltJob.reset();
    PartState result = std::move(Built);
    Built = PartState();
    return result;
}

void PartPrebuilder::Drop()
{
    std::unique_lock lock(Mutex);
    WaitIdle(lock);
    BuiltJob.reset();
    Built = PartState();
}

void PartPrebuilder::Run()
{
    std::unique_lock lock(Mutex);
    for (;;) {
        Wake.wait(lock, [this] { return Stopping || Queued; });
        if (Stopping)
            return;
        PartJob job = std::move(*Queued);
        Queued.reset();
        Busy = true;
        lock.unlock();
        PartState state = BuildPart(job, Crc);
        lock.lock();
        BuiltJob = std::move(job);
        Built = std::move(state);
        Busy = false;
        Idle.notify_all();
    }
}
