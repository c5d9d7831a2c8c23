#include "PostOptions.h"

#include <QtTest>

class TestPostOptions final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void usageErrors_data();
    void usageErrors();
    void fullCommand();
    void helpAndVersion();
    void serverAddress_data();
    void serverAddress();
    void fromAddress_data();
    void fromAddress();
    void timeoutCode_data();
    void timeoutCode();
    void overrides();
    void tlsOverrides_data();
    void tlsOverrides();
    void missingFields();
};

namespace {
QStringList Command(const QStringList &rest)
{
    return QStringList{QStringLiteral("quillet-post")} + rest;
}
} // namespace

void TestPostOptions::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    const QString g = QStringLiteral("--groups=alt.test");
    const QString f = QStringLiteral("file.bin");

    QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour"), g, f}
                                    << QStringLiteral("Unknown option 'colour'.");
    QTest::newRow("missing value") << QStringList{f, QStringLiteral("--groups")}
                                   << QStringLiteral("Missing value after '--groups'.");
    QTest::newRow("no files") << QStringList{g} << QStringLiteral("no files given");
    QTest::newRow("no groups") << QStringList{f} << QStringLiteral("--groups is required");
    QTest::newRow("empty groups") << QStringList{QStringLiteral("--groups="), f}
                                  << QStringLiteral("--groups: no newsgroup given");
    QTest::newRow("space in groups")
        << QStringList{QStringLiteral("--groups=a.b, c.d"), f}
        << QStringLiteral("--groups: newsgroup names are separated by \",\" without spaces");
    QTest::newRow("empty group name") << QStringList{QStringLiteral("--groups=a.b,,c.d"), f}
                                      << QStringLiteral("--groups: empty newsgroup name");
    QTest::newRow("eleven groups")
        << QStringList{QStringLiteral("--groups=a,b,c,d,e,f,g,h,i,j,k"), f}
        << QStringLiteral("--groups: at most ten newsgroups");
    const QString account = QStringLiteral("--account takes an account number from 1 to 10");
    QTest::newRow("account 0") << QStringList{QStringLiteral("--account=0"), g, f} << account;
    QTest::newRow("account 11") << QStringList{QStringLiteral("--account=11"), g, f} << account;
    QTest::newRow("account text") << QStringList{QStringLiteral("--account=two"), g, f} << account;
    QTest::newRow("bad from") << QStringList{QStringLiteral("--from=jo@example.net"), g, f}
                              << QStringLiteral(
                                     "--from takes a name and an e-mail address: \"NAME <EMAIL>\"");
    QTest::newRow("bad port")
        << QStringList{QStringLiteral("--server=news:70000"), g, f}
        << QStringLiteral("--server takes HOST or HOST:PORT with a port from 1 to 65535");
    QTest::newRow("split size 0") << QStringList{QStringLiteral("--split-size=0"), g, f}
                                  << QStringLiteral("--split-size takes kilobytes from 1 to 65536");
    QTest::newRow("split and no split")
        << QStringList{QStringLiteral("--split-size=10"), QStringLiteral("--no-split"), g, f}
        << QStringLiteral("--split-size and --no-split exclude each other");
    QTest::newRow("timeout 301") << QStringList{QStringLiteral("--timeout=301"), g, f}
                                 << QStringLiteral("--timeout takes seconds from 1 to 300");
    QTest::newRow("tls and no tls")
        << QStringList{QStringLiteral("--tls"), QStringLiteral("--no-tls"), g, f}
        << QStringLiteral("--tls and --no-tls exclude each other");
    QTest::newRow("server's ids and nzb")
        << QStringList{QStringLiteral("--no-message-ids"), QStringLiteral("--nzb=b.nzb"), g, f}
        << QStringLiteral("--no-message-ids and --nzb exclude each other");
    QTest::newRow("server's ids and check")
        << QStringList{QStringLiteral("--no-message-ids"), QStringLiteral("--check"), g, f}
        << QStringLiteral("--no-message-ids and --check exclude each other");
    QTest::newRow("short fingerprint")
        << QStringList{QStringLiteral("--tls-fingerprint=AB:CD"), g, f}
        << QStringLiteral("--tls-fingerprint takes a SHA-256 fingerprint: 64 hexadecimal "
                          "digits, with or without colons");
    const QString connections = QStringLiteral("--connections takes a number from 1 to 50");
    QTest::newRow("connections 0")
        << QStringList{QStringLiteral("--connections=0"), g, f} << connections;
    QTest::newRow("connections 51")
        << QStringList{QStringLiteral("--connections=51"), g, f} << connections;
    QTest::newRow("connections text")
        << QStringList{QStringLiteral("--connections=many"), g, f} << connections;
    QTest::newRow("negative retries") << QStringList{QStringLiteral("--retries=-1"), g, f}
                                      << QStringLiteral("--retries takes a number of 0 or more");
    QTest::newRow("check wait too long")
        << QStringList{QStringLiteral("--check"), QStringLiteral("--check-wait=3601"), g, f}
        << QStringLiteral("--check-wait takes seconds from 0 to 3600");
    QTest::newRow("check tries 11")
        << QStringList{QStringLiteral("--check"), QStringLiteral("--check-tries=11"), g, f}
        << QStringLiteral("--check-tries takes a number from 0 to 10");
    QTest::newRow("check wait without check")
        << QStringList{QStringLiteral("--check-wait=1"), g, f}
        << QStringLiteral("--check-wait is given without --check");
    QTest::newRow("line break in subject")
        << QStringList{QStringLiteral("--subject=a\r\nPath: x"), g, f}
        << QStringLiteral("--subject takes text on one line");
    QTest::newRow("line break in user") << QStringList{QStringLiteral("--user=jo\r\nQUIT"), g, f}
                                        << QStringLiteral("--user takes a user name on one line");
    // The value of a password given on the command line is never echoed.
    const QString password = QStringLiteral(
        "no password is taken from the command line; use --password-file FILE or QUILLET_PASSWORD");
    QTest::newRow("password option")
        << QStringList{QStringLiteral("--password=s3cret"), g, f} << password;
    QTest::newRow("password option, separate value")
        << QStringList{QStringLiteral("--password"), QStringLiteral("s3cret"), g, f} << password;
}

