#pragma once

#include "CCRC32.h"
#include "PartBody.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Everything that decides the bytes of one part body.
struct PartJob
{
    QString Path;
    qint64 FileSize = 0;
    bool Split = true;
    quint32 FileCrc = 0;
    PartState State; // counters as the part is read (PartsDone) and built

    bool SameInputs(const PartJob &other) const;
};

// Reads and builds one part: ReadNextPart, then BuildPartBody.
PartState BuildPart(const PartJob &job, CCRC32 &crc);

// Builds the body of the part that is expected next on a worker thread while
// the current article is on the wire. The engine takes the result only when
// the inputs it arrives at are exactly the predicted ones, so the bytes on the
// wire are those of building the part in place.
class PartPrebuilder final
{
public:
    PartPrebuilder();
    ~PartPrebuilder();
    PartPrebuilder(const PartPrebuilder &) = delete;
    PartPrebuilder &operator=(const PartPrebuilder &) = delete;

    // Starts building job, replacing any earlier result.
    void Start(const PartJob &job);
    // The built state when job is the one started (waits for it to finish);
    // nothing otherwise. The result is handed out once.
    std::optional<PartState> Take(const PartJob &job);
    // Forgets any result (waits for a build in progress to end).
    void Drop();

private:
    void Run();
    void WaitIdle(std::unique_lock<std::mutex> &lock);

    std::mutex Mutex;
    std::condition_variable Wake;
    std::condition_variable Idle;
    std::optional<PartJob> Queued;
    bool Busy = false;
    bool Stopping = false;
    std::optional<PartJob> BuiltJob;
    PartState Built;
    CCRC32 Crc;
    std::thread Worker;
};
