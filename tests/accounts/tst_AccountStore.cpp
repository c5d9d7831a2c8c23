#include "AccountStore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "RegistryDataError.h"
#include "RegistryFileStore.h"
#include "RegistryKey.h"

class TestAccountStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void keyNames_data();
    void keyNames();
    void saveThenLoad();
    void saveKeepsLud();
    void absentValuesGiveDefaults();
    void loadBringsIntoRange_data();
    void loadBringsIntoRange();
    void wrongTypeStopsLoad();
    void defaultAccount();
    void defaultAccountNumber_data();
    void defaultAccountNumber();
    void timeouts_data();
    void timeouts();

private:
    QTemporaryDir Home;
};

namespace {

// The settings file of this test, in its own home folder: never the user's.
RegistryFileStore Store()
{
    return RegistryFileStore(QDir::homePath() + QStringLiteral("/test-registry.reg"));
}

Account SampleAccount()
{
    Account account;
    account.Name = QStringLiteral("Jo Poster");
    account.Email = QStringLiteral("jo@example.com");
    account.Server = QStringLiteral("news.example.com");
    account.Port = 563;
    account.Logon = true;
    account.Username = QStringLiteral("jo");
    account.Password = QStringLiteral(" pä ss wörd ");
    account.Organization = QStringLiteral("Örg \"Q\"");
    account.Reply = QStringLiteral("reply@example.com");
    account.Timeout = 7;
    account.Split = false;
    account.SSize = 1024;
    account.TLS = true;
    account.TLSFingerprint = QStringLiteral("AB:CD");
    account.Connections = 8;
    return account;
}

void WriteValues(int number, const QList<QPair<QString, QVariant>> &values)
{
    RegistryKey key(Store());
    QVERIFY(key.OpenKey(AccountKeyPath(number), true));
    for (const auto &[name, value] : values) {
        if (value.typeId() == QMetaType::QString)
            QVERIFY(key.WriteString(name, value.toString()));
        else
            QVERIFY(key.WriteInteger(name, value.toInt()));
    }
}

} // namespace

void TestAccountStore::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("HKEY_CURRENT_USER is the user's real registry on Windows");
#endif
    QVERIFY(Home.isValid());
    qputenv("HOME", QFile::encodeName(Home.path()));
    QStandardPaths::setTestModeEnabled(true);
}

void TestAccountStore::init()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Varnox Quillet"))
        .removeRecursively();
}

void TestAccountStore::keyNames_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << 1 << QStringLiteral("01");
    QTest::newRow("7") << 7 << QStringLiteral("07");
    QTest::newRow("9") << 9 << QStringLiteral("09");
    QTest::newRow("10") << 10 << QStringLiteral("10");
}

void TestAccountStore::keyNames()
{
    QFETCH(int, number);
    QFETCH(QString, name);
    QCOMPARE(AccountKeyName(number), name);
    QCOMPARE(AccountKeyPath(number), QStringLiteral("SOFTWARE\\Varnox Quillet\\Accounts\\") + name);
}

void TestAccountStore::saveThenLoad()
{
    const Account saved = SampleAccount();
    SaveAccount(Store(), QStringLiteral("09"), saved);

    RegistryKey key(Store());
    QVERIFY(key.OpenKeyReadOnly(AccountKeyPath(9)));
    for (const char *name :
         {"Name", "Email", "Server", "Port", "Logon", "Username", "Password", "Organization",
          "Reply", "Timeout", "Split", "SSize", "TLS", "TLSFingerprint", "Connections"})
        QVERIFY2(key.ValueExists(QString::fromLatin1(name)), name);
    QCOMPARE(key.ReadInteger(QStringLiteral("Logon")), 1);
    QCOMPARE(key.ReadInteger(QStringLiteral("Split")), 0);
    QCOMPARE(key.ReadInteger(QStringLiteral("TLS")), 1);

    Account loaded;
    LoadAccount(Store(), QStringLiteral("09"), loaded);
    QCOMPARE(loaded, saved);

    Account untouched = SampleAccount();
    LoadAccount(Store(), QStringLiteral("03"), untouched); // never saved: no key
    LoadAccount(Store(), QString(), untouched);
    QCOMPARE(untouched, saved);
    SaveAccount(Store(), QString(), Account());
    LoadAccount(Store(), QStringLiteral("09"), loaded);
    QCOMPARE(loaded, saved);
}

void TestAccountStore::saveKeepsLud()
{
    WriteValues(2, {{QStringLiteral("LUD"), 20091231}});
    SaveAccount(Store(), AccountKeyName(2), SampleAccount());
    SaveAccount(Store(), AccountKeyName(2), Account());
    RegistryKey key(Store());
    QVERIFY(key.OpenKeyReadOnly(AccountKeyPath(2)));
    QCOMPARE(key.ReadInteger(QStringLiteral("LUD")), 20091231);
}

void TestAccountStore::absentValuesGiveDefaults()
{
    WriteValues(1, {{QStringLiteral("Name"), QStringLiteral("Only Name")}});
    Account account = SampleAccount();
    LoadAccount(Store(), QStringLiteral("01"), account);
    Account expected = SampleAccount();
    expected.Name = QStringLiteral("Only Name");
    const Account defaults;
    expected.Port = defaults.Port;
    expected.Logon = defaults.Logon;
    expected.Timeout = defaults.Timeout;
    expected.Split = defaults.Split;
    expected.SSize = defaults.SSize;
    expected.TLS = defaults.TLS;
    expected.TLSFingerprint.clear();
    expected.Connections = defaults.Connections;
    QCOMPARE(account, expected);
    QCOMPARE(account.Connections, 1);
    QCOMPARE(account.Port, 119);
    QCOMPARE(account.Timeout, 2);
    QCOMPARE(account.SSize, 500);
    QVERIFY(account.Split && !account.Logon && !account.TLS);
}

