#include "UserFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include "RegistryKey.h"

// HOME points at a fresh temporary folder for every test, so the profile
// folder, the Windows Mail folder inside it and the settings file are the
// test's own.
class TestUserFolders final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void folders();
    void hexValue_data();
    void hexValue();
    void narrowAccountText_data();
    void narrowAccountText();
    void tagValue_data();
    void tagValue();
    void findsNothingWithoutMailFolder();
    void searchesOnlyImmediateSubfolders();
    void skipsUnusableServers_data();
    void skipsUnusableServers();
    void prefersTheDefaultAccount();
    void parsesFields_data();
    void parsesFields();
    void tinyFileCountsAsEmpty();
    void walksStopAtUnreachableFolders();

private:
    std::unique_ptr<QTemporaryDir> Home;
};

namespace {

QByteArray Element(const char *name, const char *type, const QByteArray &value)
{
    return QByteArray("<") + name + " type=\"" + type + "\">" + value + "</" + name + ">";
}

QByteArray Server(const QByteArray &host)
{
    return Element("NNTP_Server", "SZ", host);
}

QString MailFolder()
{
    return UserFolders().MailFolder();
}

// An account file as Windows Mail writes it: UTF-16LE with a byte-order mark,
// one element per line.
QString WriteAccountFile(const QString &folder, const QString &name,
                         const QList<QByteArray> &elements)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
                                  "<MessageAccount>\r\n"
                                  "\t<Account_Name type=\"SZ\">News</Account_Name>\r\n");
    for (const QByteArray &element : elements)
        text += u'\t' + QString::fromLatin1(element) + QStringLiteral("\r\n");
    text += QStringLiteral("</MessageAccount>\r\n");
    QDir().mkpath(folder);
    const QString path = folder + QDir::separator() + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QStringEncoder encoder(QStringConverter::Utf16LE);
    file.write(QByteArray("\xFF\xFE") + QByteArray(encoder.encode(text)));
    return path;
}

void SetDefaultNewsAccount(const QString &fileName)
{
    RegistryKey key;
    QVERIFY(key.OpenKey(QStringLiteral("Software\\Microsoft\\IAM"), true));
    QVERIFY(key.WriteString(QStringLiteral("Default News Account"), fileName));
}

} // namespace

void TestUserFolders::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("HKEY_CURRENT_USER is the user's real registry on Windows");
#endif
    QStandardPaths::setTestModeEnabled(true);
}

void TestUserFolders::init()
{
    Home = std::make_unique<QTemporaryDir>();
    QVERIFY(Home->isValid());
    qputenv("HOME", QFile::encodeName(Home->path()));
}

void TestUserFolders::cleanup()
{
    Home.reset();
}

void TestUserFolders::folders()
{
    const UserFolders hasta;
    QVERIFY(hasta.IsVistaOrLater());
    QCOMPARE(hasta.ProfileFolder(), QDir::toNativeSeparators(Home->path()));

    const QString expected = QDir::toNativeSeparators(QStandardPaths::writableLocation(
                                                          QStandardPaths::GenericDataLocation) +
                                                      QStringLiteral("/Varnox Quillet")) +
                             QDir::separator();
    QVERIFY(expected.startsWith(QDir::toNativeSeparators(Home->path())));
    QVERIFY(!QFileInfo::exists(expected));
    QCOMPARE(hasta.DataFolder(), expected);
    QVERIFY(QFileInfo(expected).isDir());
    QCOMPARE(hasta.DataFolder(), expected);

    QCOMPARE(
        hasta.MailFolder(),
        QDir::toNativeSeparators(Home->path() + QStringLiteral("/Local Settings/Application Data/"
                                                               "Microsoft/Windows Mail/")));
}

void TestUserFolders::hexValue_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint32>("value");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("119") << QByteArray("00000077") << 119;
    QTest::newRow("upper case") << QByteArray("0000022B") << 555;
    QTest::newRow("short") << QByteArray("3c") << 60;
    QTest::newRow("all ones") << QByteArray("ffffffff") << -1;
    QTest::newRow("nine digits") << QByteArray("000000077") << 0;
    QTest::newRow("other characters keep their place") << QByteArray("1x0") << 256;
}

void TestUserFolders::hexValue()
{
    QFETCH(QByteArray, text);
    QFETCH(qint32, value);
    QCOMPARE(UserFolders::HexValue(text), value);
}

void TestUserFolders::narrowAccountText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("three bytes") << QByteArray("\xFF\xFE<", 3) << QByteArray();
    QTest::newRow("ascii") << QByteArray("\xFF\xFE<\0a\0", 6) << QByteArray("<a");
    QTest::newRow("latin-1") << QByteArray("\xFF\xFE\xE4\0", 4) << QByteArray("\xE4");
    QTest::newRow("above U+00FF") << QByteArray("\xFF\xFE\x01\x01", 4) << QByteArray("\x01\x01");
}

