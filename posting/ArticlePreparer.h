#pragma once

#include "PartBody.h"
#include "SourceFile.h"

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

class Crc32;

// Everything that decides the bytes of one part body, and the file as it was
// listed (to tell whether it is still that file).
struct PartJob
{
    QString Path;
    qint64 FileSize = 0;
    QDateTime Modified;     // invalid: not checked
    qint64 ModifiedMs = -1; // the same in milliseconds since the epoch; below 0: not checked
    bool Split = true;
    PartRange Range;           // the part's bytes in the file, as the batch planned them
    quint32 FileCrc = 0;       // the whole file's checksum, for BuildPart's last part
    bool ChecksumOnly = false; // only the part's checksum is wanted, no body
    PartState State;           // counters as the part is read (PartsDone) and built
};

// Reads and builds one part as it was posted: the planned range, then
// BuildPartBody, with job.FileCrc in a last part's trailer. A file that
// cannot be opened or read gives ReadIncomplete.
PartState BuildPart(const PartJob &job, Crc32 &crc);

// One part read and encoded, as a worker left it.
struct PreparedPart
{
    qint64 Record = -1;        // the part's record in the batch's ledger
    PartState State;           // NextPartBody, LinesValue, PartCrc and the counters
    qint64 PartLength = 0;     // bytes of the file in the part
    bool ChecksumOnly = false; // State holds the part's checksum only, no body
    QString ChangedBefore;     // the file is no longer the listed one: nothing to post
    QString ReadError;         // the file could not be read: nothing more of it may go
};

// Opens a file to be posted (tests give files that fail as they are read).
using SourceOpener = std::function<std::unique_ptr<SourceFile>(const QString &, QString *)>;

// Reads and yEnc-encodes parts on worker threads, off the event loop, so the
// connections never wait for the disk or the encoder while an article is on
// the wire. Each file is opened once and every part read from that one
// opening; after each read the open file is checked against its listing
// (size and time), so a part read while the file changed never goes out.
// Each part's own checksum comes back with it: the owner puts the file's
// together from them. Results arrive through Prepared on this object's
// thread; the owner decides how many parts are prepared at once.
class ArticlePreparer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ArticlePreparer)

public:
    explicit ArticlePreparer(QObject *parent = nullptr);
    ~ArticlePreparer() override;

    // Starts workers up to count (they stay until this object goes).
    void SetThreads(int count);
    // Reads and encodes job for the part of the record (with ChecksumOnly,
    // only reads it).
    void Prepare(qint64 record, const PartJob &job);
    // Forgets every job: none of their results arrives.
    void Cancel();
    // Closes the file at path (a part read later opens it again), or every one.
    void CloseFile(const QString &path);
    void CloseFiles();
    void SetSourceOpener(SourceOpener opener) { Opener = std::move(opener); }

Q_SIGNALS:
    void Prepared(const PreparedPart &part);
    // A worker left results (queued to this object's thread, where they are
    // taken under the lock they were left under).
    void ResultsWaiting();

private:
    std::shared_ptr<SourceFile> SourceOf(const QString &path, QString *error);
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
    std::mutex SourcesLock; // held while a file opens, so it opens once
    std::map<QString, std::shared_ptr<SourceFile>> Sources;
    SourceOpener Opener = &SourceFile::Open;
};
