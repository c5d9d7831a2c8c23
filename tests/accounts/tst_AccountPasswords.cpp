// Where an account's password is kept: the keychain when it takes it, the
// settings file when it does not, and never lost between the two.
#include "AccountPasswords.h"

#include <QtTest>

#include "AccountStore.h"
#include "FakePasswordVault.h"
#include "RegistryFileStore.h"
#include "RegistryKey.h"
#include "SystemKeychain.h"

Q_DECLARE_METATYPE(std::optional<VaultStatus>)

class TestAccountPasswords final : public QObject
{
    Q_OBJECT

    RegistryFileStore Store() const;
    QString SettingsText() const; // the whole file, as a person would read it
    QString StoredPasswordValue(const QString &keyName) const;

    QTemporaryDir Folder;
    FakePasswordVault Vault;
    QStringList Notices;
    std::unique_ptr<AccountPasswords> Passwords;

private Q_SLOTS:
    void init();
    void savesIntoKeychain();
    void migratesFromFile();
    void keepsFileWhenKeychainFails_data();
    void keepsFileWhenKeychainFails();
    void unreadPasswordSurvivesSave();
    void clearedAndMovedPasswords();
    void forgetDeletesEntry();
    void noSessionBus();
};

namespace {

const QString Secret = QStringLiteral("Pa55 wörd ü");

Account LogonAccount(const QString &server = QStringLiteral("news.example.net"))
{
    Account account;
    account.Name = QStringLiteral("Jo");
    account.Server = server;
    account.Logon = true;
    account.Username = QStringLiteral("jo");
    account.Password = Secret;
    return account;
}

} // namespace

RegistryFileStore TestAccountPasswords::Store() const
{
    return RegistryFileStore(Folder.filePath(QStringLiteral("settings.reg")));
}

