#include "AccountStore.h"

#include <algorithm>

#include "RegistryKey.h"

namespace {

const QString DefAccValue = QStringLiteral("DefAcc");
const QString PasswordValueName = QStringLiteral("Password");
const QString KeychainValueName = QStringLiteral("Keychain");

} // namespace

QString ProgramKeyPath()
{
    return QStringLiteral("SOFTWARE\\Varnox Quillet");
}

QString AccountsKeyPath()
{
    return ProgramKeyPath() + QStringLiteral("\\Accounts");
}

QString AccountKeyName(int number)
{
    return number < 10 ? QStringLiteral("0%1").arg(number) : QString::number(number);
}

QString AccountKeyPath(int number)
{
    return AccountsKeyPath() + u'\\' + AccountKeyName(number);
}

void LoadAccount(const RegistryFileStore &store, const QString &keyName, Account &account)
{
    if (keyName.isEmpty())
        return;
    RegistryKey key(store);
    if (!key.OpenKeyReadOnly(AccountsKeyPath() + u'\\' + keyName))
        return;
    const Account defaults;
    const auto readText = [&key](const QString &name, QString &field) {
        if (key.ValueExists(name))
            field = key.ReadString(name);
    };
    const auto readNumber = [&key](const QString &name, int &field, int fallback, int low,
                                   int high) {
        field = key.ValueExists(name) ? std::clamp(key.ReadInteger(name), low, high) : fallback;
    };
    const auto readSwitch = [&key](const QString &name, bool &field, bool fallback) {
        field = key.ValueExists(name) ? key.ReadBool(name) : fallback;
    };
    readText(QStringLiteral("Name"), account.Name);
    readText(QStringLiteral("Email"), account.Email);
    readText(QStringLiteral("Server"), account.Server);
    readNumber(QStringLiteral("Port"), account.Port, defaults.Port, MinPort, MaxPort);
    readSwitch(QStringLiteral("Logon"), account.Logon, defaults.Logon);
    readText(QStringLiteral("Username"), account.Username);
    readText(PasswordValueName, account.Password);
    readText(QStringLiteral("Organization"), account.Organization);
    readText(QStringLiteral("Reply"), account.Reply);
    readNumber(QStringLiteral("Timeout"), account.Timeout, defaults.Timeout, MinTimeoutCode,
               MaxTimeoutCode);
    readSwitch(QStringLiteral("Split"), account.Split, defaults.Split);
    readNumber(QStringLiteral("SSize"), account.SSize, defaults.SSize, MinSSize, MaxSSize);
    readSwitch(QStringLiteral("TLS"), account.TLS, defaults.TLS);
    // Unlike the older texts, a missing fingerprint is no fingerprint: one left
    // from another account would refuse this account's server.
    account.TLSFingerprint = key.ValueExists(QStringLiteral("TLSFingerprint"))
                                 ? key.ReadString(QStringLiteral("TLSFingerprint"))
                                 : QString();
    readNumber(QStringLiteral("Connections"), account.Connections, defaults.Connections,
               MinConnections, MaxConnections);
}

bool SaveAccount(const RegistryFileStore &store, const QString &keyName, const Account &account,
                 PasswordValue password, const QString &keychainKey)
{
    if (keyName.isEmpty())
        return false;
    RegistryKey key(store);
    key.BeginChanges();
    if (!key.OpenKey(AccountsKeyPath() + u'\\' + keyName, true))
        return false; // the values stay unsaved, silently, like every settings write
    key.WriteString(QStringLiteral("Name"), account.Name);
    key.WriteString(QStringLiteral("Email"), account.Email);
    key.WriteString(QStringLiteral("Server"), account.Server);
    key.WriteInteger(QStringLiteral("Port"), account.Port);
    key.WriteBool(QStringLiteral("Logon"), account.Logon);
    key.WriteString(QStringLiteral("Username"), account.Username);
    switch (password) {
    case PasswordValue::InFile:
        key.WriteString(PasswordValueName, account.Password);
        key.DeleteValue(KeychainValueName);
        break;
    case PasswordValue::InKeychain:
        key.DeleteValue(PasswordValueName);
        key.WriteString(KeychainValueName, keychainKey);
        break;
    case PasswordValue::Unchanged:
        break;
    }
    key.WriteString(QStringLiteral("Organization"), account.Organization);
    key.WriteString(QStringLiteral("Reply"), account.Reply);
    key.WriteInteger(QStringLiteral("Timeout"), account.Timeout);
    key.WriteBool(QStringLiteral("Split"), account.Split);
    key.WriteInteger(QStringLiteral("SSize"), account.SSize);
    key.WriteBool(QStringLiteral("TLS"), account.TLS);
    key.WriteString(QStringLiteral("TLSFingerprint"), account.TLSFingerprint);
    key.WriteInteger(QStringLiteral("Connections"), account.Connections);
    return key.CommitChanges();
}

QString ReadKeychainKey(const RegistryFileStore &store, const QString &keyName)
{
    RegistryKey key(store);
    if (keyName.isEmpty() || !key.OpenKeyReadOnly(AccountsKeyPath() + u'\\' + keyName) ||
        !key.ValueExists(KeychainValueName))
        return QString();
    return key.ReadString(KeychainValueName);
}

QString ReadDefaultAccountName(const RegistryFileStore &store)
{
    RegistryKey key(store);
    if (!key.OpenKeyReadOnly(AccountsKeyPath()) || !key.ValueExists(DefAccValue))
        return QString();
    return key.ReadString(DefAccValue);
}

void WriteDefaultAccountName(const RegistryFileStore &store, const QString &keyName)
{
    if (keyName.isEmpty())
        return;
    RegistryKey key(store);
    if (key.OpenKey(AccountsKeyPath(), true))
        key.WriteString(DefAccValue, keyName);
}

int DefaultAccountNumber(const QString &keyName)
{
    bool ok = false;
    const int number = keyName.toInt(&ok, 10);
    return ok ? std::clamp(number, 1, AccountCount) : 1;
}

int TimeoutSeconds(int code)
{
    return SecondsPerTimeoutCode * code;
}

QString TimeoutText(int code)
{
    static const char *const texts[MaxTimeoutCode] = {
        "30 seconds",           "1 minute",  "1 minute 30 seconds",  "2 minutes",
        "2 minutes 30 seconds", "3 minutes", "3 minutes 30 seconds", "4 minutes",
        "4 minutes 30 seconds", "5 minutes"};
    return QString::fromLatin1(texts[std::clamp(code, MinTimeoutCode, MaxTimeoutCode) - 1]);
}