void TestPostOptions::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const ParsedCommand command = ParseCommandLine(Command(arguments));
    QCOMPARE(command.Action, CommandAction::UsageError);
    QCOMPARE(command.Error, error);
    QVERIFY(!command.Error.contains(QLatin1Char('\n')));
}

void TestPostOptions::fullCommand()
{
    const ParsedCommand command = ParseCommandLine(Command({
        QStringLiteral("--account"),
        QStringLiteral("7"),
        QStringLiteral("--from"),
        QStringLiteral("\"Jo Bloggs\" <jo@example.net>"),
        QStringLiteral("--server"),
        QStringLiteral("news.example.net:8119"),
        QStringLiteral("--user"),
        QStringLiteral("jo"),
        QStringLiteral("--password-file"),
        QStringLiteral("/run/pw"),
        QStringLiteral("--split-size"),
        QStringLiteral("250"),
        QStringLiteral("--timeout"),
        QStringLiteral("45"),
        QStringLiteral("--connections"),
        QStringLiteral("8"),
        QStringLiteral("--groups"),
        QStringLiteral("alt.binaries.test,alt.test"),
        QStringLiteral("--subject"),
        QStringLiteral("Holiday 2026"),
        QStringLiteral("--description-file"),
        QStringLiteral("notes.txt"),
        QStringLiteral("--retries"),
        QStringLiteral("0"),
        QStringLiteral("--check"),
        QStringLiteral("--check-wait"),
        QStringLiteral("0"),
        QStringLiteral("--check-tries"),
        QStringLiteral("4"),
        QStringLiteral("-q"),
        QStringLiteral("b.bin"),
        QStringLiteral("a.bin"),
        QStringLiteral("--"),
        QStringLiteral("--odd name"),
    }));
    QCOMPARE(command.Action, CommandAction::Post);
    const PostOptions &options = command.Options;
    QCOMPARE(options.AccountNumber, 7);
    QCOMPARE(options.FromName, QStringLiteral("Jo Bloggs"));
    QCOMPARE(options.FromEmail, QStringLiteral("jo@example.net"));
    QCOMPARE(options.Server, QStringLiteral("news.example.net"));
    QCOMPARE(options.Port, 8119);
    QCOMPARE(options.User, QStringLiteral("jo"));
    QCOMPARE(options.PasswordFile, QStringLiteral("/run/pw"));
    QCOMPARE(options.SplitSize, 250);
    QCOMPARE(options.TimeoutCode, 2);
    QCOMPARE(options.Connections, 8);
    QCOMPARE(options.Groups, QStringLiteral("alt.binaries.test,alt.test"));
    QCOMPARE(options.Subject, QStringLiteral("Holiday 2026"));
    QCOMPARE(options.DescriptionFile, QStringLiteral("notes.txt"));
    QCOMPARE(options.Retries, 0);
    QVERIFY(options.Check);
    QCOMPARE(options.CheckWaitSeconds, 0);
    QCOMPARE(options.CheckTries, 4);
    QVERIFY(options.Quiet);
    // The order given is the posting order.
    QCOMPARE(options.Files, (QStringList{QStringLiteral("b.bin"), QStringLiteral("a.bin"),
                                         QStringLiteral("--odd name")}));

    const PostOptions defaults =
        ParseCommandLine(Command({QStringLiteral("--groups=a.b"), QStringLiteral("f")})).Options;
    QCOMPARE(defaults.Retries, 3);
    QVERIFY(!defaults.Check);
    QCOMPARE(defaults.CheckWaitSeconds, 5);
    QCOMPARE(defaults.CheckTries, 2);
    QVERIFY(!defaults.Quiet && !defaults.AccountNumber && !defaults.Server && !defaults.Port &&
            !defaults.Connections);
}

