#pragma once

#include "BatchJournalLock.h"
#include "RunSnapshot.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class QIODevice;

#include <optional>
#include <vector>

// One file of a journaled batch as it was when the batch began.
struct JournalFile
{
    QString Path;
    qint64 Size = 0;
    qint64 ModifiedMs = -1; // -1 when unknown

    friend bool operator==(const JournalFile &, const JournalFile &) = default;
};

// What makes a batch the same batch: where it goes, what it says, how its
// files are cut, and the files themselves. IdSalt is the batch's own random
// value its Message-IDs are derived from (empty when the server names them).
struct JournalHeader
{
    QString Server;
    int Port = 0;
    int AccountNumber = 0;
    QString Newsgroups;
    QString Subject;
    QByteArray DescriptionDigest; // SHA-256 of the description's text, hex
    QString Description;          // the text itself, for the window to show again; may be empty
    bool Split = true;
    qint64 PartSize = 0;
    bool OwnMessageIds = true;
    QList<JournalFile> Files;
    QByteArray IdSalt; // hex

    // The articles file is posted in, as the batch plans them.
    qint64 PartsOf(const JournalFile &file) const;

    friend bool operator==(const JournalHeader &, const JournalHeader &) = default;
};

// The header of a batch posted from run by the account numbered
// accountNumber; IdSalt is left for the caller, who knows whether the batch
// makes its own Message-IDs.
JournalHeader JournalHeaderOf(const RunSnapshot &run, int accountNumber);

// An article the server accepted (and nothing contradicted). File is the
// index into the header's files, -1 for the description; Begin and Length are
// the part's bytes in the file. Kept small: a 50 GB batch has ~75,000.
struct JournalAccepted
{
    qint32 File = -1;
    qint32 Generation = 0;
    qint64 Part = 0;
    qint64 Begin = 0;
    qint64 Length = 0;
    qint64 Bytes = 0; // the whole article on the wire
    quint32 PartCrc = 0;
    quint32 FileCrc = 0; // the whole file's, when the article's trailer names it; else 0

    friend bool operator==(const JournalAccepted &, const JournalAccepted &) = default;
};

// An article that went out (the server said 340) and was never recorded as
// accepted: the server may or may not hold it.
struct JournalSent
{
    qint32 File = -1;
    qint64 Part = 0;
    qint32 Generation = 0;

    friend bool operator==(const JournalSent &, const JournalSent &) = default;
};

// A journal as read back.
struct JournalContents
{
    JournalHeader Header;
    std::vector<JournalAccepted> Accepted; // in the order they were recorded
    std::vector<JournalSent> Unconfirmed;  // sent, not accepted, latest generation
    qint64 ValidBytes = 0;                 // the records read, from the file's start
    qint64 DroppedBytes = 0;               // a torn tail after them, ignored
};

// The journal of one batch: a small file in the data folder that lets a batch
// cut short by anything (Stop, a failure, kill -9, a power cut) be continued
// by the next run without a part posted twice.
//
// Each record is one line, "<length> <crc> <payload>\n": the payload's length
// in bytes and its CRC-32 (8 hex digits) frame it, so a record torn by a crash
// is recognised and dropped, never read as something else; everything from
// the first record that fails its frame on is ignored. The first record is
// the header (JSON), written to a new file of a unique name, fsync'd and
// renamed into place with the folder fsync'd, so a journal on disk always
// has its whole header. A journal is read record by record, never whole: the
// header may be at most LongestHeader bytes, any other record LongestRecord,
// so what is read stays small whatever the file holds.
// Then, as the batch goes:
//   S <file> <part> <generation>            the article is going out
//   A <file> <part> <generation> <begin> <length> <bytes> <partcrc> <filecrc>
//                                           the server accepted it
// (file -1, part 0: the description). Records are appended with one write()
// each as the event happens, so they are in the kernel before the next byte
// goes to the server and survive the program being killed. They are not
// fsync'd, save the S of an article given a new Message-ID after a refusal:
// a power cut may lose the last records, which costs nothing, because every
// Message-ID is derived from the header's salt, the file's index, the part
// number and its generation. An article whose records were lost is offered
// again under the same Message-ID; a server that holds it refuses it as a
// duplicate, is asked with STAT and the article counts. Nothing is stored
// twice; at worst some articles are asked about again.
//
// One run at a time holds a journal (BatchJournalLock), from Hold, Create or
// Continue until Remove, Close or the end of the object; whatever it removes
// is the file it holds open, never another that took its name.
class BatchJournal final
{
public:
    static constexpr int Version = 1;
    // The header names every file of the batch; no batch needs more, and a
    // length beyond these marks a record as garbage before it is read.
    static constexpr qint64 LongestHeader = qint64(16) * 1024 * 1024;
    static constexpr qint64 LongestRecord = qint64(64) * 1024;

