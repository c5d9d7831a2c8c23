// quillet-post with the account's password only in the system keychain: the
// private GNOME Keyring of scripts/keyring-session.sh.
#include <QtTest>

#include "AccountPasswords.h"
#include "AccountStore.h"
#include "FakeNntpServer.h"
#include "ServerScript.h"
#include "IndependentDecoder.h"
#include "InnTestServer.h"
#include "PosterProcess.h"
#include "RegistryFileStore.h"
#include "TestData.h"
#include "TestKeyring.h"

class TestQuilletPostKeychain final : public QObject
{
    Q_OBJECT

    // Account 1 on 127.0.0.1:port, user jo, its password in the keychain
    // only (or, with inFile, in the settings file only).
    void StoreAccount(quint16 port, const QString &password, bool inFile = false);

    std::unique_ptr<PosterSandbox> Sandbox;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void passwordSources_data();
    void passwordSources();
    void noKeychainNamesOtherWays();
    void fileFallbackIsSaidOnce();
    void postsToInnLogonPort();
};

namespace {

const QString KeychainPassword = QStringLiteral("k3ychain wörd");
const QString OtherPassword = QStringLiteral("0verride");
const QString NoBus = QStringLiteral("unix:path=/nonexistent/quillet-test-bus");

void ScriptLogonPost(FakeNntpServer &server, const QString &password)
{
    QByteArrayList steps = {"S:200 ready",
                            "C:GROUP varnox.rulez",
                            "S:480 Authentication required",
                            "C:AUTHINFO USER jo",
                            "S:381 Enter password",
                            "C:AUTHINFO PASS " + password.toUtf8(),
                            "S:281 Authentication succeeded"};
    for (int article = 0; article < 2; ++article) // the description and the file
        steps += {"C:POST", "S:340 send it", "A", "S:240 ok"};
    steps += {"C:QUIT", "S:205 bye", "X"};
    Script(server, steps);
}

} // namespace

void TestQuilletPostKeychain::initTestCase()
{
    QVERIFY2(TestKeyring::InSession(), "run me through scripts/keyring-session.sh (ctest does)");
}

void TestQuilletPostKeychain::init()
{
    Sandbox = std::make_unique<PosterSandbox>();
    QVERIFY(Sandbox->IsValid());
}

void TestQuilletPostKeychain::cleanup()
{
    QVERIFY(TestKeyring::Unlock());
}

void TestQuilletPostKeychain::StoreAccount(quint16 port, const QString &password, bool inFile)
{
    Account account;
    account.Name = QStringLiteral("Jo Bloggs");
    account.Email = QStringLiteral("jo@example.net");
    account.Server = QStringLiteral("127.0.0.1");
    account.Port = port;
    account.Logon = true;
    account.Username = QStringLiteral("jo");
    const QString entry = KeychainEntryKey(AccountKeyName(1), account.Server);
    if (inFile) {
        account.Password = password;
        QVERIFY(SaveAccount(RegistryFileStore(), AccountKeyName(1), account));
    } else {
        QVERIFY(TestKeyring::Store(entry, password));
        QVERIFY(SaveAccount(RegistryFileStore(), AccountKeyName(1), account,
                            PasswordValue::InKeychain, entry));
    }
    WriteDefaultAccountName(RegistryFileStore(), AccountKeyName(1));
}

void TestQuilletPostKeychain::passwordSources_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("override");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("sent"); // the password the server gets
    QTest::addColumn<QString>("told"); // part of the failure text

    QTest::newRow("keychain, no terminal")
        << false << false << QString() << 0 << KeychainPassword << QString();
    QTest::newRow("keychain, terminal")
        << true << false << QString() << 0 << KeychainPassword << QString();
    // Nobody could answer an unlock prompt: said at once, never waited for.
    QTest::newRow("locked, no terminal")
        << false << true << QString() << 2 << QString()
        << QStringLiteral("without a terminal quillet-post does not ask; give it with "
                          "--password-file FILE or QUILLET_PASSWORD instead.");
    // The prompt comes and goes unanswered (no display here): a refusal.
    QTest::newRow("locked, terminal, prompt not answered")
        << true << true << QString() << 2 << QString() << QStringLiteral("cannot be read");
    QTest::newRow("locked, environment first")
        << false << true << QStringLiteral("environment") << 0 << OtherPassword << QString();
    QTest::newRow("locked, password file first")
        << false << true << QStringLiteral("file") << 0 << OtherPassword << QString();
}

