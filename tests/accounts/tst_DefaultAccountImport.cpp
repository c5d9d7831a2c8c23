#include "DefaultAccountImport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include "UserFolders.h"
#include "RegistryDataError.h"
#include "RegistryFileStore.h"
#include "RegistryKey.h"

class TestDefaultAccountImport final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void secondsToTimeoutCode_data();
    void secondsToTimeoutCode();
    void iamAccount();
    void iamTimeout_data();
    void iamTimeout();
    void iamUserName_data();
    void iamUserName();
    void iamWrongTypeKeepsWhatWasRead();
    void iamMissing();
    void windowsMailAccount_data();
    void windowsMailAccount();
    void sourceFollowsWindowsVersion();

private:
    std::unique_ptr<QTemporaryDir> Home;
};

namespace {

// The settings file of this test, in its own home folder: never the user's.
RegistryFileStore Store()
{
    return RegistryFileStore(QDir::homePath() + QStringLiteral("/test-registry.reg"));
}

const QString IamKey = QStringLiteral("SOFTWARE\\Microsoft\\Internet Account Manager");

void WriteIam(const QString &accountName, const QList<QPair<QString, QVariant>> &values)
{
    RegistryKey key(Store());
    QVERIFY(key.OpenKey(IamKey, true));
    QVERIFY(key.WriteString(QStringLiteral("Default News Account"), accountName));
    QVERIFY(key.OpenKey(IamKey + QStringLiteral("\\Accounts\\") + accountName, true));
    for (const auto &[name, value] : values) {
        if (value.typeId() == QMetaType::QString)
            QVERIFY(key.WriteString(name, value.toString()));
        else
            QVERIFY(key.WriteInteger(name, value.toInt()));
    }
}

ImportedAccount Complete(const QString &server, int timeoutCode)
{
    ImportedAccount values;
    values.Server = server;
    values.Name = QStringLiteral("Jo");
    values.Email = QStringLiteral("jo@example.com");
    values.Port = 563;
    values.Split = true;
    values.SSize = 500;
    values.Organization = QStringLiteral("Org");
    values.Reply = QStringLiteral("reply@example.com");
    values.Username = QStringLiteral("jo");
    values.Logon = true;
    values.Password = QString();
    values.TimeoutCode = timeoutCode;
    return values;
}

} // namespace

void TestDefaultAccountImport::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("HKEY_CURRENT_USER is the user's real registry on Windows");
#endif
    QStandardPaths::setTestModeEnabled(true);
}

void TestDefaultAccountImport::init()
{
    Home = std::make_unique<QTemporaryDir>();
    QVERIFY(Home->isValid());
    qputenv("HOME", QFile::encodeName(Home->path()));
}

void TestDefaultAccountImport::cleanup()
{
    Home.reset();
}

void TestDefaultAccountImport::secondsToTimeoutCode_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("code");
    QTest::newRow("30") << 30 << 1;
    QTest::newRow("60") << 60 << 2;
    QTest::newRow("90") << 90 << 3;
    QTest::newRow("150") << 150 << 5;
    QTest::newRow("300") << 300 << 10;
    QTest::newRow("45 is not rounded") << 45 << 2;
    QTest::newRow("0") << 0 << 2;
    QTest::newRow("330") << 330 << 2;
    QTest::newRow("600") << 600 << 2;
    QTest::newRow("negative") << -30 << 2;
}

void TestDefaultAccountImport::secondsToTimeoutCode()
{
    QFETCH(int, seconds);
    QFETCH(int, code);
    QCOMPARE(SecondsToTimeoutCode(seconds), code);
}

void TestDefaultAccountImport::iamAccount()
{
    WriteIam(QStringLiteral("00000002"),
             {{QStringLiteral("NNTP Server"), QStringLiteral("news.example.com")},
              {QStringLiteral("NNTP Display Name"), QStringLiteral("Jo")},
              {QStringLiteral("NNTP Email Address"), QStringLiteral("jo@example.com")},
              {QStringLiteral("NNTP Port"), 563},
              {QStringLiteral("NNTP Organization Name"), QStringLiteral("Org")},
              {QStringLiteral("NNTP Reply To Email Address"), QStringLiteral("reply@example.com")},
              {QStringLiteral("NNTP User Name"), QStringLiteral("jo")},
              {QStringLiteral("NNTP Timeout"), 90}});
    QCOMPARE(ReadIamDefaultNewsAccount(Store()), QStringLiteral("00000002"));
    ImportedAccount values;
    QVERIFY(ReadIamAccount(Store(), QStringLiteral("00000002"), values));
    QCOMPARE(values, Complete(QStringLiteral("news.example.com"), 3));
}

void TestDefaultAccountImport::iamTimeout_data()
{
    QTest::addColumn<QVariant>("seconds"); // invalid: no such value
    QTest::addColumn<int>("code");
    QTest::newRow("60") << QVariant(60) << 2;
    QTest::newRow("90") << QVariant(90) << 3;
    QTest::newRow("45") << QVariant(45) << 2;
    QTest::newRow("300") << QVariant(300) << 10;
    QTest::newRow("missing") << QVariant() << 2;
}

