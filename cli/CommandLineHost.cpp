#include "CommandLineHost.h"

#include "AccountStore.h"
#include "ErrorLog.h"
#include "ProgressPrinter.h"

CommandLineHost::CommandLineHost(BatchSettings settings, ProgressPrinter &printer,
                                 const ErrorLog &log)
    : Settings(std::move(settings)), Printer(printer), Log(log)
{}

Account CommandLineHost::CurrentAccount() const
{
    return Settings.CurrentAccount;
}

QString CommandLineHost::NewsgroupsText() const
{
    return Settings.Newsgroups;
}

QString CommandLineHost::SubjectText() const
{
    return Settings.Subject;
}

QString CommandLineHost::DescriptionText() const
{
    return Settings.Description;
}

FileListModel &CommandLineHost::FileList()
{
    return Files;
}

int CommandLineHost::ServerTimeoutSeconds() const
{
    return TimeoutSeconds(Settings.CurrentAccount.Timeout);
}

void CommandLineHost::LogError(const QString &message)
{
    ReportFailure(message);
}

void CommandLineHost::ReportFailure(const QString &message)
{
    Printer.Failure(StripTrailingLineBreak(message));
    Log.Append(message);
}

// The window's posting state and end of run have no counterpart here: the
// engine's RunFinished ends the progress line.
void CommandLineHost::EnterPostingState() {}

void CommandLineHost::FinishPosting() {}

void CommandLineHost::SetListRed(bool)
{
    // The files left are listed when the run ends.
}

void CommandLineHost::ShowBatchProgress(qint64 batchBytes)
{
    Printer.Restart(batchBytes);
}

void CommandLineHost::SetBatchMaximum(qint64 batchBytes)
{
    Printer.SetTotal(batchBytes);
}

// The progress line names the article from the engine's ArticleStarted, not
// from the status line (which also reads "Calculating CRC32...").
void CommandLineHost::SetStatusText(const QString &) {}

void CommandLineHost::BeginArticleProgress(qint64) {}

void CommandLineHost::StartProgressClock()
{
    Printer.StartClock();
}

void CommandLineHost::AddBytesSent(qint64 count)
{
    Printer.AddBytes(count);
}
