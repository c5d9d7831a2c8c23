#pragma once

#include "Account.h"

#include <QString>

class RegistryFileStore;

// The ten news accounts in HKEY_CURRENT_USER:
//   SOFTWARE\Varnox Quillet\Accounts         DefAcc = "05"
//   SOFTWARE\Varnox Quillet\Accounts\01..10  Name, Email, ... SSize (and LUD,
//                                           which belongs to the newsgroup update)
// Every operation works on the store it is given (the user's own in the
// program, a test's own in tests), reads from one parse of it and writes in
// one transaction. Missing keys and values give the defaults and failed
// writes are skipped, without a word; only a value stored with the wrong type
// raises RegistryDataError.

inline constexpr int AccountCount = 10;

// The ranges a loaded account is brought into.
inline constexpr int MinPort = 0;
inline constexpr int MaxPort = 65535;
inline constexpr int MinTimeoutCode = 1;
inline constexpr int MaxTimeoutCode = 10;
inline constexpr int SecondsPerTimeoutCode = 30;
inline constexpr int MinSSize = 1;
inline constexpr int MaxSSize = 65536;
inline constexpr int MinConnections = 1;
inline constexpr int MaxConnections = 50;

// "SOFTWARE\Varnox Quillet", the key of all the program's settings
QString ProgramKeyPath();
// "SOFTWARE\Varnox Quillet\Accounts"
QString AccountsKeyPath();
// 7 -> "07", 10 -> "10"
QString AccountKeyName(int number);
// 7 -> "SOFTWARE\Varnox Quillet\Accounts\07"
QString AccountKeyPath(int number);

// Reads the values that exist into account; texts that are missing keep what
// account held, numbers and switches that are missing get their defaults, and
// Port, Timeout SSize and Connections are brought into range. An empty key name or a
// missing key leaves account unchanged. Throws RegistryDataError at the
// first value of the wrong type, with the values before it already read.
void LoadAccount(const RegistryFileStore &store, const QString &keyName, Account &account);
// Where a save puts the password. A key whose "Keychain" value names a
// keychain entry keeps its password there and holds no "Password" value; a
// key without that value keeps the password in "Password", as it always did.
enum class PasswordValue {
    InFile,     // "Password" written, "Keychain" removed
    InKeychain, // "Password" removed, "Keychain" names the entry
    Unchanged,  // neither touched: the password could not be read this run
};

// Writes all fifteen values, creating the key when missing: one locked read
// and one write of the file. With PasswordValue::InKeychain, keychainKey is
// the entry that holds the password (already written there). false when the
// file could not be written.
bool SaveAccount(const RegistryFileStore &store, const QString &keyName, const Account &account,
                 PasswordValue password = PasswordValue::InFile,
                 const QString &keychainKey = QString());
// The keychain entry that holds the account's password, "" when the password
// lives in the settings file (or the account was never saved).
QString ReadKeychainKey(const RegistryFileStore &store, const QString &keyName);

QString ReadDefaultAccountName(const RegistryFileStore &store);
void WriteDefaultAccountName(const RegistryFileStore &store, const QString &keyName);
// The number that DefAcc names: "05" -> 5; a text that is not a decimal
// number gives 1, a number outside 1..10 the nearest of them.
int DefaultAccountNumber(const QString &keyName);

// A time-out code 1..10 stands for 30 seconds each.
int TimeoutSeconds(int code);
// 3 -> "1 minute 30 seconds"
QString TimeoutText(int code);