void TestPostOptions::helpAndVersion()
{
    // Help and version need neither groups nor files.
    QCOMPARE(ParseCommandLine(Command({QStringLiteral("--help")})).Action, CommandAction::ShowHelp);
    QCOMPARE(ParseCommandLine(Command({QStringLiteral("-h")})).Action, CommandAction::ShowHelp);
    QCOMPARE(ParseCommandLine(Command({QStringLiteral("--version")})).Action,
             CommandAction::ShowVersion);
    QVERIFY(UsageText().contains(QStringLiteral("Example:")));
    QVERIFY(
        UsageText().contains(QStringLiteral("quillet-post --tls --server news.example.net:563")));
}

void TestPostOptions::serverAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // -1: none given

    QTest::newRow("host") << QStringLiteral("news.example.net") << true
                          << QStringLiteral("news.example.net") << -1;
    QTest::newRow("host and port")
        << QStringLiteral("127.0.0.1:1119") << true << QStringLiteral("127.0.0.1") << 1119;
    QTest::newRow("bare IPv6") << QStringLiteral("::1") << true << QStringLiteral("::1") << -1;
    QTest::newRow("bracketed IPv6 and port")
        << QStringLiteral("[::1]:563") << true << QStringLiteral("::1") << 563;
    QTest::newRow("bracketed IPv6")
        << QStringLiteral("[fe80::1]") << true << QStringLiteral("fe80::1") << -1;
    QTest::newRow("empty") << QString() << false << QString() << -1;
    QTest::newRow("port only") << QStringLiteral(":119") << false << QString() << -1;
    QTest::newRow("empty port") << QStringLiteral("news:") << false << QString() << -1;
    QTest::newRow("port 0") << QStringLiteral("news:0") << false << QString() << -1;
    QTest::newRow("port 65536") << QStringLiteral("news:65536") << false << QString() << -1;
    QTest::newRow("port 65535") << QStringLiteral("news:65535") << true << QStringLiteral("news")
                                << 65535;
    QTest::newRow("signed port") << QStringLiteral("news:+119") << false << QString() << -1;
    QTest::newRow("space") << QStringLiteral("news example") << false << QString() << -1;
    QTest::newRow("unclosed bracket") << QStringLiteral("[::1:119") << false << QString() << -1;
    QTest::newRow("junk after bracket") << QStringLiteral("[::1]x") << false << QString() << -1;
}

