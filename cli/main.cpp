#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include "AccountPasswords.h"
#include "AccountStore.h"
#include "ArticleComposer.h"
#include "ErrorLog.h"
#include "HeapTuning.h"
#include "InterruptWatcher.h"
#include "PasswordSource.h"
#include "PostJob.h"
#include "PostOptions.h"
#include "ProgressPrinter.h"
#include "RegistryDataError.h"
#include "RegistryFileStore.h"
#include "RegularFile.h"
#include "StoredSettings.h"
#include "SystemKeychain.h"

namespace {

const char PasswordVariable[] = "QUILLET_PASSWORD";
// Base of the pause between tries in milliseconds; lets tests retry at once.
const char RetryPauseVariable[] = "QUILLET_RETRY_PAUSE_MS";
constexpr int DefaultTerminalWidth = 80;
// More than any description article needs; a larger file is cut (and said so).
constexpr qint64 DescriptionFileLimit = qint64(64) * 1024;

// With standard input, output or error closed, the next descriptors opened
// (the interrupt pipe, a socket) would take their numbers, and the progress
// line would be written into them. Park /dev/null on whatever is closed.
void OpenStandardDescriptors()
{
    for (;;) {
        const int descriptor = ::open("/dev/null", O_RDWR);
        if (descriptor < 0)
            return;
        if (descriptor > STDERR_FILENO) {
            ::close(descriptor);
            return;
        }
    }
}

void WriteTo(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int UsageFailure(const QString &message)
{
    WriteTo(stderr, (QStringLiteral("quillet-post: ") + message +
                     QStringLiteral("\nRun 'quillet-post --help' for usage.\n"))
                        .toLocal8Bit());
    return ExitUsageError;
}

int TerminalWidth()
{
    winsize size = {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return DefaultTerminalWidth;
}

std::optional<QString> EnvironmentText(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qEnvironmentVariable(name);
}

qint64 RetryPauseBase()
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(RetryPauseVariable).toLongLong(&ok);
    return ok && value >= 0 ? value : RetryPolicy().RetryPauseMilliseconds;
}

// The stored account's password, from the keychain when its settings say it
// is there, or the reason there is none. Asked only when neither
// --password-file nor QUILLET_PASSWORD gave one and the server wants a log on.
std::optional<QString> StoredPassword(const RegistryFileStore &store, int accountNumber,
                                      Account &account, QStringList &keychainNotes)
{
    const QString keyName = AccountKeyName(accountNumber);
    QString entry;
    try {
        entry = ReadKeychainKey(store, keyName);
    } catch (const RegistryDataError &error) {
        return error.Text();
    }
    if (entry.isEmpty()) {
        if (!account.Password.isEmpty()) {
            // A probe never prompts, terminal or not: nothing here needs the
            // keychain, it only tells where the password is.
            SystemKeychain probe(KeychainServiceName(), false);
            const QString note = KeychainFallbackNote(
                probe, KeychainEntryKey(keyName, account.Server), keyName, SettingsPlace(store));
            if (!note.isEmpty())
                keychainNotes << note;
        }
        return std::nullopt;
    }
    // Unlocking asks the user; without a terminal there may be nobody to ask.
    SystemKeychain keychain(KeychainServiceName(), ::isatty(STDIN_FILENO) == 1);
    const PasswordChoice fromKeychain = PasswordFromKeychain(keychain, entry, keyName);
    if (!fromKeychain.Error.isEmpty())
        return fromKeychain.Error;
    account.Password = *fromKeychain.Password;
    return std::nullopt;
}

// The batch as the window's fields would hold it, or the usage error.
// keychainNotes go to the error log as well as to the error output.
std::optional<QString> BuildBatch(const PostOptions &options, BatchSettings &batch,
                                  StoredSettings &stored, QStringList &notes,
                                  QStringList &keychainNotes)
{
    const RegistryFileStore store;
    stored = ReadStoredSettings(store, options.AccountNumber);
    if (!stored.Error.isEmpty())
        return stored.Error;
    batch.CurrentAccount = ApplyOverrides(stored.CurrentAccount, options);
    const QStringList missing = MissingAccountFields(batch.CurrentAccount);
    if (!missing.isEmpty() && !stored.FileDamage.isEmpty())
        return StartResultText(StartResult::NotConfigured) + QLatin1Char(' ') +
               stored.FileDamage.left(1).toUpper() + stored.FileDamage.mid(1) +
               QStringLiteral("; repair it or set the account up again in Quillet.");
    if (!missing.isEmpty())
        return StartResultText(StartResult::NotConfigured) +
               QStringLiteral(" Account %1 has no %2; give --from or --server, or set it "
                              "up in Quillet.")
                   .arg(stored.AccountNumber)
                   .arg(missing.join(QStringLiteral(", ")));

    const PasswordChoice password =
        ChoosePassword(options.PasswordFile, EnvironmentText(PasswordVariable));
    if (!password.Error.isEmpty())
        return password.Error;
    if (password.Password)
        batch.CurrentAccount.Password = *password.Password;
    else if (batch.CurrentAccount.Logon)
        if (auto problem =
                StoredPassword(store, stored.AccountNumber, batch.CurrentAccount, keychainNotes))
            return problem;

    batch.Newsgroups = options.Groups;
    batch.Subject = options.Subject;
    if (!options.DescriptionFile.isEmpty()) {
        QFile file;
        if (!OpenWithoutBlocking(file, options.DescriptionFile))
            return QStringLiteral("cannot read the description file ") + options.DescriptionFile +
                   QStringLiteral(": ") + file.errorString();
        const QByteArray text = file.read(DescriptionFileLimit + 1);
        if (text.size() > DescriptionFileLimit)
            notes << QStringLiteral("The description file %1 is longer than %2 KiB; only its "
                                    "first %2 KiB are posted.")
                         .arg(options.DescriptionFile)
                         .arg(DescriptionFileLimit / 1024);
        batch.Description = QString::fromLocal8Bit(text.left(DescriptionFileLimit));
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    KeepPartBuffersInTheHeap();
    OpenStandardDescriptors();
    QCoreApplication application(argc, argv);
    const ParsedCommand command = ParseCommandLine(QCoreApplication::arguments());
    switch (command.Action) {
    case CommandAction::ShowHelp:
        WriteTo(stdout, UsageText().toLocal8Bit());
        return ExitPosted;
    case CommandAction::ShowVersion:
        WriteTo(stdout, QByteArray(ProgramTitle) + '\n');
        return ExitPosted;
    case CommandAction::UsageError:
        return UsageFailure(command.Error);
    case CommandAction::Post:
        break;
    }
    const PostOptions &options = command.Options;
    if (!options.NzbFile.isEmpty()) {
        if (const auto problem = NzbPathProblem(options.NzbFile, options.Files))
            return UsageFailure(*problem);
    }

    BatchSettings batch;
    StoredSettings stored;
    QStringList notes;
    QStringList keychainNotes;
    const std::optional<QString> problem = BuildBatch(options, batch, stored, notes, keychainNotes);
    const ErrorLog log(stored.DataFolder, stored.LogErrors);
    for (const QString &note : std::as_const(keychainNotes))
        log.Append(note);
    if (problem)
        return UsageFailure(*problem);
    notes << keychainNotes;
    if (options.NoJournal)
        notes << QStringLiteral("No journal is kept (--no-journal): a batch cut short cannot be "
                                "continued; the same command posts every file again.");
    for (const QString &note : std::as_const(notes))
        WriteTo(stderr,
                (QStringLiteral("quillet-post: ") + note + QLatin1Char('\n')).toLocal8Bit());

    const ProgressStyle style = options.Quiet             ? ProgressStyle::Quiet
                                : ::isatty(STDERR_FILENO) ? ProgressStyle::Terminal
                                                          : ProgressStyle::Lines;
    QElapsedTimer clock;
    clock.start();
    ProgressPrinter printer(
        style, [](const QByteArray &bytes) { WriteTo(stderr, bytes); },
        [&clock] { return clock.elapsed(); }, TerminalWidth());

    RetryPolicy policy;
    policy.Retries = options.Retries;
    policy.RetryPauseMilliseconds = RetryPauseBase();
    PostJob job(std::move(batch), policy, printer, log);
    InterruptWatcher interrupts;
    QObject::connect(&interrupts, &InterruptWatcher::Interrupted, &job, &PostJob::Cancel);
    QObject::connect(&job, &PostJob::Finished, &application, &QCoreApplication::exit);
    if (options.NoMessageIds)
        job.LeaveMessageIdsToServer();
    if (!options.NoJournal)
        job.KeepJournal(stored.DataFolder, stored.AccountNumber, options.NewBatch);
    if (!options.NzbFile.isEmpty())
        job.WriteNzbTo(options.NzbFile);
    if (options.Check)
        job.CheckAfterPosting(options.CheckWaitSeconds, options.CheckTries);
    job.Start(options.Files);
    return QCoreApplication::exec();
}
