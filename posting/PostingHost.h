#pragma once

#include "Account.h"

#include <QString>

class FileListModel;

// What the posting engine needs from its window: the main window, the
// command-line poster and the tests each implement it. All calls arrive on the
// engine's thread. What happened in a run (an article started or accepted,
// the run done, failed or cancelled) is not inferred from these calls: the
// engine's signals ArticleStarted, ArticleAccepted and RunFinished say it.
class PostingHost
{
public:
    virtual ~PostingHost() = default;

    // The current account as it stands at the moment of the call.
    virtual Account CurrentAccount() const = 0;
    // Comma-separated group names, copied into the Newsgroups header.
    virtual QString NewsgroupsText() const = 0;
    virtual QString SubjectText() const = 0;
    // The optional detailed description (may hold several lines).
    virtual QString DescriptionText() const = 0;
    // The batch; the engine posts its first row and removes finished rows.
    virtual FileListModel &FileList() = 0;
    // Seconds to wait for the server (30 x the account's Timeout code; 60 at start).
    virtual int ServerTimeoutSeconds() const = 0;

    // One failure text of the engine (a server reply it quotes ends with CR LF).
    virtual void LogError(const QString &message) = 0;

    // The window enters its posting state (controls disabled, Post reads Stop).
    virtual void EnterPostingState() = 0;
    // The run ended (done, failed or cancelled). The engine has already cleared
    // its own posting state; the host stops the progress display and returns to idle.
    virtual void FinishPosting() = 0;
    // Font colour of the file list: red after a failed or cancelled run.
    virtual void SetListRed(bool red) = 0;

    // Batch gauge: progress 0, maximum batchBytes, shown (at the start of a run).
    virtual void ShowBatchProgress(qint64 batchBytes) = 0;
    // Batch gauge maximum changed (article overhead added, resumed parts taken off).
    virtual void SetBatchMaximum(qint64 batchBytes) = 0;
    // Status line: the current file and part.
    virtual void SetStatusText(const QString &text) = 0;
    // An article of this many bytes is about to be sent: article gauge restarts.
    virtual void BeginArticleProgress(qint64 articleLength) = 0;
    // The first article of the run was queued: the clock starts.
    virtual void StartProgressClock() = 0;
    // The socket accepted count bytes of an article: both gauges grow, then the
    // percentage and caption refresh.
    virtual void AddBytesSent(qint64 count) = 0;
};