void TestQuilletPostKeychain::passwordSources()
{
    QFETCH(bool, terminal);
    QFETCH(bool, locked);
    QFETCH(QString, override);
    QFETCH(int, exitCode);
    QFETCH(QString, sent);
    QFETCH(QString, told);

    FakeNntpServer server;
    QVERIFY(server.Listen());
    StoreAccount(server.Port(), KeychainPassword);
    if (exitCode == 0)
        ScriptLogonPost(server, sent);
    if (locked)
        QVERIFY(TestKeyring::Lock());

    QProcessEnvironment environment = Sandbox->Environment();
    QStringList arguments{QStringLiteral("--groups=alt.test"), QStringLiteral("--retries=0")};
    if (override == QStringLiteral("environment"))
        environment.insert(QStringLiteral("QUILLET_PASSWORD"), OtherPassword);
    if (override == QStringLiteral("file")) {
        const QString path = Sandbox->FilePath(QStringLiteral("pw"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(OtherPassword.toUtf8() + '\n');
        file.close();
        arguments << QStringLiteral("--password-file") << path;
    }
    arguments << Sandbox->WriteFile(QStringLiteral("a.bin"), 100, 3);

    PosterProcess poster(environment);
    if (terminal)
        poster.StartWithTerminal(arguments);
    else
        poster.Start(arguments);
    QVERIFY2(poster.WaitForFinished(), poster.Transcript().constData());
    QVERIFY2(poster.ExitCode() == exitCode, poster.Transcript().constData());
    const QByteArray said = poster.Errors() + poster.Output();
    QVERIFY2(said.contains(told.toUtf8()), said.constData());
    if (exitCode == 0)
        QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    QVERIFY(!said.contains(KeychainPassword.toUtf8()));
    QVERIFY(!Sandbox->ErrorLogContents().contains(KeychainPassword.toUtf8()));
}

// A password kept in the keychain, on a machine where no keychain answers:
// not silently posted without, and the two other ways are named.
void TestQuilletPostKeychain::noKeychainNamesOtherWays()
{
    StoreAccount(119, KeychainPassword);
    QProcessEnvironment environment = Sandbox->Environment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), NoBus);
    const PosterRun run =
        RunPoster(environment, {QStringLiteral("--groups=alt.test"),
                                Sandbox->WriteFile(QStringLiteral("a.bin"), 100, 4)});
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.Errors.startsWith("quillet-post: The password of account 01 is in the system "
                                   "keychain, which cannot be read (no session bus"),
             run.Errors.constData());
    QVERIFY(run.Errors.contains("--password-file FILE or QUILLET_PASSWORD"));
}

// No keychain and the password in the settings file: it is used, and where
// it is kept is said on the error output and in the error log.
void TestQuilletPostKeychain::fileFallbackIsSaidOnce()
{
    FakeNntpServer server;
    QVERIFY(server.Listen());
    StoreAccount(server.Port(), OtherPassword, true);
    ScriptLogonPost(server, OtherPassword);
    QProcessEnvironment environment = Sandbox->Environment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), NoBus);
    const PosterRun run =
        RunPoster(environment, {QStringLiteral("--groups=alt.test"), QStringLiteral("--quiet"),
                                Sandbox->WriteFile(QStringLiteral("a.bin"), 100, 5)});
    QVERIFY2(run.ExitCode == 0, run.Errors.constData());
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    const QByteArray note = "The system keychain is not available (no session bus";
    const QByteArray place = "the password of account 01 stays in the settings file " +
                             QFile::encodeName(Sandbox->RegistryFilePath());
    QCOMPARE(run.Errors.count(note), 1);
    QVERIFY2(run.Errors.contains(place), run.Errors.constData());
    const QByteArray log = Sandbox->ErrorLogContents();
    QCOMPARE(log.count(note), 1);
    QVERIFY(!run.Errors.contains(OtherPassword.toUtf8()) && !log.contains(OtherPassword.toUtf8()));
}

void TestQuilletPostKeychain::postsToInnLogonPort()
{
    InnTestServer inn;
    QVERIFY2(inn.Start(), qPrintable(inn.ErrorText()));
    const QString group = QStringLiteral("alt.binaries.keychain");
    QVERIFY(inn.CreateGroup(group));
    StoreAccount(inn.LogonPort(), inn.Password());
    QFile registry(Sandbox->RegistryFilePath());
    QVERIFY(registry.open(QIODevice::ReadOnly));
    QVERIFY(!registry.readAll().contains("Password"));
    registry.close();

    const QString path = Sandbox->WriteFile(QStringLiteral("holiday.rar"), 700000, 6);
    const PosterRun run =
        RunPoster(Sandbox->Environment(),
                  {QStringLiteral("--groups=") + group, QStringLiteral("--user=") + inn.User(),
                   QStringLiteral("--subject=Holiday"), QStringLiteral("--split-size=500"), path});
    QVERIFY2(run.ExitCode == 0, run.Errors.constData());
    QVERIFY(run.Errors.endsWith("Posted every file.\n"));
    const QList<QByteArray> articles = inn.Articles(group);
    QCOMPARE(articles.size(), 3); // the description, and 700,000 bytes in parts of 500 KB
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const DecodeResult result = IndependentDecoder::DecodeWithSabyenc(articles);
    QVERIFY2(result.Ran, qPrintable(result.Failure));
    QCOMPARE(result.Files.size(), 1);
    QVERIFY(result.Files.first().Bytes == original.readAll());
    QVERIFY2(result.Files.first().Errors.isEmpty(),
             qPrintable(result.Files.first().Errors.join(u'\n')));
    QVERIFY(!run.Errors.contains(inn.Password().toUtf8()));
}

QTEST_GUILESS_MAIN(TestQuilletPostKeychain)
#include "tst_QuilletPostKeychain.moc"