    BatchJournal() = default;
    ~BatchJournal();
    BatchJournal(const BatchJournal &) = delete;
    BatchJournal &operator=(const BatchJournal &) = delete;

    // The journal's place for a batch in dataFolder: named by the batch's
    // server, account, groups, subject and file paths, so running the same
    // command again finds it.
    static QString PathFor(const QString &dataFolder, const JournalHeader &header);
    // A fresh random salt (hex) for a new batch.
    static QByteArray NewIdSalt();
    // "<...@quillet.invalid>": the Message-ID of an article of the batch with this salt.
    static QByteArray DerivedMessageId(const QByteArray &salt, qint32 file, qint64 part,
                                       qint32 generation);
    static QByteArray DescriptionDigest(const QString &description);

    // The records in bytes; nothing and why when bytes is not a journal this
    // program can read (its header is damaged, or of another version).
    static std::optional<JournalContents> Parse(const QByteArray &bytes, QString *error);
    // The same, read from device's position to its end one record at a time.
    static std::optional<JournalContents> Parse(QIODevice &device, QString *error);
    // The journal at path; nothing with an empty error when there is none.
    static std::optional<JournalContents> Load(const QString &path, QString *error);
    // A journal that cannot be read is not deleted on a guess (another
    // version of the program may read it; a user may want to see it): it is
    // renamed beside itself, out of the next batch's way. The new name, or
    // empty (and why in error) when it could not be renamed.
    static QString SetAside(const QString &path, QString *error);
    // What keeps journal from being continued as now: the first setting or
    // file that differs, as a sentence; empty when it may be continued.
    static QString Differences(const JournalHeader &journal, const JournalHeader &now);

    // Holds the journal at path for this run, before it is read: until
    // then another run may be writing it. HeldElsewhere names the other
    // run's process in HolderProcess. Create and Continue take the hold
    // themselves when it is not taken yet.
    JournalHold Hold(const QString &path, QString *error);
    qint64 HolderProcess() const { return Lock.HolderProcess(); }

    // Starts a new journal at path (replacing any there) with header; the
    // journal this object kept before, if any, is removed. Fails when
    // another run holds path.
    bool Create(const QString &path, const JournalHeader &header, QString *error);
    // Continues contents, read from path: a torn tail is cut off first.
    bool Continue(const QString &path, const JournalContents &contents, QString *error);

    bool IsOpen() const { return Descriptor >= 0; }
    const QString &Path() const { return FilePath; }
    const JournalHeader &Header() const { return Head; }
    // The file's index in the header, -1 when the batch has no such file.
    qint32 FileIndex(const QString &path) const { return Indexes.value(path, -1); }
    QByteArray MessageId(qint32 file, qint64 part, qint32 generation) const;

    // The records; false once a write failed (Error says why; no more are
    // written, and the journal on disk stays valid up to its last whole one).
    bool Sent(qint32 file, qint64 part, qint32 generation);
    bool Accepted(const JournalAccepted &article);

    // The batch is complete (or forgotten): the journal goes, and with it
    // the header Message-IDs were derived from; so does the hold.
    void Remove();
    // Closes the file and keeps it, for the next run; the hold goes.
    void Close();
    const QString &Error() const { return WriteError; }

    // Record payloads and their framing, for tests.
    static QByteArray Frame(const QByteArray &payload);
    static QByteArray HeaderPayload(const JournalHeader &header);

private:
    bool Append(const QByteArray &payload, bool sync);
    void Index();
    bool Opened(int descriptor, const QString &path, const JournalHeader &header, QString *error);
    // Closes the file and removes it if path still names it; the hold stays.
    void ForgetFile();
    JournalHold HoldFor(const QString &path, QString *error);

    BatchJournalLock Lock;
    int Descriptor = -1;
    // The file's identity, for removing this one and no other.
    quint64 Device = 0;
    quint64 Inode = 0;
    QString FilePath;
    JournalHeader Head;
    QHash<QString, qint32> Indexes;
    QString WriteError;
};
