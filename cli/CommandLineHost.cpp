#include "CommandLineHost.h"

#include "AccountStore.h"
#include "ErrorLog.h"
#include "PostingEngine.h"
#include "ProgressPrinter.h"
#include "SocketErrors.h"

namespace {
const char DescriptionLabel[] = "description";
const char SocketErrorPrefix[] = "Socket error #";

// "Socket error #10061" is the window's text; on a terminal the number alone
// tells a reader little, so the printed line adds what it means.
QString WithSocketErrorMeaning(const QString &message)
{
    if (!message.startsWith(QLatin1String(SocketErrorPrefix)))
        return message;
    bool ok = false;
    const int number = message.mid(qsizetype(sizeof SocketErrorPrefix) - 1).toInt(&ok);
    const QString meaning = ok ? SocketErrorMeaning(number) : QString();
    return meaning.isEmpty() ? message
                             : message + QStringLiteral(" (") + meaning + QLatin1Char(')');
}
} // namespace

CommandLineHost::CommandLineHost(BatchSettings settings, ProgressPrinter &printer,
                                 const ErrorLog &log, QObject *parent)
    : QObject(parent), Settings(std::move(settings)), Printer(printer), Log(log)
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
    Printer.Failure(WithSocketErrorMeaning(StripTrailingLineBreak(message)));
    Log.Append(message);
    LastFailureText = message;
}

void CommandLineHost::EnterPostingState()
{
    ArticleInFlight = false;
}

void CommandLineHost::FinishPosting()
{
    // The engine removes a file's row only after its last part was accepted,
    // so an empty list means the article in flight was accepted too.
    if (ArticleInFlight && Files.IsEmpty())
        ArticleAccepted();
    ArticleInFlight = false;
    Printer.End();
    Q_EMIT RunFinished();
}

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

// The engine prepares the next part only once the server accepted the article
// in flight ("240"), so a status change during an article marks its acceptance.
void CommandLineHost::SetStatusText(const QString &text)
{
    if (ArticleInFlight)
        ArticleAccepted();
    StatusText = text;
}

// The next article is composed only after the previous one was accepted (the
// description's "240" is followed by POST, "340", then this call).
void CommandLineHost::BeginArticleProgress(qint64)
{
    if (ArticleInFlight)
        ArticleAccepted();
    const bool description = Engine && Engine->State() == SessionState::DescriptionSent;
    Printer.BeginArticle(description ? QLatin1String(DescriptionLabel) : StatusText);
    ArticleInFlight = true;
}

void CommandLineHost::StartProgressClock()
{
    Printer.StartClock();
}

void CommandLineHost::AddBytesSent(qint64 count)
{
    Printer.AddBytes(count);
}

void CommandLineHost::ArticleAccepted()
{
    ArticleInFlight = false;
    Printer.ArticleAccepted();
}
