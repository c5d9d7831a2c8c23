#pragma once

#include "PasswordVault.h"

namespace QKeychain {
class Job;
}

// The system keychain through QtKeychain: the Secret Service (GNOME Keyring,
// KWallet) on Linux, the Credential Manager on Windows, the Keychain on macOS.
// Entries are stored under the given service name; nothing is ever kept in a
// plain file in its place (QtKeychain's insecure fallback stays off).
class SystemKeychain final : public PasswordVault
{
public:
    // mayPrompt: the keychain may ask the user to unlock it (a window, or a
    // terminal on hand). Without it, a locked keychain is reported as Locked
    // before anything could ask, and a keychain that does not answer within a
    // few seconds as Unavailable: nothing waits for a prompt nobody sees.
    SystemKeychain(QString service, bool mayPrompt);

    VaultResult Read(const QString &key) override;
    VaultResult Write(const QString &key, const QString &password) override;
    VaultResult Remove(const QString &key) override;

private:
    struct Lock
    {
        bool Reachable = true; // a keychain answers
        bool Locked = false;   // using it would prompt
        QString Reason;
    };
    Lock LockState() const;
    // Locked or Unavailable when the keychain would have to prompt, or cannot
    // be reached; Done when it can be used without asking.
    VaultResult CheckUnlocked() const;
    VaultResult Run(QKeychain::Job *job, QString *password) const;

    QString Service;
    bool MayPrompt;
};
