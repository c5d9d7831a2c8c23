#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class NzbRecorder;
class ServerHost;

// How the articles of one file (or the description) came through a check.
struct CheckedFile
{
    QString Name;               // the file's name, or "description"
    QString Subject;            // the file's subject as the NZB lists it
    qint64 Articles = 0;        // articles of it the batch posted
    qint64 Reposted = 0;        // of them, posted again by the check
    QList<qint64> MissingParts; // part numbers the server still lacks (sorted)

    bool AllFound() const { return MissingParts.isEmpty(); }
    // "all 1,498 articles found", "1 article found",
    // "2 of 1,498 articles missing: parts 17, 250".
    QString Text() const;
};

// How a check ended.
enum class CheckOutcome {
    AllFound, // the server holds every article (some perhaps posted again)
    Missing,  // articles are still missing after the last try
    Failed,   // the check could not run or finish (connection, logon, odd reply)
    Cancelled,
};

// Asks the server whether it holds every article a posted batch was
// recorded with, and posts the missing ones again.
//
//   (wait)  C: STAT <id>   S: 223 0 <id>   (there)
//                          S: 430 No such article   (missing)
//   missing articles: rebuilt from their files and posted again (the same
//   Message-ID; a new one, recorded in the NZB, when the server refuses the
//   old one as a duplicate), then (wait) STAT once more, up to Tries rounds.
//
// The connection follows the host's current account (server, port, TLS,
// logon) and its time-out; errors go to the host's LogError. The articles
// come from the recorder, whose NZB list is updated with every new
// Message-ID. The engine must not post while a check runs.
class ArticleCheck final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ArticleCheck)

public:
    ArticleCheck(ServerHost &host, NzbRecorder &recorder, QObject *parent = nullptr);
    ~ArticleCheck() override;

    // Seconds before each round of STAT, so the server has filed what it
    // took; 5 unless set.
    void SetWaitSeconds(int seconds);
    // Rounds of posting the missing articles again; 2 unless set; 0 only checks.
    void SetTries(int tries);
    // The one-second watchdog tick; tests shorten it.
    void SetWatchdogInterval(int milliseconds);

    // Checks every article the recorder holds. Finished follows, always from
    // the event loop. Does nothing while a check runs.
    void Start();
    // Stops at once; Finished(Cancelled) follows.
    void Cancel();
    bool Running() const;

    // Per file, in the order of the NZB list; complete once Finished came
    // with AllFound or Missing.
    const QList<CheckedFile> &Results() const;
    CheckOutcome Outcome() const;
    // Why a check failed, for Failed.
    QString FailureText() const;

Q_SIGNALS:
    // A line for the log: "Checking 1,498 articles...", "Posting 2 missing
    // articles again...", and at the end one per file found in full
    // ("holiday.rar: all 1,498 articles found"). A file with articles missing
    // goes to the host's LogError instead ("holiday.rar: 2 of 1,498 articles
    // missing: parts 17, 250"), as does every failure.
    void Progress(const QString &text);
    void Finished(CheckOutcome outcome);

private:
    struct Private;
    std::unique_ptr<Private> D;
};
