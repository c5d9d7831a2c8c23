#pragma once

#include <QString>

// How a keychain operation ended.
enum class VaultStatus {
    Done,        // written, read or removed
    NotFound,    // the keychain answered, and holds no entry under that key
    Unavailable, // no keychain answers: no session bus, no service, a headless server
    Locked,      // it would have to ask the user to unlock it, and this run may not ask
    Refused,     // it answered no: the user cancelled, access was denied
};

struct VaultResult
{
    VaultStatus Status = VaultStatus::Done;
    QString Password; // what a read found
    QString Reason;   // the keychain's own words when it failed; never the secret
};

// The system's store of secrets (Secret Service, Credential Manager,
// Keychain), reduced to what the account store needs, so that tests can put
// a fake in its place. Entries are named by a key; every call finishes before
// it returns.
class PasswordVault
{
public:
    virtual ~PasswordVault() = default;
    virtual VaultResult Read(const QString &key) = 0;
    virtual VaultResult Write(const QString &key, const QString &password) = 0;
    // Removing an entry that is not there is Done as well.
    virtual VaultResult Remove(const QString &key) = 0;
};