void TestPostOptions::serverAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto address = ParseServerAddress(text);
    QCOMPARE(address.has_value(), valid);
    if (!valid)
        return;
    QFETCH(QString, host);
    QFETCH(int, port);
    QCOMPARE(address->Host, host);
    QCOMPARE(address->Port.value_or(-1), port);
}

void TestPostOptions::fromAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");

    QTest::newRow("plain") << QStringLiteral("Jo Bloggs <jo@example.net>") << true
                           << QStringLiteral("Jo Bloggs") << QStringLiteral("jo@example.net");
    QTest::newRow("quoted name") << QStringLiteral("\"Jo Bloggs\" <jo@example.net>") << true
                                 << QStringLiteral("Jo Bloggs") << QStringLiteral("jo@example.net");
    QTest::newRow("spaces around") << QStringLiteral("  Jo  < jo@example.net > ") << true
                                   << QStringLiteral("Jo") << QStringLiteral("jo@example.net");
    QTest::newRow("non-ASCII name")
        << QStringLiteral("Zoë Ünal <z@example.net>") << true << QStringLiteral("Zoë Ünal")
        << QStringLiteral("z@example.net");
    QTest::newRow("no name") << QStringLiteral("<jo@example.net>") << false << QString()
                             << QString();
    QTest::newRow("no brackets") << QStringLiteral("jo@example.net") << false << QString()
                                 << QString();
    QTest::newRow("empty e-mail") << QStringLiteral("Jo <>") << false << QString() << QString();
    QTest::newRow("quote inside name")
        << QStringLiteral("Jo \"JB\" Bloggs <jo@example.net>") << false << QString() << QString();
    QTest::newRow("space in e-mail")
        << QStringLiteral("Jo <jo @example.net>") << false << QString() << QString();
    QTest::newRow("text after address")
        << QStringLiteral("Jo <jo@example.net> x") << false << QString() << QString();
    QTest::newRow("line break") << QStringLiteral("Jo\r\nPath: x <jo@example.net>") << false
                                << QString() << QString();
}

void TestPostOptions::fromAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto from = ParseFromAddress(text);
    QCOMPARE(from.has_value(), valid);
    if (!valid)
        return;
    QFETCH(QString, name);
    QFETCH(QString, email);
    QCOMPARE(from->Name, name);
    QCOMPARE(from->Email, email);
}

void TestPostOptions::timeoutCode_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("code"); // 0: refused

    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("30") << 30 << 1;
    QTest::newRow("31") << 31 << 2;
    QTest::newRow("60") << 60 << 2;
    QTest::newRow("299") << 299 << 10;
    QTest::newRow("300") << 300 << 10;
    QTest::newRow("301") << 301 << 0;
    QTest::newRow("-30") << -30 << 0;
}

void TestPostOptions::timeoutCode()
{
    QFETCH(int, seconds);
    QFETCH(int, code);
    QCOMPARE(TimeoutCodeForSeconds(seconds).value_or(0), code);
}

