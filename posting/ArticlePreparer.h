#pragma once

#include "PartBody.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CCRC32;

// Everything that decides the bytes of one part body, and the file as it was
// listed (to tell whether it is still that file).
struct PartJob
{
    QString Path;
    qint64 FileSize = 0;
    QDateTime Modified; // invalid: not checked
    bool Split = true;
    quint32 FileCrc = 0;
    PartState State; // counters as the part is read (PartsDone) and built
};

// Reads and builds one part: ReadNextPart, then BuildPartBody.
PartState BuildPart(const PartJob &job, CCRC32 &crc);

// Why the file at path is no longer the one listed with listedSize bytes and
// the time listedModified (another kind of file, another size, another time);
// empty while it is.
QString FileChangeSinceListed(const QString &path, qint64 listedSize,
                              const QDateTime &listedModified);

// One part read and encoded, as a worker left it.
struct PreparedPart
{
    qint64 Row = -1;       // the file's row in the batch's plan
    qint64 PartNumber = 0; // 1-based
    PartState State;       // NextPartBody, LinesValue, ProgressLabel and the file's counters
    quint32 FileCrc = 0;   // the whole file's checksum the part's trailer names
    QString ChangedBefore; // the file was no longer the listed one, so nothing was read
};

// Reads and yEnc-encodes parts on worker threads, off the event loop, so the
// connections never wait for the disk or the encoder while an article is on
// the wire. The whole-file checksum every part names is computed once per
// file, also on a worker, and can be stopped between its 1 MiB blocks.
// Results arrive through Prepared on this object's thread; the owner decides
// how many parts are prepared at once. The file is checked against its
// listing on the caller's thread before its part is queued (the time zone
// lookup that reading a file's time takes is not the workers' business).
class ArticlePreparer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ArticlePreparer)

public:
    explicit ArticlePreparer(QObject *parent = nullptr);
    ~ArticlePreparer() override;

    // Starts workers up to count (they stay until this object goes).
    void SetThreads(int count);
    // Reads and encodes job (its FileCrc is filled in here) for row's part.
    void Prepare(qint64 row, qint64 partNumber, const PartJob &job);
    // Forgets every job: none of their results arrives, and a checksum pass
    // stops after its current block.
    void Cancel();
    bool ChecksumKnown(const QString &path) const;
    void ForgetChecksum(const QString &path);
    void ForgetChecksums();

Q_SIGNALS:
    void Prepared(const PreparedPart &part);
    // A worker left results (queued to this object's thread, where they are
    // taken under the lock they were left under).
    void ResultsWaiting();

private:
    struct Checksum
    {
        std::mutex Lock; // held while the pass runs, so a file is read once
        std::atomic<bool> Done = false;
        quint32 Crc = 0;
    };

    std::shared_ptr<Checksum> ChecksumOf(const QString &path);
    void Run(quint64 generation, PreparedPart part, PartJob job);
    void Deliver(quint64 generation, PreparedPart part);
    void TakeResults();
    void Work();

    std::mutex JobsLock;
    std::condition_variable JobsWake;
    std::deque<std::function<void()>> Jobs;
    bool Stopping = false;
    std::vector<std::thread> Workers;
    std::mutex ResultsLock;
    std::deque<std::pair<quint64, PreparedPart>> Results; // with their generation
    std::atomic<quint64> Generation = 0;
    mutable std::mutex ChecksumsLock;
    std::map<QString, std::shared_ptr<Checksum>> Checksums;
};
