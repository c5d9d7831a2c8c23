#include "PostOptions.h"

#include "AccountStore.h"
#include "NewsgroupsField.h"
#include "TlsSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int MaxCheckWaitSeconds = 3600;
constexpr int MaxCheckTries = 10;

// Texts that end up in article headers or NNTP command lines must stay on one
// line: a CR or LF in them would start a header or a command of its own.
bool HasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

bool HasWhiteSpace(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSpace())
            return true;
    }
    return false;
}

std::optional<int> ParseWholeNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return value;
}

struct OptionSet
{
    QCommandLineOption Account{QStringLiteral("account"), QString(), QStringLiteral("N")};
    QCommandLineOption From{QStringLiteral("from"), QString(), QStringLiteral("NAME <EMAIL>")};
    QCommandLineOption Server{QStringLiteral("server"), QString(), QStringLiteral("HOST[:PORT]")};
    QCommandLineOption User{QStringLiteral("user"), QString(), QStringLiteral("NAME")};
    QCommandLineOption PasswordFile{QStringLiteral("password-file"), QString(),
                                    QStringLiteral("FILE")};
    QCommandLineOption SplitSize{QStringLiteral("split-size"), QString(), QStringLiteral("KB")};
    QCommandLineOption NoSplit{QStringLiteral("no-split")};
    QCommandLineOption Timeout{QStringLiteral("timeout"), QString(), QStringLiteral("SECONDS")};
    QCommandLineOption Tls{QStringLiteral("tls")};
    QCommandLineOption NoTls{QStringLiteral("no-tls")};
    QCommandLineOption TlsFingerprint{QStringLiteral("tls-fingerprint"), QString(),
                                      QStringLiteral("HEX")};
    QCommandLineOption Connections{QStringLiteral("connections"), QString(), QStringLiteral("N")};
    QCommandLineOption Groups{QStringLiteral("groups"), QString(), QStringLiteral("LIST")};
    QCommandLineOption Subject{QStringLiteral("subject"), QString(), QStringLiteral("TEXT")};
    QCommandLineOption DescriptionFile{QStringLiteral("description-file"), QString(),
                                       QStringLiteral("FILE")};
    QCommandLineOption Retries{QStringLiteral("retries"), QString(), QStringLiteral("N")};
    QCommandLineOption Nzb{QStringLiteral("nzb"), QString(), QStringLiteral("FILE")};
    QCommandLineOption Check{QStringLiteral("check")};
    QCommandLineOption CheckWait{QStringLiteral("check-wait"), QString(),
                                 QStringLiteral("SECONDS")};
    QCommandLineOption CheckTries{QStringLiteral("check-tries"), QString(), QStringLiteral("N")};
    QCommandLineOption NoMessageIds{QStringLiteral("no-message-ids")};
    QCommandLineOption NewBatch{QStringLiteral("new-batch")};
    QCommandLineOption NoJournal{QStringLiteral("no-journal")};
    QCommandLineOption Quiet{{QStringLiteral("q"), QStringLiteral("quiet")}};
    QCommandLineOption Help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption Version{QStringLiteral("version")};

    void AddTo(QCommandLineParser &parser) const
    {
        parser.addOptions({Account,        From,        Server,    User,      PasswordFile,
                           SplitSize,      NoSplit,     Timeout,   Tls,       NoTls,
                           TlsFingerprint, Connections, Groups,    Subject,   DescriptionFile,
                           Retries,        Nzb,         Check,     CheckWait, CheckTries,
                           NoMessageIds,   NewBatch,    NoJournal, Quiet,     Help,
                           Version});
    }
};

ParsedCommand UsageError(const QString &message)
{
    ParsedCommand command;
    command.Action = CommandAction::UsageError;
    command.Error = message;
    return command;
}

