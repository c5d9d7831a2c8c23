#pragma once

#include "NntpConnection.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class GroupDialogueHost;
class GroupNameSet;
class GroupStatusLines;
class ListReplyJob;

// The part the LIST and NEWGROUPS dialogues share: one connection of their
// own (NntpConnection, with the probe and the logon), the command's job
// (ListReplyJob) gathering the multi-line reply until its terminator, the
// read time-out. What differs (accepted codes, texts, the command, what a
// complete reply does) comes from the derived dialogue.
//
// A dialogue owns everything it touches; it reports through its signals only,
// so an event that arrives after the dialog closed can change nothing but the
// cache file.
class GroupDialogue : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GroupDialogue)

public:
    // What the dialogue waits for. CommandSent is ListSent for the list
    // download and NewGroupsSent for the update.
    enum class State { Greeting, Logon, CommandSent, Receiving, Finished };
    Q_ENUM(State)

    // What sets the two dialogues apart.
    struct Rules
    {
        QByteArray GreetingPrefix;    // a greeting that starts so is accepted
        QList<QByteArray> LogonCodes; // logon results that lead to the command
        QString Unable;               // first sentence of a refusal
        bool QuotesReply;             // refusals end with the server's reply
        QString ConnectingFailed;     // status line of a connection failure
        QString SocketErrorPrefix;    // log text before the socket error number
        QString TimedOut;             // log text of the read time-out
        QString Receiving;            // status line once connected
        const char *WireName;         // the conversation's name in the wire trace
    };

    ~GroupDialogue() override;

    State CurrentState() const;
    bool Connected() const { return Connection.Established(); }
    // Closes the connection; the close step runs at once when it was open.
    void Close();

    // The one-second read-timer tick (the time-out counts ServerTimeoutSeconds
    // of them). Tests shorten it instead of waiting seconds.
    void SetReadTimerInterval(int milliseconds);

Q_SIGNALS:
    // Upper status line (Label3): hidden, and a failure shown there is forgotten.
    void StatusReset();
    void StatusShown(const QString &text);
    // A connection failure; it stays in the upper line and empties the lower.
    // A failure in the upper status line, and below it what the user can
    // check (empty when nothing can be said).
    void FailureShown(const QString &text, const QString &advice);
    // Upper line emptied unless it shows a failure; lower line emptied.
    void StatusCleared();
    // Lower status line (Label4): "N groups received."
    void CountShown(const QString &text);
    // The cache file may have changed: show it again.
    void LoadCachedListRequested();

protected:
    GroupDialogue(GroupDialogueHost &host, const Rules &rules, QObject *parent);

    // Connects to the current account's server to run job after the logon;
    // cachePath is the file a complete reply goes to.
    void Connect(std::unique_ptr<ListReplyJob> job, QString cachePath);

    // The connection closed. groupLines is the complete reply without its
    // status and terminator lines, or empty when it did not arrive whole.
    virtual void Closed(QByteArray groupLines) = 0;

    // The cache file of the account the dialogue was started for.
    QString CachePath() const { return CacheFile; }
    // Writes set to the cache file; a failure goes to the error log.
    bool WriteGroups(const GroupNameSet &set, qint64 *written);

    GroupDialogueHost &Host;

private:
    void SessionConnected();
    void JobDone();
    void ConnectionFailed(const NntpFailure &failure);
    void SessionClosed(QByteArray reply);

    const Rules DialogueRules;
    std::shared_ptr<const NntpOpening> Opening;
    NntpConnection Connection;
    std::unique_ptr<ListReplyJob> Job;
    State DialogueState = State::Finished;
    bool SessionOpen = false; // connected, and the close step has not run
    int ReadTimerInterval;
    QString CacheFile;
};

// Shows what a dialogue reports in the dialog's status lines.
void ConnectStatusLines(GroupDialogue &dialogue, GroupStatusLines &lines);
