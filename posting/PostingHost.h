#pragma once

#include "Account.h"
#include "NntpFailure.h"

#include <QString>

class FileListModel;

// What a conversation with the server asks of its window: the account to
// connect with, how long to wait, and where failures are told. The article
// check needs no more than this.
class ServerHost
{
public:
    virtual ~ServerHost() = default;

    // The current account as it stands at the moment of the call.
    virtual Account CurrentAccount() const = 0;
    // Seconds to wait for the server (30 x the account's Timeout code; 60 at start).
    virtual int ServerTimeoutSeconds() const = 0;
    // One failure text (a server reply it quotes ends with CR LF).
    virtual void LogError(const QString &message) = 0;
    // A failure of a conversation with the server, whole: a host that says
    // more than its text reads its kind and numbers, never the text.
    virtual void LogFailure(const NntpFailure &failure) { LogError(failure.Text); }
};

// What the posting engine asks of its window: the main window, the
// command-line poster and the tests each implement it. All calls arrive on the
// engine's thread. The host is only asked; what a run does (its state, its
// progress, the articles started and accepted, its end) the engine says with
// its signals.
class PostingHost : public ServerHost
{
public:
    // Comma-separated group names, copied into the Newsgroups header.
    virtual QString NewsgroupsText() const = 0;
    virtual QString SubjectText() const = 0;
    // The optional detailed description (may hold several lines).
    virtual QString DescriptionText() const = 0;
    // The batch; the engine posts its first row and removes finished rows.
    virtual FileListModel &FileList() = 0;
};
