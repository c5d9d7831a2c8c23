#pragma once

#include <QString>

// What came of trying to hold a batch's journal.
enum class JournalHold {
    Held,          // this run holds it
    HeldElsewhere, // another process does (HolderProcess names it)
    Failed,        // no lock could be taken (the folder, a full disk): why in the error
};

// The one run that may read, continue, replace or remove a batch's journal.
// Two runs of one batch would post its articles twice and each replace or
// delete the other's journal, so a run holds an exclusive flock() on
// "<journal>.lock" from before it reads the journal until it is done with it.
// The kernel drops the lock when the holder ends, however it ends, so a lock
// of a process killed is simply taken over. The file records the holder's
// process number for the run that is refused. A holder removes the file as
// it lets go; one who locked a file just removed this way finds the name
// gone or naming another file, and tries again on the new one.
class BatchJournalLock final
{
public:
    BatchJournalLock() = default;
    ~BatchJournalLock();
    BatchJournalLock(const BatchJournalLock &) = delete;
    BatchJournalLock &operator=(const BatchJournalLock &) = delete;

    // Holds the journal at journalPath, without waiting; a lock held on
    // another journal is let go first. The journals folder is made if need be.
    JournalHold Take(const QString &journalPath, QString *error);
    void Release();

    bool IsHeld() const { return Descriptor >= 0; }
    // The journal held, empty when none.
    const QString &JournalPath() const { return HeldPath; }
    // After HeldElsewhere: the holder's process number, 0 when unknown.
    qint64 HolderProcess() const { return Holder; }

    static QString LockPathFor(const QString &journalPath);

private:
    int Descriptor = -1;
    QString HeldPath;
    qint64 Holder = 0;
};