// Reads the options that carry values into the record; returns the first
// problem found, or nothing.
std::optional<QString> ReadOptionValues(const QCommandLineParser &parser, const OptionSet &set,
                                        PostOptions &options)
{
    if (parser.isSet(set.Account)) {
        const auto number = ParseWholeNumber(parser.value(set.Account));
        if (!number || *number < 1 || *number > AccountCount)
            return QStringLiteral("--account takes an account number from 1 to 10");
        options.AccountNumber = number;
    }
    if (parser.isSet(set.From)) {
        const auto from = ParseFromAddress(parser.value(set.From));
        if (!from)
            return QStringLiteral("--from takes a name and an e-mail address: \"NAME <EMAIL>\"");
        options.FromName = from->Name;
        options.FromEmail = from->Email;
    }
    if (parser.isSet(set.Server)) {
        const auto address = ParseServerAddress(parser.value(set.Server));
        if (!address)
            return QStringLiteral("--server takes HOST or HOST:PORT with a port from 1 to 65535");
        options.Server = address->Host;
        options.Port = address->Port;
    }
    if (parser.isSet(set.User)) {
        const QString user = parser.value(set.User);
        if (user.isEmpty() || HasControlCharacter(user))
            return QStringLiteral("--user takes a user name on one line");
        options.User = user;
    }
    options.PasswordFile = parser.value(set.PasswordFile);
    options.NoSplit = parser.isSet(set.NoSplit);
    if (parser.isSet(set.SplitSize)) {
        if (options.NoSplit)
            return QStringLiteral("--split-size and --no-split exclude each other");
        const auto size = ParseWholeNumber(parser.value(set.SplitSize));
        if (!size || *size < MinSSize || *size > MaxSSize)
            return QStringLiteral("--split-size takes kilobytes from 1 to 65536");
        options.SplitSize = size;
    }
    if (parser.isSet(set.Timeout)) {
        const auto seconds = ParseWholeNumber(parser.value(set.Timeout));
        options.TimeoutCode = seconds ? TimeoutCodeForSeconds(*seconds) : std::nullopt;
        if (!options.TimeoutCode)
            return QStringLiteral("--timeout takes seconds from 1 to 300");
    }
    if (parser.isSet(set.Tls) && parser.isSet(set.NoTls))
        return QStringLiteral("--tls and --no-tls exclude each other");
    if (parser.isSet(set.Tls))
        options.Tls = true;
    if (parser.isSet(set.NoTls))
        options.Tls = false;
    if (parser.isSet(set.TlsFingerprint)) {
        const QString fingerprint = parser.value(set.TlsFingerprint);
        if (!ParseTlsFingerprint(fingerprint))
            return QStringLiteral("--tls-fingerprint takes a SHA-256 fingerprint: 64 "
                                  "hexadecimal digits, with or without colons");
        options.TlsFingerprint = fingerprint;
    }
    if (parser.isSet(set.Connections)) {
        const auto connections = ParseWholeNumber(parser.value(set.Connections));
        if (!connections || *connections < MinConnections || *connections > MaxConnections)
            return QStringLiteral("--connections takes a number from 1 to 50");
        options.Connections = connections;
    }
    if (!parser.isSet(set.Groups))
        return QStringLiteral("--groups is required");
    options.Groups = parser.value(set.Groups);
    if (const auto problem = GroupsProblem(options.Groups))
        return QStringLiteral("--groups: ") + *problem;
    options.Subject = parser.value(set.Subject);
    if (HasControlCharacter(options.Subject))
        return QStringLiteral("--subject takes text on one line");
    options.DescriptionFile = parser.value(set.DescriptionFile);
    if (parser.isSet(set.Retries)) {
        const auto retries = ParseWholeNumber(parser.value(set.Retries));
        if (!retries || *retries < 0)
            return QStringLiteral("--retries takes a number of 0 or more");
        options.Retries = *retries;
    }
    if (parser.isSet(set.Nzb)) {
        options.NzbFile = parser.value(set.Nzb);
        if (options.NzbFile.isEmpty())
            return QStringLiteral("--nzb takes the name of the file to write");
    }
    options.Check = parser.isSet(set.Check);
    if (parser.isSet(set.CheckWait)) {
        const auto seconds = ParseWholeNumber(parser.value(set.CheckWait));
        if (!seconds || *seconds < 0 || *seconds > MaxCheckWaitSeconds)
            return QStringLiteral("--check-wait takes seconds from 0 to 3600");
        if (!options.Check)
            return QStringLiteral("--check-wait is given without --check");
        options.CheckWaitSeconds = *seconds;
    }
    if (parser.isSet(set.CheckTries)) {
        const auto tries = ParseWholeNumber(parser.value(set.CheckTries));
        if (!tries || *tries < 0 || *tries > MaxCheckTries)
            return QStringLiteral("--check-tries takes a number from 0 to 10");
        if (!options.Check)
            return QStringLiteral("--check-tries is given without --check");
        options.CheckTries = *tries;
    }
    options.NoMessageIds = parser.isSet(set.NoMessageIds);
    // The list and the check name articles by the Message-IDs we gave them.
    if (options.NoMessageIds && !options.NzbFile.isEmpty())
        return QStringLiteral("--no-message-ids and --nzb exclude each other");
    if (options.NoMessageIds && options.Check)
        return QStringLiteral("--no-message-ids and --check exclude each other");
    options.NewBatch = parser.isSet(set.NewBatch);
    options.NoJournal = parser.isSet(set.NoJournal);
    options.Quiet = parser.isSet(set.Quiet);
    return std::nullopt;
}

} // namespace