QString TestAccountPasswords::SettingsText() const
{
    QFile file(Store().FilePath());
    QStringDecoder decoder(QStringConverter::Utf16); // the .reg file's own encoding
    return decoder(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
}

QString TestAccountPasswords::StoredPasswordValue(const QString &keyName) const
{
    RegistryKey key(Store());
    if (!key.OpenKeyReadOnly(AccountsKeyPath() + u'\\' + keyName) ||
        !key.ValueExists(QStringLiteral("Password")))
        return QStringLiteral("(none)");
    return key.ReadString(QStringLiteral("Password"));
}

void TestAccountPasswords::init()
{
    QFile::remove(Store().FilePath());
    Vault = FakePasswordVault();
    Notices.clear();
    Passwords =
        std::make_unique<AccountPasswords>(Vault, [this](const QString &text) { Notices << text; });
}

void TestAccountPasswords::savesIntoKeychain()
{
    Passwords->Save(Store(), QStringLiteral("01"), LogonAccount());
    QCOMPARE(Vault.Entries,
             (QHash<QString, QString>{{QStringLiteral("01:news.example.net"), Secret}}));
    QCOMPARE(ReadKeychainKey(Store(), QStringLiteral("01")), QStringLiteral("01:news.example.net"));
    QCOMPARE(StoredPasswordValue(QStringLiteral("01")), QStringLiteral("(none)"));
    QVERIFY(SettingsText().contains(QStringLiteral("\"Keychain\"")));
    QVERIFY(!SettingsText().contains(Secret));

    // Loaded back whole; a save of the same password does not write again.
    Account loaded;
    loaded.Password = QStringLiteral("left from another account");
    QCOMPARE(Passwords->Load(Store(), QStringLiteral("01"), loaded), PasswordState::Known);
    QCOMPARE(loaded, LogonAccount());
    Passwords->Save(Store(), QStringLiteral("01"), loaded);
    QCOMPARE(Vault.Writes, 1);
    QVERIFY(Notices.isEmpty());
}

void TestAccountPasswords::migratesFromFile()
{
    SaveAccount(Store(), QStringLiteral("02"), LogonAccount()); // as older versions kept it
    Account loaded;
    QCOMPARE(Passwords->Load(Store(), QStringLiteral("02"), loaded), PasswordState::Known);
    QCOMPARE(loaded.Password, Secret);
    QVERIFY(Vault.Entries.isEmpty()); // a load alone moves nothing

    Passwords->Save(Store(), QStringLiteral("02"), loaded);
    QCOMPARE(Vault.Entries.value(QStringLiteral("02:news.example.net")), Secret);
    QCOMPARE(StoredPasswordValue(QStringLiteral("02")), QStringLiteral("(none)"));
}

void TestAccountPasswords::keepsFileWhenKeychainFails_data()
{
    QTest::addColumn<std::optional<VaultStatus>>("writeFails");
    QTest::addColumn<bool>("givesBackOther");
    QTest::newRow("no keychain") << std::optional(VaultStatus::Unavailable) << false;
    QTest::newRow("write refused") << std::optional(VaultStatus::Refused) << false;
    QTest::newRow("locked, may not ask") << std::optional(VaultStatus::Locked) << false;
    QTest::newRow("reads back another") << std::optional<VaultStatus>() << true;
}

// Migration from a file that holds the password, with the keychain failing
// at each step: the file keeps it, the keychain is left alone for the rest
// of the run, and the user is told once.
void TestAccountPasswords::keepsFileWhenKeychainFails()
{
    QFETCH(std::optional<VaultStatus>, writeFails);
    QFETCH(bool, givesBackOther);
    SaveAccount(Store(), QStringLiteral("03"), LogonAccount());
    Vault.WriteFails = writeFails;
    Vault.GivesBackOther = givesBackOther;

    Account loaded;
    Passwords->Load(Store(), QStringLiteral("03"), loaded);
    Passwords->Save(Store(), QStringLiteral("03"), loaded);
    QCOMPARE(StoredPasswordValue(QStringLiteral("03")), Secret);
    QCOMPARE(ReadKeychainKey(Store(), QStringLiteral("03")), QString());
    QVERIFY(!Passwords->KeychainUsable());

    Passwords->Save(Store(), QStringLiteral("04"), LogonAccount());
    QCOMPARE(StoredPasswordValue(QStringLiteral("04")), Secret);
    QCOMPARE(Vault.Writes, 1);
    QCOMPARE(Notices.size(), 1);
    QVERIFY2(Notices.first().contains(Store().FilePath()), qPrintable(Notices.first()));
    QVERIFY(!Notices.first().contains(Secret));
}

// A keychain that cannot be read this run leaves the dialog's field empty;
// saving that empty field must not drop the password kept there.
void TestAccountPasswords::unreadPasswordSurvivesSave()
{
    Passwords->Save(Store(), QStringLiteral("05"), LogonAccount());
    Vault.ReadFails = VaultStatus::Unavailable;
    AccountPasswords nextRun(Vault, [this](const QString &text) { Notices << text; });

    Account loaded;
    QCOMPARE(nextRun.Load(Store(), QStringLiteral("05"), loaded), PasswordState::Unread);
    QCOMPARE(loaded.Password, QString());
    QCOMPARE(Notices.size(), 1);
    loaded.Name = QStringLiteral("renamed");
    nextRun.Save(Store(), QStringLiteral("05"), loaded, PasswordState::Unread);

    Vault.ReadFails.reset();
    Account again;
    QCOMPARE(Passwords->Load(Store(), QStringLiteral("05"), again), PasswordState::Known);
    QCOMPARE(again.Name, QStringLiteral("renamed"));
    QCOMPARE(again.Password, Secret);
}

void TestAccountPasswords::clearedAndMovedPasswords()
{
    Passwords->Save(Store(), QStringLiteral("06"), LogonAccount());
    // Another server: the entry follows the account, the old one goes.
    Passwords->Save(Store(), QStringLiteral("06"), LogonAccount(QStringLiteral("news.other.org")));
    QCOMPARE(Vault.Entries.keys(), QStringList{QStringLiteral("06:news.other.org")});
    // The user emptied the field: nothing stays in the keychain, "" in the file.
    Account cleared = LogonAccount(QStringLiteral("news.other.org"));
    cleared.Password.clear();
    Passwords->Save(Store(), QStringLiteral("06"), cleared);
    QVERIFY(Vault.Entries.isEmpty());
    QCOMPARE(StoredPasswordValue(QStringLiteral("06")), QString());
    QCOMPARE(ReadKeychainKey(Store(), QStringLiteral("06")), QString());
}

void TestAccountPasswords::forgetDeletesEntry()
{
    Passwords->Save(Store(), QStringLiteral("07"), LogonAccount());
    Passwords->Forget(Store(), QStringLiteral("07"));
    QVERIFY(Vault.Entries.isEmpty());
    Account loaded;
    QCOMPARE(Passwords->Load(Store(), QStringLiteral("07"), loaded), PasswordState::Known);
    QCOMPARE(loaded.Password, QString());
    QCOMPARE(Notices.size(), 1); // "no longer in the system keychain"
}

// The real keychain where no session bus exists (as on a headless server,
// and as every test but the keyring ones sees it): fallback, at once.
void TestAccountPasswords::noSessionBus()
{
    SystemKeychain keychain(KeychainServiceName(), true);
    AccountPasswords passwords(keychain, [this](const QString &text) { Notices << text; });
    QElapsedTimer clock;
    clock.start();
    passwords.Save(Store(), QStringLiteral("08"), LogonAccount());
    passwords.Save(Store(), QStringLiteral("09"), LogonAccount());
    QCOMPARE(StoredPasswordValue(QStringLiteral("08")), Secret);
    QCOMPARE(StoredPasswordValue(QStringLiteral("09")), Secret);
    QCOMPARE(Notices.size(), 1);
    QVERIFY2(Notices.first().contains(QStringLiteral("not available")),
             qPrintable(Notices.first()));
    Account loaded;
    QCOMPARE(passwords.Load(Store(), QStringLiteral("08"), loaded), PasswordState::Known);
    QCOMPARE(loaded.Password, Secret);
}

QTEST_GUILESS_MAIN(TestAccountPasswords)
#include "tst_AccountPasswords.moc"
