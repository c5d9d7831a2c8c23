#pragma once

#include <optional>

#include <QString>

class RegistryFileStore;
class UserFolders;

// The values "Get Default" puts into the account dialog's fields, taken from
// the system mail client's default news account. The members stand in the
// order in which the dialog sets its fields; a member without a value was
// not reached (the import stopped at a registry value of the wrong type) and
// leaves its field as it is. Password is always empty, Split on, SSize 500.
struct ImportedAccount
{
    std::optional<QString> Server;
    std::optional<QString> Name;
    std::optional<QString> Email;
    std::optional<int> Port;
    std::optional<bool> Split;
    std::optional<int> SSize;
    std::optional<QString> Organization;
    std::optional<QString> Reply;
    std::optional<QString> Username;
    std::optional<bool> Logon;
    std::optional<QString> Password;
    std::optional<int> TimeoutCode; // the slider's position, 1..10

    bool operator==(const ImportedAccount &) const = default;
};

// 30 -> 1, 60 -> 2 ... 300 -> 10; any other number of seconds -> 2.
int SecondsToTimeoutCode(int seconds);

// The name of the default news account of the Internet Account Manager
// (Windows before Vista), "" when there is none.
QString ReadIamDefaultNewsAccount(const RegistryFileStore &store);

// Reads the Internet Account Manager account of that name into values.
// false when the account's key cannot be opened: values stay as they were.
// A value of the wrong type throws RegistryDataError, with values holding
// what was read before it.
bool ReadIamAccount(const RegistryFileStore &store, const QString &accountName,
                    ImportedAccount &values);

// The account UserFolders::FindDefaultNewsAccount found last.
ImportedAccount WindowsMailAccount(const UserFolders &found);

// "Get Default" once the user agreed: the Internet Account Manager account
// before Vista, the Windows Mail account from Vista on. false when there is
// none; values are then unchanged.
bool ReadDefaultAccount(const RegistryFileStore &store, bool isVistaOrLater, UserFolders &finder,
                        ImportedAccount &values);