ParsedCommand ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-abc" is one unknown option, not three: a typo is echoed as typed.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const OptionSet set;
    set.AddTo(parser);

    if (!parser.parse(arguments)) {
        // Say why a password option is missing, without echoing its value.
        if (parser.unknownOptionNames().contains(QStringLiteral("password")))
            return UsageError(QStringLiteral("no password is taken from the command line; use "
                                             "--password-file FILE or QUILLET_PASSWORD"));
        return UsageError(parser.errorText());
    }

    ParsedCommand command;
    if (parser.isSet(set.Help)) {
        command.Action = CommandAction::ShowHelp;
        return command;
    }
    if (parser.isSet(set.Version)) {
        command.Action = CommandAction::ShowVersion;
        return command;
    }
    if (const auto problem = ReadOptionValues(parser, set, command.Options))
        return UsageError(*problem);
    command.Options.Files = parser.positionalArguments();
    if (command.Options.Files.isEmpty())
        return UsageError(QStringLiteral("no files given"));
    command.Action = CommandAction::Post;
    return command;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: quillet-post [options] FILE...\n"
        "\n"
        "Posts the files, in the order given, as one batch to the newsgroups: a\n"
        "description article first, then every file as yEnc-encoded parts. The news\n"
        "account comes from Quillet's account store; the options below override it\n"
        "for this run only and are never saved. Files that are empty, unreadable or\n"
        "share a name with an earlier one are left out, each named with the reason.\n"
        "\n"
        "Batch:\n"
        "  --groups LIST           newsgroups, comma-separated, at most ten (required)\n"
        "  --subject TEXT          subject of the batch\n"
        "  --description-file FILE text for the description article\n"
        "\n"
        "Account:\n"
        "  --account N             use stored account N (1 to 10), not the current one\n"
        "  --from \"NAME <EMAIL>\"   poster's name and e-mail address\n"
        "  --server HOST[:PORT]    NNTP server; PORT defaults to the account's (119)\n"
        "  --user NAME             log on with this user name\n"
        "  --password-file FILE    read the password from the first line of FILE\n"
        "                          (or set QUILLET_PASSWORD; never on the command line);\n"
        "                          without either, the account's own, from the system\n"
        "                          keychain where Quillet keeps it (copies of the\n"
        "                          settings file do not carry it)\n"
        "  --split-size KB         post files in parts of KB kilobytes (1 to 65536)\n"
        "  --no-split              post every file as one part\n"
        "  --timeout SECONDS       server time-out, rounded up to 30 s steps (max 300)\n"
        "  --tls                   connect with TLS (implicit, as on port 563); the\n"
        "                          server's certificate must be trusted by the system\n"
        "                          and name the server. Without a port in --server,\n"
        "                          the account's port 119 becomes 563\n"
        "  --no-tls                connect without TLS (port 563 becomes 119)\n"
        "  --tls-fingerprint HEX   trust the server's certificate with this SHA-256\n"
        "                          fingerprint, for a server with a self-signed one\n"
        "  --connections N         post over N connections at once (1 to 50; the\n"
        "                          account's, 1 unless set); a server that refuses\n"
        "                          some of them is used with fewer\n"
        "\n"
        "  --nzb FILE              write the batch's NZB file to FILE, for downloaders\n"
        "  --check                 after posting, ask the server for every article\n"
        "                          (STAT) and post the missing ones again; reports\n"
        "                          per file what was found; with --nzb the NZB file\n"
        "                          is written after the check\n"
        "  --check-wait SECONDS    wait before each round of the check (default 5)\n"
        "  --check-tries N         rounds of posting missing articles again\n"
        "                          (0 to 10, default 2)\n"
        "  --no-message-ids        leave the Message-IDs to the server; without them a\n"
        "                          continued batch cannot ask what the server holds\n"
        "                          (not with --nzb or --check)\n"
        "\n"
        "Run:\n"
        "  --retries N             continue a failed batch up to N times (default 3),\n"
        "                          pausing 5, 10, 20... seconds between tries\n"
        "  --new-batch             post the files as a new batch even if an earlier\n"
        "                          run of the same files, groups and subject was cut\n"
        "                          short (that batch is otherwise continued)\n"
        "  --no-journal            post without the batch's journal (when the data\n"
        "                          folder cannot keep one): a batch cut short is then\n"
        "                          not continued but posted again from its start\n"
        "  -q, --quiet             show only failures\n"
        "  -h, --help              show this text\n"
        "  --version               show the version\n"
        "\n"
        "Exit status: 0 every file was posted (and, with --check, found); 1 files\n"
        "were left (they are listed); 2 the command line or the account was not\n"
        "usable, or an unfinished batch of these files cannot be continued (a file\n"
        "changed since; see --new-batch), or another quillet-post is posting it, or\n"
        "its journal cannot be kept (see --no-journal); 3 the check found articles\n"
        "missing or could not run, or the NZB file could not be written.\n"
        "\n"
        "A batch cut short (Ctrl+C, a failure, the program killed, a power cut) is\n"
        "continued by running the same command again: it says \"Continuing the\n"
        "batch\", asks the server for the articles it is not sure of and posts only\n"
        "what is missing.\n"
        "\n"
        "Example:\n"
        "  QUILLET_PASSWORD=secret quillet-post --server news.example.net \\\n"
        "      --from \"Jo Bloggs <jo@example.net>\" --user jo \\\n"
        "      --groups alt.binaries.test --subject \"Holiday\" holiday.rar holiday.par2\n"
        "\n"
        "The same over TLS (port 563):\n"
        "  QUILLET_PASSWORD=secret quillet-post --tls --server news.example.net:563 \\\n"
        "      --from \"Jo Bloggs <jo@example.net>\" --user jo \\\n"
        "      --groups alt.binaries.test --subject \"Holiday\" holiday.rar holiday.par2\n");
}

