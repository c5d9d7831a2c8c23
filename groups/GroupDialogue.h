#pragma once

#include "NntpSocket.h"
#include "ProbeAndLogon.h"
#include "ReplyGatherer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

class GroupDialogueHost;
class GroupNameSet;
class GroupStatusLines;

// Sends one command line: a CR LF at the end of text is cut off, then exactly
// one CR LF is appended.
void SendCommand(QAbstractSocket &socket, QByteArray text);

// The part the LIST and NEWGROUPS dialogues share: one connection of their
// own, the probe and the logon, the multi-line reply gathered until its
// terminator, the read time-out. What differs (accepted codes, texts, the
// command, what a complete reply does) comes from the derived dialogue.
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
        QByteArray CommandCode;       // the reply that starts the list
        QString Unable;               // first sentence of a refusal
        bool QuotesReply;             // refusals end with the server's reply
        QString ConnectingFailed;     // status line of a connection failure
        QString SocketErrorPrefix;    // log text before the socket error number
        QString TimedOut;             // log text of the read time-out
        QString Receiving;            // status line once connected
        const char *WireName;         // the conversation's name in the wire trace
    };

    ~GroupDialogue() override;

    State CurrentState() const { return DialogueState; }
    bool Connected() const { return Socket().state() == QAbstractSocket::ConnectedState; }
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
    void FailureShown(const QString &text);
    // Upper line emptied unless it shows a failure; lower line emptied.
    void StatusCleared();
    // Lower status line (Label4): "N groups received."
    void CountShown(const QString &text);
    // The cache file may have changed: show it again.
    void LoadCachedListRequested();

protected:
    GroupDialogue(GroupDialogueHost &host, Rules rules, QObject *parent);

    // Connects to the current account's server to send command after the
    // logon; cachePath is the file a complete reply goes to.
    void Connect(QByteArray command, QString cachePath);

    // The connection closed. groupLines is the complete reply without its
    // status and terminator lines, or empty when it did not arrive whole.
    virtual void Closed(QByteArray groupLines) = 0;

    // The cache file of the account the dialogue was started for.
    QString CachePath() const { return CacheFile; }
    // Writes set to the cache file; a failure goes to the error log.
    bool WriteGroups(const GroupNameSet &set, qint64 *written);

    GroupDialogueHost &Host;

private:
    QTcpSocket &Socket() const { return Link.Socket(); }
    void SessionConnected();
    void TlsFailed(const QString &text);
    void DataAvailable();
    void SocketError(QAbstractSocket::SocketError error);
    void SessionClosed();
    void ReadTimerTimer();

    void Send(const QByteArray &command);
    void HandleReply(const QByteArray &reply);
    void HandleLogonResult(const QByteArray &reply);
    void AppendToReply(const QByteArray &bytes);
    void Fail(const QString &text, const QByteArray &reply);
    void ShowReceivedCount(qint64 terminatorAt);

    const Rules DialogueRules;
    NntpSocket Link;
    QTimer ReadTimer;
    ReplyGatherer ReplyBuffer;
    ProbeAndLogon Logon;
    State DialogueState = State::Finished;
    bool Connecting = false;
    int Ticks = 0;
    QByteArray Command;
    QString CacheFile;

    // The reply from its status line on, and whether its terminator came.
    QByteArray ReplyText;
    bool Completed = false;
    // Line breaks in ReplyText (CR LF, CR or LF count one each), kept as the
    // reply grows so that counting never reads the whole text again.
    qint64 LineBreaks = 0;
    bool LastByteWasCr = false;
};

// Shows what a dialogue reports in the dialog's status lines.
void ConnectStatusLines(GroupDialogue &dialogue, GroupStatusLines &lines);
