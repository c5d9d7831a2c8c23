// The account store against a real Secret Service: the private GNOME Keyring
// of scripts/keyring-session.sh, checked from outside with secret-tool.
#include "SystemKeychain.h"

#include <QtTest>

#include "AccountPasswords.h"
#include "AccountStore.h"
#include "RegistryFileStore.h"
#include "TestKeyring.h"

class TestSystemKeychain final : public QObject
{
    Q_OBJECT

    RegistryFileStore Store() const;
    QString SettingsText() const; // the whole file, as a person would read it

    QTemporaryDir Folder;
    QStringList Notices;

private Q_SLOTS:
    void initTestCase();
    void savesLoadsAndMigrates();
    void clearAccountDeletesEntry();
    // Last: it restarts the keyring daemon.
    void lockedKeychainRefusesWrite();
};

namespace {

const QString Secret = QStringLiteral("Pa55 wörd ü");

Account LogonAccount()
{
    Account account;
    account.Name = QStringLiteral("Jo");
    account.Server = QStringLiteral("news.example.net");
    account.Logon = true;
    account.Username = QStringLiteral("jo");
    account.Password = Secret;
    return account;
}

} // namespace

RegistryFileStore TestSystemKeychain::Store() const
{
    return RegistryFileStore(Folder.filePath(QStringLiteral("settings.reg")));
}

QString TestSystemKeychain::SettingsText() const
{
    QFile file(Store().FilePath());
    QStringDecoder decoder(QStringConverter::Utf16); // the .reg file's own encoding
    return decoder(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
}

void TestSystemKeychain::initTestCase()
{
    QVERIFY2(TestKeyring::InSession(), "run me through scripts/keyring-session.sh (ctest does)");
}

void TestSystemKeychain::savesLoadsAndMigrates()
{
    // An account saved by an older version: the password in the file.
    SaveAccount(Store(), QStringLiteral("01"), LogonAccount());
    QVERIFY(SettingsText().contains(QStringLiteral("\"Password\"=\"") + Secret));

    SystemKeychain keychain(KeychainServiceName(), true);
    AccountPasswords passwords(keychain, [this](const QString &text) { Notices << text; });
    Account loaded;
    QCOMPARE(passwords.Load(Store(), QStringLiteral("01"), loaded), PasswordState::Known);
    passwords.Save(Store(), QStringLiteral("01"), loaded);

    QCOMPARE(TestKeyring::Lookup(QStringLiteral("01:news.example.net")), std::optional(Secret));
    QVERIFY2(!SettingsText().contains(QStringLiteral("\"Password\"")), qPrintable(SettingsText()));
    QVERIFY(!SettingsText().contains(Secret));
    QVERIFY2(Notices.isEmpty(), qPrintable(Notices.join(u'\n')));

    // The next run reads it from the keychain, and so does one that may not prompt.
    for (const bool mayPrompt : {true, false}) {
        SystemKeychain nextRun(KeychainServiceName(), mayPrompt);
        AccountPasswords again(nextRun, {});
        Account reloaded;
        QCOMPARE(again.Load(Store(), QStringLiteral("01"), reloaded), PasswordState::Known);
        QCOMPARE(reloaded, LogonAccount());
    }
}

void TestSystemKeychain::clearAccountDeletesEntry()
{
    SystemKeychain keychain(KeychainServiceName(), true);
    AccountPasswords passwords(keychain, {});
    passwords.Save(Store(), QStringLiteral("02"), LogonAccount());
    QVERIFY(TestKeyring::Lookup(QStringLiteral("02:news.example.net")));
    passwords.Forget(Store(), QStringLiteral("02"));
    QCOMPARE(TestKeyring::Lookup(QStringLiteral("02:news.example.net")), std::nullopt);
    // Removing what is not there is no failure.
    QCOMPARE(keychain.Remove(QStringLiteral("02:news.example.net")).Status, VaultStatus::Done);
    QVERIFY(passwords.KeychainUsable());
}

// A locked keychain and a run that may not ask to unlock it (quillet-post
// without a terminal): refused before any prompt, and the file keeps the
// password.
void TestSystemKeychain::lockedKeychainRefusesWrite()
{
    QVERIFY(TestKeyring::Lock());
    SystemKeychain keychain(KeychainServiceName(), false);
    QCOMPARE(keychain.Read(QStringLiteral("01:news.example.net")).Status, VaultStatus::Locked);
    AccountPasswords passwords(keychain, [this](const QString &text) { Notices << text; });
    passwords.Save(Store(), QStringLiteral("03"), LogonAccount());
    QVERIFY(SettingsText().contains(Secret));
    QCOMPARE(ReadKeychainKey(Store(), QStringLiteral("03")), QString());
    QCOMPARE(Notices.size(), 1);
    QVERIFY2(Notices.first().contains(QStringLiteral("locked")), qPrintable(Notices.first()));

    QVERIFY(TestKeyring::Unlock());
    QCOMPARE(TestKeyring::Lookup(QStringLiteral("03:news.example.net")), std::nullopt);
}

QTEST_GUILESS_MAIN(TestSystemKeychain)
#include "tst_SystemKeychain.moc"