std::optional<ServerAddress> ParseServerAddress(const QString &text)
{
    ServerAddress address;
    QString portText;
    bool hasPort = false;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        address.Host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            portText = rest.mid(1);
            hasPort = true;
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        address.Host = text.left(colon);
        portText = text.mid(colon + 1);
        hasPort = true;
    } else {
        address.Host = text; // a host name, or an IPv6 address without a port
    }
    if (address.Host.isEmpty() || HasWhiteSpace(address.Host) || HasControlCharacter(address.Host))
        return std::nullopt;
    if (hasPort) {
        const auto port = ParseWholeNumber(portText);
        if (!port || *port < 1 || *port > 65535)
            return std::nullopt;
        address.Port = port;
    }
    return address;
}

std::optional<FromAddress> ParseFromAddress(const QString &text)
{
    const QString trimmed = text.trimmed();
    const qsizetype open = trimmed.lastIndexOf(QLatin1Char('<'));
    if (open < 0 || !trimmed.endsWith(QLatin1Char('>')))
        return std::nullopt;
    FromAddress from;
    from.Email = trimmed.mid(open + 1, trimmed.size() - open - 2).trimmed();
    from.Name = trimmed.left(open).trimmed();
    if (from.Name.size() >= 2 && from.Name.startsWith(QLatin1Char('"')) &&
        from.Name.endsWith(QLatin1Char('"')))
        from.Name = from.Name.mid(1, from.Name.size() - 2);
    if (from.Name.isEmpty() || from.Email.isEmpty() || HasControlCharacter(text) ||
        from.Name.contains(QLatin1Char('"')) || HasWhiteSpace(from.Email) ||
        from.Email.contains(QLatin1Char('<')) || from.Email.contains(QLatin1Char('>')))
        return std::nullopt;
    return from;
}

