#include "ArticlePreparer.h"

#include "CCRC32.h"
#include "FileCrc.h"
#include "RegularFile.h"

#include <QFileInfo>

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

QString FileChangeSinceListed(const QString &path, qint64 listedSize,
                              const QDateTime &listedModified)
{
    const FileKind kind = KindOfFile(path);
    if (kind != FileKind::Regular)
        return FileKindText(kind);
    const QFileInfo info(path);
    if (info.size() != listedSize)
        return QStringLiteral("listed with %1 bytes, now %2").arg(listedSize).arg(info.size());
    if (listedModified.isValid() && info.lastModified() != listedModified)
        return QStringLiteral("modified since it was listed");
    return {};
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

bool ArticlePreparer::ChecksumKnown(const QString &path) const
{
    const std::lock_guard lock(ChecksumsLock);
    const auto found = Checksums.find(path);
    return found != Checksums.end() && found->second->Done;
}

void ArticlePreparer::ForgetChecksum(const QString &path)
{
    const std::lock_guard lock(ChecksumsLock);
    Checksums.erase(path);
}

void ArticlePreparer::ForgetChecksums()
{
    const std::lock_guard lock(ChecksumsLock);
    Checksums.clear();
}

std::shared_ptr<ArticlePreparer::Checksum> ArticlePreparer::ChecksumOf(const QString &path)
{
    const std::lock_guard lock(ChecksumsLock);
    std::shared_ptr<Checksum> &entry = Checksums[path];
    if (!entry)
        entry = std::make_shared<Checksum>();
    return entry;
}

void ArticlePreparer::Prepare(qint64 row, qint64 partNumber, const PartJob &job)
{
    if (Workers.empty())
        SetThreads(1);
    PreparedPart part;
    part.Row = row;
    part.PartNumber = partNumber;
    const quint64 generation = Generation;
    part.ChangedBefore = FileChangeSinceListed(job.Path, job.FileSize, job.Modified);
    if (!part.ChangedBefore.isEmpty()) {
        // Nothing to read: the owner hears of it as of any other part.
        Deliver(generation, std::move(part));
        return;
    }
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
    const auto current = [this, generation] { return Generation.load() == generation; };
    if (!current())
        return;
    thread_local CCRC32 crc;
    const std::shared_ptr<Checksum> checksum = ChecksumOf(job.Path);
    {
        const std::lock_guard lock(checksum->Lock);
        if (!checksum->Done) {
            const FileCrcResult result = ComputeFileCrc(crc, job.Path, current);
            if (result.Cancelled)
                return;
            checksum->Crc = result.Crc;
            checksum->Done = true;
        }
        job.FileCrc = checksum->Crc;
    }
    part.FileCrc = job.FileCrc;
    if (!current())
        return;
    part.State = BuildPart(job, crc);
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
