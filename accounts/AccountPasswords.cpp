#include "AccountPasswords.h"

#include <utility>

#include "AccountStore.h"
#include "PasswordVault.h"
#include "RegistryFileStore.h"

AccountPasswords::AccountPasswords(PasswordVault &vault, Notice notice)
    : Vault(vault), Tell(std::move(notice))
{}

PasswordState AccountPasswords::Load(const RegistryFileStore &store, const QString &keyName,
                                     Account &account)
{
    LoadAccount(store, keyName, account);
    const QString entry = ReadKeychainKey(store, keyName);
    if (entry.isEmpty())
        return PasswordState::Known;
    // The file holds no password for this account: never show one left in
    // the record from elsewhere.
    account.Password.clear();
    if (!Usable)
        return PasswordState::Unread;
    const VaultResult read = Vault.Read(entry);
    switch (read.Status) {
    case VaultStatus::Done:
        account.Password = read.Password;
        return PasswordState::Known;
    case VaultStatus::NotFound:
        Say(QStringLiteral("The password of account %1 is no longer in the system keychain.")
                .arg(keyName));
        return PasswordState::Known;
    case VaultStatus::Unavailable:
    case VaultStatus::Locked:
    case VaultStatus::Refused:
        Usable = false;
        Say(QStringLiteral("The system keychain cannot be read (%1); the password of account %2 "
                           "stays there, and passwords saved in this run stay in %3.")
                .arg(read.Reason, keyName, SettingsPlace(store)));
        return PasswordState::Unread;
    }
    return PasswordState::Unread;
}

void AccountPasswords::Save(const RegistryFileStore &store, const QString &keyName,
                            const Account &account, PasswordState state)
{
    if (keyName.isEmpty())
        return;
    const QString oldEntry = ReadKeychainKey(store, keyName);
    if (state == PasswordState::Unread && account.Password.isEmpty()) {
        SaveAccount(store, keyName, account, PasswordValue::Unchanged);
        return;
    }
    const auto removeOld = [this, &oldEntry](const QString &kept) {
        if (!oldEntry.isEmpty() && oldEntry != kept && Usable)
            Vault.Remove(oldEntry); // a leftover entry harms nothing; no need to say so
    };
    // No secret to keep: nothing goes to the keychain, and an entry it held
    // before is cleared.
    if (account.Password.isEmpty() || !Usable) {
        if (SaveAccount(store, keyName, account, PasswordValue::InFile))
            removeOld(QString());
        return;
    }
    const QString entry = KeychainEntryKey(keyName, account.Server);
    // The dialog saves at every switch and close: an entry that already
    // holds the password is not written again.
    VaultResult check = Vault.Read(entry);
    if (check.Status != VaultStatus::Done || check.Password != account.Password) {
        const VaultResult written = Vault.Write(entry, account.Password);
        if (written.Status != VaultStatus::Done) {
            GiveUp(written.Reason, store);
            SaveAccount(store, keyName, account, PasswordValue::InFile);
            return;
        }
        // Only what the keychain gives back counts as kept there.
        check = Vault.Read(entry);
        if (check.Status != VaultStatus::Done || check.Password != account.Password) {
            GiveUp(check.Status == VaultStatus::Done
                       ? QStringLiteral("it gave back another password than the one written")
                       : check.Reason,
                   store);
            SaveAccount(store, keyName, account, PasswordValue::InFile);
            return;
        }
    }
    if (SaveAccount(store, keyName, account, PasswordValue::InKeychain, entry))
        removeOld(entry);
}

void AccountPasswords::Forget(const RegistryFileStore &store, const QString &keyName)
{
    const QString entry = ReadKeychainKey(store, keyName);
    if (entry.isEmpty() || !Usable)
        return;
    const VaultResult removed = Vault.Remove(entry);
    if (removed.Status != VaultStatus::Done)
        GiveUp(removed.Reason, store);
}

void AccountPasswords::Say(const QString &text)
{
    if (Said.contains(text))
        return;
    Said.insert(text);
    if (Tell)
        Tell(text);
}

void AccountPasswords::GiveUp(const QString &reason, const RegistryFileStore &store)
{
    Usable = false;
    Say(QStringLiteral("The system keychain is not available (%1); account passwords stay in %2.")
            .arg(reason, SettingsPlace(store)));
}

QString KeychainServiceName()
{
    return QStringLiteral("Quillet");
}

QString KeychainEntryKey(const QString &keyName, const QString &server)
{
    return keyName + u':' + server;
}

QString SettingsPlace(const RegistryFileStore &store)
{
#ifdef Q_OS_WIN
    Q_UNUSED(store)
    return QStringLiteral("the registry");
#else
    return QStringLiteral("the settings file ") + store.FilePath();
#endif
}
