#include "ArticlePreparer.h"

#include "Crc32.h"
#include "PartReader.h"

PartState BuildPart(const PartJob &job, Crc32 &crc)
{
    PartState state = job.State;
    state.NextPartBody.clear();
    QString error;
    const std::unique_ptr<SourceFile> source = SourceFile::Open(job.Path, &error);
    if (!source ||
        !ReadPart(state, *source, job.Path, job.FileSize, job.Split, job.Range, &error)) {
        state.ReadIncomplete = true;
        return state;
    }
    BuildPartBody(state, crc);
    CompleteFileCrc(state, job.FileCrc);
    state.NextPartBytes = QByteArray();
    state.PartBytesWaiting = false;
    return state;
}

ArticlePreparer::ArticlePreparer(QObject *parent) : QObject(parent)
{
    connect(this, &ArticlePreparer::ResultsWaiting, this, &ArticlePreparer::TakeResults,
            Qt::QueuedConnection);
}

ArticlePreparer::~ArticlePreparer()
{
    Cancel();
    {
        const std::lock_guard lock(JobsLock);
        Stopping = true;
    }
    JobsWake.notify_all();
    for (std::thread &worker : Workers)
        worker.join();
}

void ArticlePreparer::SetThreads(int count)
{
    while (qsizetype(Workers.size()) < qMax(1, count))
        Workers.emplace_back([this] { Work(); });
}

void ArticlePreparer::Work()
{
    std::unique_lock lock(JobsLock);
    for (;;) {
        JobsWake.wait(lock, [this] { return Stopping || !Jobs.empty(); });
        if (Stopping)
            return;
        const std::function<void()> job = std::move(Jobs.front());
        Jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

void ArticlePreparer::Cancel()
{
    ++Generation;
    const std::lock_guard lock(JobsLock);
    Jobs.clear();
}

void ArticlePreparer::CloseFile(const QString &path)
{
    const std::lock_guard lock(SourcesLock);
    Sources.erase(path);
}

void ArticlePreparer::CloseFiles()
{
    const std::lock_guard lock(SourcesLock);
    Sources.clear();
}

// Readers still holding a file closed meanwhile finish with it; the next
// part opens it again.
std::shared_ptr<SourceFile> ArticlePreparer::SourceOf(const QString &path, QString *error)
{
    const std::lock_guard lock(SourcesLock);
    const auto found = Sources.find(path);
    if (found != Sources.end())
        return found->second;
    std::shared_ptr<SourceFile> opened = Opener(path, error);
    if (opened)
        Sources.emplace(path, opened);
    return opened;
}

void ArticlePreparer::Prepare(qint64 record, const PartJob &job)
{
    if (Workers.empty())
        SetThreads(1);
    PreparedPart part;
    part.Record = record;
    part.ChecksumOnly = job.ChecksumOnly;
    const quint64 generation = Generation;
    {
        const std::lock_guard lock(JobsLock);
        Jobs.emplace_back([this, generation, part = std::move(part), job = PartJob(job)]() mutable {
            Run(generation, std::move(part), std::move(job));
        });
    }
    JobsWake.notify_one();
}

void ArticlePreparer::Run(quint64 generation, PreparedPart part, PartJob job)
{
    if (Generation.load() != generation)
        return;
    thread_local Crc32 crc;
    // The part's bytes go to the same buffer part after part.
    thread_local QByteArray bytes;
    QString why;
    const std::shared_ptr<SourceFile> source = SourceOf(job.Path, &why);
    if (!source) {
        part.ChangedBefore = why;
        Deliver(generation, std::move(part));
        return;
    }
    PartState &state = part.State;
    state = std::move(job.State);
    state.NextPartBody.clear();
    state.NextPartBytes.swap(bytes);
    if (!ReadPart(state, *source, job.Path, job.FileSize, job.Split, job.Range, &part.ReadError)) {
        state.NextPartBytes.swap(bytes);
        state.NextPartBytes = QByteArray();
        Deliver(generation, std::move(part));
        return;
    }
    // Checked after the read: bytes read while the file changed are not the
    // ones its listed size and time stand for.
    part.ChangedBefore = source->ChangeSince(job.FileSize, job.ModifiedMs);
    part.PartLength = state.NextPartBytes.size();
    if (part.ChangedBefore.isEmpty() && job.ChecksumOnly) {
        state.PartCrc = crc.Calculate(state.NextPartBytes.constData(), part.PartLength, false);
    } else if (part.ChangedBefore.isEmpty()) {
        BuildPartBody(state, crc);
    }
    state.NextPartBytes.swap(bytes);
    state.NextPartBytes = QByteArray();
    state.PartBytesWaiting = false;
    Deliver(generation, std::move(part));
}

// The result travels under a lock of our own, not inside the queued call,
// so the hand-over between the threads is one the program itself orders.
void ArticlePreparer::Deliver(quint64 generation, PreparedPart part)
{
    {
        const std::lock_guard lock(ResultsLock);
        Results.emplace_back(generation, std::move(part));
    }
    Q_EMIT ResultsWaiting();
}

void ArticlePreparer::TakeResults()
{
    std::deque<std::pair<quint64, PreparedPart>> taken;
    {
        const std::lock_guard lock(ResultsLock);
        taken.swap(Results);
    }
    for (const auto &[generation, part] : taken) {
        if (Generation.load() == generation)
            Q_EMIT Prepared(part);
    }
}
