#pragma once

#include <QString>

#include "Account.h"
#include "FileListModel.h"
#include "PostingHost.h"

class ErrorLog;
class ProgressPrinter;

// The batch of one quillet-post run, as the window's fields would hold it.
struct BatchSettings
{
    Account CurrentAccount; // the stored account with the command line's overrides
    QString Newsgroups;
    QString Subject;
    QString Description;
};

// The posting engine's host for the command line: the account and the batch
// are fixed for the run, and failures go to the error output and to
// errors.log. What a run does comes from the engine's signals, which PostJob
// hands to the printer.
class CommandLineHost final : public PostingHost
{
    Q_DISABLE_COPY_MOVE(CommandLineHost)

public:
    CommandLineHost(BatchSettings settings, ProgressPrinter &printer, const ErrorLog &log);

    Account CurrentAccount() const override;
    QString NewsgroupsText() const override;
    QString SubjectText() const override;
    QString DescriptionText() const override;
    FileListModel &FileList() override;
    int ServerTimeoutSeconds() const override;
    void LogError(const QString &message) override;
    void LogFailure(const NntpFailure &failure) override;

    // Shown and logged like an engine failure, for the run's own texts.
    void ReportFailure(const QString &message);

private:
    BatchSettings Settings;
    ProgressPrinter &Printer;
    const ErrorLog &Log;
    FileListModel Files;
};
