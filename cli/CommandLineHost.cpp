/*
 * Answers the posting engine's questions from the batch settings fixed at construction and the
 * file list it owns, and turns each failure into one line on the printer plus an entry in the
 * error log. Engine failures and the run's own messages follow the same route: the shown line has
 * its trailing line break stripped and may carry socket advice, while the log gets the text as it
 * came.
 */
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
    // The stored account's Timeout setting goes through TimeoutSeconds rather than being returned
    // as it stands.
    return TimeoutSeconds(Settings.CurrentAccount.Timeout);
}

void CommandLineHost::LogError(const QString &message)
{
    // Engine errors go through the same path as the run's own messages, so they are both printed
    // and logged.
    ReportFailure(message);
}

// The failure's own socket error number says what to check; its text is
// shown as the window shows it.
void CommandLineHost::LogFailure(const NntpFailure &failure)
{
    // Only the printed line is stripped; the log below receives failure.Text unchanged.
    const QString text = StripTrailingLineBreak(failure.Text);
    // Advice is looked up only for a nonzero socket error number; when it is zero or the lookup
    // gives an empty string, the text is printed on its own without the ": " separator.
    const QString advice =
        failure.SocketErrorNumber != 0 ? SocketErrorAdvice(failure.SocketErrorNumber) : QString();
    Printer.Failure(advice.isEmpty() ? text : text + QStringLiteral(": ") + advice);
    Log.Append(failure.Text);
}

void CommandLineHost::ReportFailure(const QString &message)
{
    // Here the advice comes from the message text itself, not from an error number.
    Printer.Failure(WithSocketErrorAdvice(StripTrailingLineBreak(message)));
    Log.Append(message);
}