void TestPostOptions::overrides()
{
    Account stored;
    stored.Name = QStringLiteral("Stored");
    stored.Email = QStringLiteral("stored@example.net");
    stored.Server = QStringLiteral("stored.example.net");
    stored.Port = 1119;
    stored.Username = QStringLiteral("storeduser");
    stored.Password = QStringLiteral("storedpass");
    stored.Organization = QStringLiteral("Org");
    stored.Timeout = 4;
    stored.SSize = 300;

    // Nothing given: the stored account as it is.
    QCOMPARE(ApplyOverrides(stored, PostOptions()), stored);

    PostOptions options;
    options.Server = QStringLiteral("other.example.net");
    options.User = QStringLiteral("jo");
    options.NoSplit = true;
    options.TimeoutCode = 1;
    Account expected = stored;
    expected.Server = QStringLiteral("other.example.net");
    expected.Username = QStringLiteral("jo");
    expected.Logon = true; // a user name given means logging on
    expected.Split = false;
    expected.Timeout = 1;
    QCOMPARE(ApplyOverrides(stored, options), expected);

    PostOptions more;
    more.FromName = QStringLiteral("Jo");
    more.FromEmail = QStringLiteral("jo@example.net");
    more.Port = 563;
    more.SplitSize = 64;
    more.Connections = 50;
    expected = stored;
    expected.Connections = 50;
    expected.Name = QStringLiteral("Jo");
    expected.Email = QStringLiteral("jo@example.net");
    expected.Port = 563;
    expected.SSize = 64;
    Account unsplit = stored;
    unsplit.Split = false;
    QCOMPARE(ApplyOverrides(unsplit, more), expected); // a split size turns splitting on
}

// --tls and --no-tls move the well-known port along unless --server names one.
void TestPostOptions::tlsOverrides_data()
{
    const QString fingerprint = QStringLiteral("ab").repeated(32);
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("storedTls");
    QTest::addColumn<int>("storedPort");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("fingerprint");
    QTest::newRow("nothing given") << QStringList() << true << 563 << true << 563 << QString();
    QTest::newRow("tls on 119") << QStringList{QStringLiteral("--tls")} << false << 119 << true
                                << 563 << QString();
    QTest::newRow("tls on own port")
        << QStringList{QStringLiteral("--tls")} << false << 8119 << true << 8119 << QString();
    QTest::newRow("tls, port given")
        << QStringList{QStringLiteral("--tls"), QStringLiteral("--server=news:119")} << false << 563
        << true << 119 << QString();
    QTest::newRow("no tls on 563")
        << QStringList{QStringLiteral("--no-tls")} << true << 563 << false << 119 << QString();
    QTest::newRow("fingerprint") << QStringList{QStringLiteral("--tls-fingerprint"), fingerprint}
                                 << true << 563 << true << 563 << fingerprint;
}

void TestPostOptions::tlsOverrides()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, storedTls);
    QFETCH(int, storedPort);
    QFETCH(bool, tls);
    QFETCH(int, port);
    QFETCH(QString, fingerprint);
    const ParsedCommand command = ParseCommandLine(
        Command(arguments + QStringList{QStringLiteral("--groups=a.b"), QStringLiteral("f")}));
    QCOMPARE(command.Action, CommandAction::Post);
    Account stored;
    stored.TLS = storedTls;
    stored.Port = storedPort;
    const Account account = ApplyOverrides(stored, command.Options);
    QCOMPARE(account.TLS, tls);
    QCOMPARE(account.Port, port);
    QCOMPARE(account.TLSFingerprint, fingerprint);
}

void TestPostOptions::missingFields()
{
    Account account;
    QCOMPARE(
        MissingAccountFields(account),
        (QStringList{QStringLiteral("name"), QStringLiteral("e-mail"), QStringLiteral("server")}));
    account.Name = QStringLiteral("Jo");
    account.Server = QStringLiteral("news");
    QCOMPARE(MissingAccountFields(account), QStringList{QStringLiteral("e-mail")});
    account.Email = QStringLiteral("jo@example.net");
    QVERIFY(MissingAccountFields(account).isEmpty());
}

QTEST_APPLESS_MAIN(TestPostOptions)
#include "tst_PostOptions.moc"
