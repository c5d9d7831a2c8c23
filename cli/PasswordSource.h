#pragma once

#include <optional>

#include <QString>

class PasswordVault;

// Where the password of a run comes from: the file named by --password-file,
// else the environment variable QUILLET_PASSWORD, else the stored account.
// Never the command line, where every user of the machine could read it.
struct PasswordChoice
{
    std::optional<QString> Password; // nothing: keep the account's own
    QString Error;                   // the file could not be read
};

PasswordChoice ChoosePassword(const QString &passwordFile,
                              const std::optional<QString> &environmentValue);

// The first line of a password file, without its line break.
QString PasswordFromFileContents(const QByteArray &contents);

// The password of an account whose settings say it lives in the keychain
// under entry (keyName "01" for the texts). A keychain that cannot give it
// is an error that names the two other ways.
PasswordChoice PasswordFromKeychain(PasswordVault &vault, const QString &entry,
                                    const QString &keyName);

// Said when the password comes from the settings file and no keychain could
// take it: the notice, or "" when the keychain works (the password moves
// there at the account's next save in Quillet).
QString KeychainFallbackNote(PasswordVault &vault, const QString &entry, const QString &keyName,
                             const QString &settingsPlace);
