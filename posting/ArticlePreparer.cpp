#include "ArticlePreparer.h"

#include "CCRC32.h"
#include "FileCrc.h"
#include "RegularFile.h"

#include <QFileInfo>
#include <QMetaObject>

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
    Pool.setMaxThreadCount(1);
}

ArticlePreparer::~ArticlePreparer()
{
    Cancel();
    Pool.waitForDone();
}

void ArticlePreparer::SetThreads(int count)
{
    Pool.setMaxThreadCount(qMax(1, count));
}

void ArticlePreparer::Cancel()
{
    ++Generation;
    Pool.clear();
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
    PreparedPart part;
    part.Row = row;
    part.PartNumber = partNumber;
    const quint64 generation = Generation;
    Pool.start([this, generation, part = std::move(part), job = PartJob(job)]() mutable {
        Run(generation, std::move(part), std::move(job));
    });
}

void ArticlePreparer::Run(quint64 generation, PreparedPart part, PartJob job)
{
    const auto current = [this, generation] { return Generation.load() == generation; };
    if (!current())
        return;
    part.ChangedBefore = FileChangeSinceListed(job.Path, job.FileSize, job.Modified);
    if (part.ChangedBefore.isEmpty()) {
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
        if (!current())
            return;
        part.State = BuildPart(job, crc);
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation, part = std::move(part)] {
            if (Generation.load() == generation)
                Q_EMIT Prepared(part);
        },
        Qt::QueuedConnection);
}
