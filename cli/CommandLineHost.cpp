#include "CommandLineHost.h"

#include "AccountStore.h"
#include "DialogueTexts.h"
#include "ErrorLog.h"
#include "ProgressPrinter.h"
#include "SocketErrors.h"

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
    Printer.Failure(WithSocketErrorAdvice(StripTrailingLineBreak(message)));
    Log.Append(message);
    LastFailureText = message;
}