void TestDefaultAccountImport::iamTimeout()
{
    QFETCH(QVariant, seconds);
    QFETCH(int, code);
    QList<QPair<QString, QVariant>> values{{QStringLiteral("NNTP Server"), QStringLiteral("s")}};
    if (seconds.isValid())
        values.append({QStringLiteral("NNTP Timeout"), seconds});
    WriteIam(QStringLiteral("a"), values);
    ImportedAccount imported;
    QVERIFY(ReadIamAccount(Store(), QStringLiteral("a"), imported));
    QCOMPARE(imported.TimeoutCode, code);
    QCOMPARE(imported.Port, 119);
    QCOMPARE(imported.Name, QString());
}

void TestDefaultAccountImport::iamUserName_data()
{
    QTest::addColumn<QVariant>("userName"); // invalid: no such value
    QTest::addColumn<bool>("logon");
    QTest::newRow("named") << QVariant(QStringLiteral("jo")) << true;
    QTest::newRow("empty but present") << QVariant(QString(QStringLiteral(""))) << true;
    QTest::newRow("missing") << QVariant() << false;
}

void TestDefaultAccountImport::iamUserName()
{
    QFETCH(QVariant, userName);
    QFETCH(bool, logon);
    QList<QPair<QString, QVariant>> values{{QStringLiteral("NNTP Server"), QStringLiteral("s")}};
    if (userName.isValid())
        values.append({QStringLiteral("NNTP User Name"), userName});
    WriteIam(QStringLiteral("a"), values);
    ImportedAccount imported;
    imported.Password = QStringLiteral("old");
    QVERIFY(ReadIamAccount(Store(), QStringLiteral("a"), imported));
    QCOMPARE(imported.Logon, logon);
    QCOMPARE(imported.Username, userName.toString());
    QCOMPARE(imported.Password, QString());
}

void TestDefaultAccountImport::iamWrongTypeKeepsWhatWasRead()
{
    WriteIam(QStringLiteral("a"),
             {{QStringLiteral("NNTP Server"), QStringLiteral("news.example.com")},
              {QStringLiteral("NNTP Display Name"), QStringLiteral("Jo")},
              {QStringLiteral("NNTP Port"), QStringLiteral("119")}});
    ImportedAccount values;
    QVERIFY_THROWS_EXCEPTION(RegistryDataError,
                             ReadIamAccount(Store(), QStringLiteral("a"), values));
    ImportedAccount expected;
    expected.Server = QStringLiteral("news.example.com");
    expected.Name = QStringLiteral("Jo");
    expected.Email = QString();
    QCOMPARE(values, expected);
}

void TestDefaultAccountImport::iamMissing()
{
    QCOMPARE(ReadIamDefaultNewsAccount(Store()), QString());
    WriteIam(QStringLiteral("a"), {});
    ImportedAccount values;
    values.Server = QStringLiteral("kept");
    const ImportedAccount before = values;
    QVERIFY(!ReadIamAccount(Store(), QStringLiteral("b"), values));
    QCOMPARE(values, before);
}

void TestDefaultAccountImport::windowsMailAccount_data()
{
    QTest::addColumn<QByteArray>("userName");
    QTest::addColumn<bool>("logon");
    QTest::newRow("named") << QByteArray("jo") << true;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestDefaultAccountImport::windowsMailAccount()
{
    QFETCH(QByteArray, userName);
    QFETCH(bool, logon);
    UserFolders found;
    found.NntpServer = "news.example.com";
    found.NntpPort = 563;
    found.NntpUserName = userName;
    found.NntpEmailAddress = "jo@example.com";
    found.NntpDisplayName = "J\xF6rg";
    found.NntpOrganizationName = "Org";
    found.NntpReplyToEmailAddress = "reply@example.com";
    found.NntpTimeout = 60;
    const ImportedAccount values = WindowsMailAccount(found);
    ImportedAccount expected = Complete(QStringLiteral("news.example.com"), 2);
    expected.Name = QStringLiteral("Jörg");
    expected.Username = QString::fromLatin1(userName);
    expected.Logon = logon;
    QCOMPARE(values, expected);
}

void TestDefaultAccountImport::sourceFollowsWindowsVersion()
{
    WriteIam(QStringLiteral("a"),
             {{QStringLiteral("NNTP Server"), QStringLiteral("iam.example.com")}});
    UserFolders finder;
    ImportedAccount values;
    QVERIFY(ReadDefaultAccount(Store(), false, finder, values));
    QCOMPARE(values.Server, QStringLiteral("iam.example.com"));

    // From Vista on only Windows Mail counts, even with the older tree there.
    values = ImportedAccount();
    QVERIFY(!ReadDefaultAccount(Store(), true, finder, values));
    QCOMPARE(values, ImportedAccount());

    const QString folder = finder.MailFolder() + QStringLiteral("News");
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QDir::separator() + QStringLiteral("n.oeaccount"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QStringEncoder encoder(QStringConverter::Utf16LE);
    file.write(QByteArray("\xFF\xFE") +
               QByteArray(encoder.encode(
                   QStringLiteral("<MessageAccount>\r\n"
                                  "<NNTP_Server type=\"SZ\">mail.example.com</NNTP_Server>\r\n"
                                  "</MessageAccount>\r\n"))));
    file.close();
    QVERIFY(ReadDefaultAccount(Store(), true, finder, values));
    QCOMPARE(values.Server, QStringLiteral("mail.example.com"));
    QCOMPARE(values.Port, 119);
    QCOMPARE(values.Logon, false);
    QCOMPARE(values.TimeoutCode, 2);
}

QTEST_GUILESS_MAIN(TestDefaultAccountImport)
#include "tst_DefaultAccountImport.moc"
