#pragma once

#include "Account.h"
#include "CCRC32.h"
#include "PostingBatch.h"
#include "PostingEvents.h"
#include "PostingSession.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PostingHost;
class QTimer;

// Posts the host's batch over several connections: one PostingBatch hands
// out the articles, one PostingSession per connection carries them. A
// session that fails puts its article back, logs why and opens again after a
// pause, a bounded number of times, while the others go on; a server that
// turns a connection away at its greeting while others are open leaves the
// batch with fewer connections. The run fails only when no session can go
// on. Articles are built when a session is ready for one, so no more than one
// per connection is held at a time.
class PostingCoordinator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostingCoordinator)

public:
    explicit PostingCoordinator(PostingHost &host, QObject *parent = nullptr);
    ~PostingCoordinator() override;

    // Plans the run over the host's list and opens the connections.
    void Start(int connections, int watchdogInterval);
    // Stop (Cancelled) or an outside failure: QUIT on connections between
    // articles, the others closed; the articles in flight were not posted.
    void Stop(RunOutcome outcome);
    // The window is closing: every connection closes, without signals.
    void Abandon();
    // The batch changed: nothing accepted before counts.
    void Forget();
    // Message-IDs of our own for every article (for an NZB); an article
    // refused on one connection is built again, with a new one, when it is
    // handed out once more.
    void SetMessageIdSource(std::function<QByteArray()> source)
    {
        MessageIdSource = std::move(source);
    }

    bool Active() const { return Running; }
    bool DescriptionPosted() const { return Batch.DescriptionPosted(); }
    // Connections not yet closed (QUIT may be waiting for its answer).
    bool ConnectionsOpen() const;

    // Times a failed connection is opened again before it is given up.
    static constexpr int ReopenLimit = 3;

Q_SIGNALS:
    void ArticleStarted(const PostedArticle &article);
    void ArticleAccepted(const PostedArticle &article);
    // The run ended; the host's rows hold what is left.
    void Finished(RunOutcome outcome);
    // Every connection is closed after the run.
    void AllClosed();

private:
    void Identify(PostedArticle &posted, const Account &account, const QString &path,
                  const QByteArray &firstSubject, qint64 partNumber, qint64 partCount);
    struct Slot
    {
        std::unique_ptr<PostingSession> Session;
        std::optional<BatchArticle> Carried;
        PostedArticle Posted;
        int Reopens = 0;
        bool Retired = false;
        std::unique_ptr<QTimer> Pause;
    };

    void Feed(Slot &slot);
    void SessionAccepted(Slot &slot);
    void SessionFailed(Slot &slot, const QString &message, bool refusedAtGreeting);
    void SessionClosed();
    QByteArray BuildArticle(const BatchArticle &article, PostedArticle &posted);
    quint32 FileCrcOf(const QString &path);
    void Finish(RunOutcome outcome);
    SessionSettings Settings() const;
    int LiveSlots() const;

    PostingHost &Host;
    PostingBatch Batch;
    std::vector<std::unique_ptr<Slot>> Slots;
    QList<BatchFile> Planned;
    QList<qint64> PlannedSizes;
    qint64 FileTotal = 0;     // files of the batch as first posted
    qint64 FilesReleased = 0; // rows of the batch that left the list
    qint64 RowsReleasedThisRun = 0;
    qint64 PartSize = 0;
    qint64 BatchBytes = 0; // the batch gauge's maximum, as the host shows it
    bool Split = true;
    bool Running = false;
    bool ClockStarted = false;
    bool BatchPlanned = false;
    bool AwaitingClose = false;
    int WatchdogInterval = 1000;
    QHash<QString, quint32> FileCrcs;
    CCRC32 Crc;
    std::function<QByteArray()> MessageIdSource;
};
