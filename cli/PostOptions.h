#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "Account.h"

// What one run of quillet-post was asked to do. Every override is optional:
// what is not given comes from the stored account, and nothing given here is
// ever written back to the store.
struct PostOptions
{
    std::optional<int> AccountNumber; // 1..10; the current account (DefAcc) when absent
    std::optional<QString> FromName;
    std::optional<QString> FromEmail;
    std::optional<QString> Server;
    std::optional<int> Port;
    std::optional<QString> User;
    std::optional<int> SplitSize; // kilobytes of 1,024 bytes
    bool NoSplit = false;
    std::optional<int> TimeoutCode; // the account's 30-second code, 1..10
    std::optional<bool> Tls;        // --tls / --no-tls
    std::optional<QString> TlsFingerprint;
    std::optional<int> Connections; // 1..50
    QString PasswordFile;
    QString Groups; // joined by "," as the Newsgroups header carries them
    QString Subject;
    QString DescriptionFile;
    int Retries = 3;
    QString NzbFile; // write the batch's NZB here; articles then carry our Message-IDs
    // Ask the server for every article after posting and post the missing
    // ones again; articles then carry our Message-IDs as well.
    bool Check = false;
    int CheckWaitSeconds = 5; // before each round of the check
    int CheckTries = 2;       // rounds of posting missing articles again
    // Articles carry no Message-ID of ours: the server gives each its own.
    bool NoMessageIds = false;
    // Start the batch afresh even when an unfinished one of the same files,
    // groups and subject has a journal (which is replaced).
    bool NewBatch = false;
    // Post without a journal (when none can be kept): a batch cut short is
    // then posted again from its start by the same command.
    bool NoJournal = false;
    bool Quiet = false;
    QStringList Files;
};

enum class CommandAction { Post, ShowHelp, ShowVersion, UsageError };

struct ParsedCommand
{
    CommandAction Action = CommandAction::UsageError;
    PostOptions Options;
    QString Error; // one line, for CommandAction::UsageError
};

// arguments as QCoreApplication::arguments() gives them: the program first.
ParsedCommand ParseCommandLine(const QStringList &arguments);

// The text of --help, with an example.
QString UsageText();

// "news.example.net", "news.example.net:563", "[::1]:119". The port is absent
// when the text names none.
struct ServerAddress
{
    QString Host;
    std::optional<int> Port;
};
std::optional<ServerAddress> ParseServerAddress(const QString &text);

// "Jo Bloggs <jo@example.net>"; quotes around the name are dropped, since the
// From header puts its own around it.
struct FromAddress
{
    QString Name;
    QString Email;
};
std::optional<FromAddress> ParseFromAddress(const QString &text);

// Seconds rounded up to the account's time-out code (30 seconds each): 1..30
// give 1, 31 gives 2, 300 gives 10; anything outside 1..300 gives nothing.
std::optional<int> TimeoutCodeForSeconds(int seconds);

// "a.b,c.d": at most ten names, none empty, no white space or control
// characters. Returns the reason when the list is not acceptable.
std::optional<QString> GroupsProblem(const QString &groups);

// Why the NZB file cannot be written at nzbPath, checked before anything is
// posted: a folder, a path whose folder is missing or not writable, a file
// that is not writable, or one of the files to be posted (by path or by
// being the same file). Nothing when it can be written.
std::optional<QString> NzbPathProblem(const QString &nzbPath, const QStringList &files);

// The account as this run uses it: the stored one with the options applied.
Account ApplyOverrides(Account account, const PostOptions &options);

// The fields posting cannot do without that are empty: "name", "e-mail",
// "server".
QStringList MissingAccountFields(const Account &account);
