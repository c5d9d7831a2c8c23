#pragma once

#include <functional>

#include <QSet>
#include <QString>

#include "Account.h"

class PasswordVault;
class RegistryFileStore;

// What a load learned about the account's password.
enum class PasswordState {
    Known,  // from the settings file or the keychain (possibly "")
    Unread, // the keychain holds it and could not be read this run
};

// Account passwords kept in the system keychain, with the settings file as
// the place of old and the fallback:
//   SOFTWARE\Varnox Quillet\Accounts\01   Keychain = "01:news.example.net"
// names the keychain entry and the key holds no "Password" value; without
// "Keychain" the password is in "Password", as before. A save moves a
// password into the keychain only once the keychain gave it back; any
// refusal leaves it in the file. After the first refusal or failure the
// keychain is left alone for the rest of the run: one notice, no prompt loop.
class AccountPasswords final
{
public:
    using Notice = std::function<void(const QString &)>;

    // notice receives each text once per run (the error log, the error output).
    AccountPasswords(PasswordVault &vault, Notice notice);

    // LoadAccount, then the password from the keychain when the key says it
    // is there.
    PasswordState Load(const RegistryFileStore &store, const QString &keyName, Account &account);
    // SaveAccount with the password in the keychain when it will take it.
    // With PasswordState::Unread and an empty password the stored password is
    // left where it is: the user never saw it, so it cannot have been cleared.
    void Save(const RegistryFileStore &store, const QString &keyName, const Account &account,
              PasswordState state = PasswordState::Known);
    // Deletes the account's keychain entry ("Clear Account"); the settings
    // file follows at the next save.
    void Forget(const RegistryFileStore &store, const QString &keyName);

    // false once the keychain failed in this run.
    bool KeychainUsable() const { return Usable; }

private:
    void Say(const QString &text);
    void GiveUp(const QString &reason, const RegistryFileStore &store);

    PasswordVault &Vault;
    Notice Tell;
    bool Usable = true;
    QSet<QString> Said;
};

// The keychain's service name and the key of an account's entry:
// "01:news.example.net".
QString KeychainServiceName();
QString KeychainEntryKey(const QString &keyName, const QString &server);
// Where passwords stay without a keychain: the settings file, or the registry.
QString SettingsPlace(const RegistryFileStore &store);