void TestAccountStore::loadBringsIntoRange_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("loaded");
    QTest::newRow("port above") << QStringLiteral("Port") << 70000 << 65535;
    QTest::newRow("port below") << QStringLiteral("Port") << -5 << 0;
    QTest::newRow("port zero") << QStringLiteral("Port") << 0 << 0;
    QTest::newRow("size above") << QStringLiteral("SSize") << 100000 << 65536;
    QTest::newRow("size zero") << QStringLiteral("SSize") << 0 << 1;
    QTest::newRow("timeout above") << QStringLiteral("Timeout") << 12 << 10;
    QTest::newRow("timeout zero") << QStringLiteral("Timeout") << 0 << 1;
    QTest::newRow("timeout in range") << QStringLiteral("Timeout") << 10 << 10;
    QTest::newRow("connections zero") << QStringLiteral("Connections") << 0 << 1;
    QTest::newRow("connections above") << QStringLiteral("Connections") << 51 << 50;
    QTest::newRow("connections in range") << QStringLiteral("Connections") << 50 << 50;
}

void TestAccountStore::loadBringsIntoRange()
{
    QFETCH(QString, value);
    QFETCH(int, stored);
    QFETCH(int, loaded);
    WriteValues(4, {{value, stored}});
    Account account;
    LoadAccount(Store(), QStringLiteral("04"), account);
    const int result = value == QStringLiteral("Port")          ? account.Port
                       : value == QStringLiteral("SSize")       ? account.SSize
                       : value == QStringLiteral("Connections") ? account.Connections
                                                                : account.Timeout;
    QCOMPARE(result, loaded);
}

void TestAccountStore::wrongTypeStopsLoad()
{
    WriteValues(1, {{QStringLiteral("Name"), QStringLiteral("Jo")},
                    {QStringLiteral("Email"), QStringLiteral("jo@example.com")},
                    {QStringLiteral("Server"), QStringLiteral("news.example.com")},
                    {QStringLiteral("Port"), QStringLiteral("119")},
                    {QStringLiteral("Username"), QStringLiteral("jo")}});
    Account account;
    account.Port = 1;
    account.Username = QStringLiteral("before");
    try {
        LoadAccount(Store(), QStringLiteral("01"), account);
        QFAIL("no error raised");
    } catch (const RegistryDataError &error) {
        QCOMPARE(error.Text(), QStringLiteral("Invalid data type for 'Port'"));
    }
    QCOMPARE(account.Name, QStringLiteral("Jo"));
    QCOMPARE(account.Email, QStringLiteral("jo@example.com"));
    QCOMPARE(account.Server, QStringLiteral("news.example.com"));
    QCOMPARE(account.Port, 1);
    QCOMPARE(account.Username, QStringLiteral("before"));
}

void TestAccountStore::defaultAccount()
{
    QCOMPARE(ReadDefaultAccountName(Store()), QString());
    SaveAccount(Store(), QStringLiteral("01"), Account());
    QCOMPARE(ReadDefaultAccountName(Store()), QString()); // root there, value missing
    WriteDefaultAccountName(Store(), QString());
    QCOMPARE(ReadDefaultAccountName(Store()), QString());
    WriteDefaultAccountName(Store(), QStringLiteral("05"));
    QCOMPARE(ReadDefaultAccountName(Store()), QStringLiteral("05"));

    RegistryKey key(Store());
    QVERIFY(key.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\Varnox Quillet\\Accounts")));
    QCOMPARE(key.ReadString(QStringLiteral("DefAcc")), QStringLiteral("05"));
}

void TestAccountStore::defaultAccountNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::newRow("05") << QStringLiteral("05") << 5;
    QTest::newRow("10") << QStringLiteral("10") << 10;
    QTest::newRow("x") << QStringLiteral("x") << 1;
    QTest::newRow("empty") << QString() << 1;
    QTest::newRow("15") << QStringLiteral("15") << 10;
    QTest::newRow("0") << QStringLiteral("0") << 1;
}

void TestAccountStore::defaultAccountNumber()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(DefaultAccountNumber(text), number);
}

void TestAccountStore::timeouts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << 30 << QStringLiteral("30 seconds");
    QTest::newRow("2") << 2 << 60 << QStringLiteral("1 minute");
    QTest::newRow("3") << 3 << 90 << QStringLiteral("1 minute 30 seconds");
    QTest::newRow("4") << 4 << 120 << QStringLiteral("2 minutes");
    QTest::newRow("5") << 5 << 150 << QStringLiteral("2 minutes 30 seconds");
    QTest::newRow("6") << 6 << 180 << QStringLiteral("3 minutes");
    QTest::newRow("7") << 7 << 210 << QStringLiteral("3 minutes 30 seconds");
    QTest::newRow("8") << 8 << 240 << QStringLiteral("4 minutes");
    QTest::newRow("9") << 9 << 270 << QStringLiteral("4 minutes 30 seconds");
    QTest::newRow("10") << 10 << 300 << QStringLiteral("5 minutes");
}

void TestAccountStore::timeouts()
{
    QFETCH(int, code);
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(TimeoutSeconds(code), seconds);
    QCOMPARE(TimeoutText(code), text);
}

QTEST_GUILESS_MAIN(TestAccountStore)
#include "tst_AccountStore.moc"