std::optional<int> TimeoutCodeForSeconds(int seconds)
{
    if (seconds < 1 || seconds > MaxTimeoutCode * SecondsPerTimeoutCode)
        return std::nullopt;
    return (seconds + SecondsPerTimeoutCode - 1) / SecondsPerTimeoutCode;
}

namespace {

// Both paths name one file: the same path, or the same inode on the same device.
bool SameFile(const QString &nzbPath, const QString &file)
{
    if (QFileInfo(nzbPath).absoluteFilePath() == QFileInfo(file).absoluteFilePath())
        return true;
    struct stat a = {};
    struct stat b = {};
    return ::stat(QFile::encodeName(nzbPath).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(file).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

} // namespace

std::optional<QString> NzbPathProblem(const QString &nzbPath, const QStringList &files)
{
    for (const QString &file : files) {
        if (SameFile(nzbPath, file))
            return QStringLiteral("--nzb names one of the files to be posted: ") + nzbPath;
    }
    const QFileInfo nzb(nzbPath);
    if (nzb.isDir())
        return QStringLiteral("--nzb names a folder, not a file: ") + nzbPath;
    const QString folder = nzb.absolutePath();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("--nzb: the folder %1 does not exist").arg(folder);
    // The list is written to a new file beside the old one, then renamed over it.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("--nzb: the folder %1 is not writable").arg(folder);
    if (nzb.exists() && !nzb.isFile())
        return QStringLiteral("--nzb names something that is not a regular file: ") + nzbPath;
    return std::nullopt;
}

std::optional<QString> GroupsProblem(const QString &groups)
{
    if (groups.isEmpty())
        return QStringLiteral("no newsgroup given");
    if (HasWhiteSpace(groups) || HasControlCharacter(groups))
        return QStringLiteral("newsgroup names are separated by \",\" without spaces");
    const QStringList names = groups.split(NewsgroupSeparator);
    if (names.contains(QString()))
        return QStringLiteral("empty newsgroup name");
    if (names.size() > MaxChosenGroups)
        return QStringLiteral("at most ten newsgroups");
    return std::nullopt;
}

Account ApplyOverrides(Account account, const PostOptions &options)
{
    if (options.FromName)
        account.Name = *options.FromName;
    if (options.FromEmail)
        account.Email = *options.FromEmail;
    if (options.Server)
        account.Server = *options.Server;
    if (options.Port)
        account.Port = *options.Port;
    if (options.User) {
        account.Username = *options.User;
        account.Logon = true;
    }
    if (options.SplitSize) {
        account.Split = true;
        account.SSize = *options.SplitSize;
    }
    if (options.NoSplit)
        account.Split = false;
    if (options.TimeoutCode)
        account.Timeout = *options.TimeoutCode;
    if (options.Tls) {
        account.TLS = *options.Tls;
        if (!options.Port)
            account.Port = PortForTlsChoice(account.Port, account.TLS);
    }
    if (options.TlsFingerprint)
        account.TLSFingerprint = *options.TlsFingerprint;
    if (options.Connections)
        account.Connections = *options.Connections;
    return account;
}

QStringList MissingAccountFields(const Account &account)
{
    QStringList missing;
    if (account.Name.isEmpty())
        missing << QStringLiteral("name");
    if (account.Email.isEmpty())
        missing << QStringLiteral("e-mail");
    if (account.Server.isEmpty())
        missing << QStringLiteral("server");
    return missing;
}
