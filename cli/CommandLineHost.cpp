#include "CommandLineHost.h"

#include "AccountStore.h"
#include "DialogueTexts.h"
#include "ErrorLog.h"
#include "ProgressPrinter.h"
#include "SocketErrors.h"

namespace {

// "Socket error #10061" is the window's text; on a terminal the number alone
// tells a reader little, so the printed line adds what it means.
QString WithSocketErrorMeaning(const QString &message, int socketErrorNumber)
{
    const QString meaning =
        socketErrorNumber != 0 ? SocketErrorMeaning(socketErrorNumber) : QString();
    return meaning.isEmpty() ? message
                             : message + QStringLiteral(" (") + meaning + QLatin1Char(')');
}
} // namespace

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

void CommandLineHost::LogFailure(const NntpFailure &failure)
{
    Printer.Failure(
        WithSocketErrorMeaning(StripTrailingLineBreak(failure.Text), failure.SocketErrorNumber));
    Log.Append(failure.Text);
}

void CommandLineHost::ReportFailure(const QString &message)
{
    Printer.Failure(StripTrailingLineBreak(message));
    Log.Append(message);
}