void TestUserFolders::narrowAccountText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    QCOMPARE(UserFolders::NarrowAccountText(bytes), text);
}

void TestUserFolders::tagValue_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("value") << Server("News.Example.com") << true << QByteArray("News.Example.com");
    QTest::newRow("one character") << Server("x") << true << QByteArray("x");
    QTest::newRow("empty") << Server("") << false << QByteArray("kept");
    QTest::newRow("no closing tag")
        << QByteArray("<NNTP_Server type=\"SZ\">x") << false << QByteArray("kept");
}

void TestUserFolders::tagValue()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, found);
    QFETCH(QByteArray, value);
    QByteArray result = "kept";
    QCOMPARE(UserFolders::TagValue(line, "</NNTP_Server>", result), found);
    QCOMPARE(result, value);
}

void TestUserFolders::findsNothingWithoutMailFolder()
{
    SetDefaultNewsAccount(QStringLiteral("a.oeaccount"));
    UserFolders hasta;
    hasta.NntpServer = "kept";
    QVERIFY(!hasta.FindDefaultNewsAccount());
    QCOMPARE(hasta.NntpServer, QByteArray("kept"));
    QVERIFY(hasta.ListMailSubfolders().isEmpty());
    QCOMPARE(hasta.DefaultNewsAccountFile(), QString());
}

void TestUserFolders::searchesOnlyImmediateSubfolders()
{
    const QString mail = MailFolder();
    WriteAccountFile(mail, QStringLiteral("top.oeaccount"), {Server("top.example.com")});
    WriteAccountFile(mail + QStringLiteral("Local Folders") + QDir::separator() +
                         QStringLiteral("Deeper"),
                     QStringLiteral("deep.oeaccount"), {Server("deep.example.com")});
    UserFolders hasta;
    QVERIFY(!hasta.FindDefaultNewsAccount());

    const QString path =
        WriteAccountFile(mail + QStringLiteral("Local Folders"), QStringLiteral("news.oeaccount"),
                         {Server("News.Example.com")});
    // Folder "0" and hidden folders are never searched.
    WriteAccountFile(mail + QStringLiteral("0"), QStringLiteral("zero.oeaccount"),
                     {Server("zero.example.com")});
    WriteAccountFile(mail + QStringLiteral(".hidden"), QStringLiteral("hidden.oeaccount"),
                     {Server("hidden.example.com")});
    QCOMPARE(hasta.ListAccountFiles(hasta.ListMailSubfolders()), QStringList{path});
    QVERIFY(hasta.FindDefaultNewsAccount());
    QCOMPARE(hasta.NntpServer, QByteArray("news.example.com"));
}

void TestUserFolders::skipsUnusableServers_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::newRow("microsoft") << QByteArray("msnews.microsoft.com");
    QTest::newRow("Microsoft in any case") << QByteArray("news.MicroSoft.net");
    QTest::newRow("localhost") << QByteArray("LocalHost");
    QTest::newRow("loopback address") << QByteArray("127.0.0.1");
    QTest::newRow("empty") << QByteArray();
}

void TestUserFolders::skipsUnusableServers()
{
    QFETCH(QByteArray, server);
    const QString path = WriteAccountFile(MailFolder() + QStringLiteral("a"),
                                          QStringLiteral("a.oeaccount"), {Server(server)});
    UserFolders hasta;
    QVERIFY(!hasta.IsUsableNewsAccount(path));
    QVERIFY(!hasta.FindDefaultNewsAccount());
    QVERIFY(hasta.NntpServer.isEmpty());

    // A later usable server line makes the same file usable.
    WriteAccountFile(MailFolder() + QStringLiteral("a"), QStringLiteral("a.oeaccount"),
                     {Server(server), Server("news.example.com")});
    QVERIFY(hasta.IsUsableNewsAccount(path));
}

void TestUserFolders::prefersTheDefaultAccount()
{
    const QString mail = MailFolder();
    WriteAccountFile(mail + QStringLiteral("one"), QStringLiteral("one.oeaccount"),
                     {Server("one.example.com")});
    WriteAccountFile(mail + QStringLiteral("two"), QStringLiteral("two.oeaccount"),
                     {Server("two.example.com")});
    WriteAccountFile(mail + QStringLiteral("ms"), QStringLiteral("ms.oeaccount"),
                     {Server("news.microsoft.com")});
    UserFolders hasta;
    const QStringList files = hasta.ListAccountFiles(hasta.ListMailSubfolders());
    QCOMPARE(files.size(), 3);
    QStringList usable;
    for (const QString &file : files) {
        if (hasta.IsUsableNewsAccount(file))
            usable << file;
    }
    QCOMPARE(usable.size(), 2);
    const auto serverOf = [](const QString &file) -> QByteArray {
        return QFileInfo(file).baseName().toLatin1() + ".example.com";
    };

    // Whichever usable file the file system lists last is taken when it is
    // the default.
    SetDefaultNewsAccount(QFileInfo(usable.last()).fileName());
    QCOMPARE(hasta.DefaultNewsAccountFile(), usable.last());
    QVERIFY(hasta.FindDefaultNewsAccount());
    QCOMPARE(hasta.NntpServer, serverOf(usable.last()));

    // An unusable default gives the first usable file.
    SetDefaultNewsAccount(QStringLiteral("ms.oeaccount"));
    QVERIFY(hasta.FindDefaultNewsAccount());
    QCOMPARE(hasta.NntpServer, serverOf(usable.first()));

    // No default at all likewise.
    SetDefaultNewsAccount(QStringLiteral("missing.oeaccount"));
    QCOMPARE(hasta.DefaultNewsAccountFile(), QString());
    QVERIFY(hasta.FindDefaultNewsAccount());
    QCOMPARE(hasta.NntpServer, serverOf(usable.first()));
}

