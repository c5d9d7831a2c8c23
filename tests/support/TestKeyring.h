#pragma once

#include <optional>

#include <QString>

// The private GNOME Keyring that scripts/keyring-session.sh starts for the
// tests labelled keyring, seen from outside Quillet: secret-tool and the
// Secret Service's own D-Bus calls.
namespace TestKeyring {

// True inside scripts/keyring-session.sh; the tests refuse to run elsewhere,
// so they never touch the user's own keyring.
bool InSession();
// The secret stored for Quillet under key, as `secret-tool lookup` finds it.
std::optional<QString> Lookup(const QString &key);
bool Store(const QString &key, const QString &secret);
bool Lock();
// Restarts the daemon with the session's password, which unlocks it again.
bool Unlock();

} // namespace TestKeyring
