#pragma once

#include "Account.h"
#include "NzbRecorder.h"
#include "PostingEvents.h"

#include <QObject>
#include <QString>

#include <memory>

class ArticleCheck;
class PostingEngine;
class ServerHost;

// The NZB list of the batch the window posted last, with what is needed to
// write it where a user expects it: the batch's subject and the folder of its
// first file. Every article the engine posts gets a Message-ID of Quillet's
// own, so any batch can be saved after the fact. A resumed batch adds to the
// same list; the next batch (the engine says when one begins) starts a new
// one, and until its first article is accepted the last batch's list stays
// there to be saved, and to be checked on the server it went to.
class BatchNzb final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchNzb)

public:
    // The check connects with the batch's account, waits as long as the
    // window says and logs through it.
    BatchNzb(PostingEngine &engine, ServerHost &window, QObject *parent = nullptr);
    ~BatchNzb() override;

    // A run starts; subject, first file and account are the window's at that
    // moment. They become the batch's when the run turns out to begin a new
    // batch.
    void BeginRun(const QString &subject, const QString &firstFilePath, const Account &account);

    // At least one accepted article is listed.
    bool HasArticles() const { return !Recorder.IsEmpty(); }
    // Articles the server accepted since the last BeginRun.
    qint64 RunAccepted() const { return AcceptedThisRun; }
    NzbDocument Document() const { return Recorder.Document(); }

    // "<subject>.nzb" with the subject made safe as a file name; the first
    // file's name stands in for an empty subject.
    QString FileName() const;
    // The folder of the batch's first file, with a trailing separator.
    QString Folder() const;
    // FileName() in Folder(): where "Write an NZB file next to each batch" writes.
    QString NextToBatchPath() const { return Folder() + FileName(); }

    bool SaveTo(const QString &path, QString *error = nullptr) const;

    // Asks the server of the account the batch was posted with for every
    // listed article and posts the missing ones again; the list then names
    // any new Message-ID. The engine must not post while it runs.
    ArticleCheck &Check() { return *Checker; }

    // text as one file name on every common file system: no separators, no
    // characters Windows refuses, no control characters, no leading dot, no
    // trailing dot or space, not a reserved device name, at most 200 bytes
    // of UTF-8 (room for the suffix); empty when nothing is left.
    static QString SafeFileName(const QString &text);

private:
    void Accepted();

    NzbRecorder Recorder;
    QString Subject;
    QString FirstFile;
    Account PostedWith;
    QString NextSubject;
    QString NextFirstFile;
    Account NextAccount;
    std::unique_ptr<ServerHost> CheckHost;
    std::unique_ptr<ArticleCheck> Checker;
    qint64 AcceptedThisRun = 0;
    bool NewBatchPending = false;
};