void TestUserFolders::parsesFields_data()
{
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<qint32>("expectedPort");
    QTest::newRow("119") << QByteArray("00000077") << 119;
    QTest::newRow("555") << QByteArray("0000022b") << 555;
    QTest::newRow("65535") << QByteArray("0000ffff") << 65535;
    QTest::newRow("65536 ignored") << QByteArray("00010000") << 119;
    QTest::newRow("zero ignored") << QByteArray("00000000") << 119;
    QTest::newRow("empty ignored") << QByteArray() << 119;
}

void TestUserFolders::parsesFields()
{
    QFETCH(QByteArray, port);
    QFETCH(qint32, expectedPort);
    const QString path =
        WriteAccountFile(MailFolder() + QStringLiteral("a"), QStringLiteral("a.oeaccount"),
                         {Server("News.Example.COM"), Element("NNTP_Port", "DWORD", port),
                          Element("NNTP_User_Name", "SZ", "Jo User"),
                          Element("NNTP_Email_Address", "SZ", "Jo@Example.com"),
                          Element("NNTP_Display_Name", "SZ", "J\xF6rg"),
                          Element("NNTP_Organization_Name", "SZ", "Org"),
                          Element("NNTP_Reply_To_Email_Address", "SZ", "reply@example.com"),
                          Element("NNTP_Timeout", "DWORD", "0000003c"),
                          // not the element: the type attribute differs
                          QByteArray("<NNTP_User_Name type=\"sz\">other</NNTP_User_Name>")});
    UserFolders hasta;
    hasta.ParseAccountFile(path);
    QCOMPARE(hasta.NntpServer, QByteArray("news.example.com"));
    QCOMPARE(hasta.NntpPort, expectedPort);
    QCOMPARE(hasta.NntpUserName, QByteArray("Jo User"));
    QCOMPARE(hasta.NntpEmailAddress, QByteArray("Jo@Example.com"));
    QCOMPARE(hasta.NntpDisplayName, QByteArray("J\xF6rg"));
    QCOMPARE(hasta.NntpOrganizationName, QByteArray("Org"));
    QCOMPARE(hasta.NntpReplyToEmailAddress, QByteArray("reply@example.com"));
    QCOMPARE(hasta.NntpTimeout, 60);
}

void TestUserFolders::tinyFileCountsAsEmpty()
{
    const QString folder = MailFolder() + QStringLiteral("a");
    QDir().mkpath(folder);
    const QString path = folder + QDir::separator() + QStringLiteral("tiny.oeaccount");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\xFF\xFEx");
    file.close();

    UserFolders hasta;
    hasta.NntpServer = "old";
    hasta.NntpPort = 5;
    QVERIFY(!hasta.IsUsableNewsAccount(path));
    QVERIFY(!hasta.FindDefaultNewsAccount());
    QCOMPARE(hasta.NntpServer, QByteArray("old"));
    hasta.ParseAccountFile(path);
    QCOMPARE(hasta.NntpServer, QByteArray());
    QCOMPARE(hasta.NntpPort, 0);
    hasta.NntpPort = 5;
    hasta.ParseAccountFile(QString());
    QCOMPARE(hasta.NntpPort, 0);
}

void TestUserFolders::walksStopAtUnreachableFolders()
{
    const QString mail = MailFolder();
    const QString first = WriteAccountFile(
        mail + QStringLiteral("a"), QStringLiteral("a.oeaccount"), {Server("a.example.com")});
    WriteAccountFile(mail + QStringLiteral("b"), QStringLiteral("b.oeaccount"),
                     {Server("b.example.com")});
    QFile notAccount(mail + QStringLiteral("a") + QDir::separator() + QStringLiteral("x.txt"));
    QVERIFY(notAccount.open(QIODevice::WriteOnly));
    const UserFolders hasta;
    const QStringList files = hasta.ListAccountFiles(
        {mail + QStringLiteral("a"), mail + QStringLiteral("missing"), mail + QStringLiteral("b")});
    QCOMPARE(files, QStringList{first});
}

QTEST_GUILESS_MAIN(TestUserFolders)
#include "tst_UserFolders.moc"
