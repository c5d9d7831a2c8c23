#include "DefaultAccountImport.h"

#include "UserFolders.h"
#include "RegistryKey.h"

namespace {

const QString IamKeyPath = QStringLiteral("SOFTWARE\\Microsoft\\Internet Account Manager");
constexpr int SecondsPerTimeoutStep = 30;
constexpr int MaxTimeoutCode = 10;
constexpr int FallbackTimeoutCode = 2;
constexpr int DefaultPort = 119;
constexpr int ImportedSplitSize = 500;

// Windows Mail's texts are narrowed UTF-16: one byte per character from
// U+0001 to U+00FF, which is Latin-1.
QString WideText(const QByteArray &narrowed)
{
    return QString::fromLatin1(narrowed);
}

} // namespace

int SecondsToTimeoutCode(int seconds)
{
    if (seconds < SecondsPerTimeoutStep || seconds > SecondsPerTimeoutStep * MaxTimeoutCode ||
        seconds % SecondsPerTimeoutStep != 0)
        return FallbackTimeoutCode;
    return seconds / SecondsPerTimeoutStep;
}

QString ReadIamDefaultNewsAccount(const RegistryFileStore &store)
{
    const QString valueName = QStringLiteral("Default News Account");
    RegistryKey key(store);
    if (!key.OpenKeyReadOnly(IamKeyPath) || !key.ValueExists(valueName))
        return QString();
    return key.ReadString(valueName);
}

bool ReadIamAccount(const RegistryFileStore &store, const QString &accountName,
                    ImportedAccount &values)
{
    RegistryKey key(store);
    if (!key.OpenKeyReadOnly(IamKeyPath + QStringLiteral("\\Accounts\\") + accountName))
        return false;
    const auto text = [&key](const char *name) {
        const QString valueName = QString::fromLatin1(name);
        return key.ValueExists(valueName) ? key.ReadString(valueName) : QString();
    };
    const auto number = [&key](const char *name, int absent) {
        const QString valueName = QString::fromLatin1(name);
        return key.ValueExists(valueName) ? key.ReadInteger(valueName) : absent;
    };
    values.Server = text("NNTP Server");
    values.Name = text("NNTP Display Name");
    values.Email = text("NNTP Email Address");
    values.Port = number("NNTP Port", DefaultPort);
    values.Split = true;
    values.SSize = ImportedSplitSize;
    values.Organization = text("NNTP Organization Name");
    values.Reply = text("NNTP Reply To Email Address");
    // An existing but empty user name still means the server wants a log on.
    const bool hasUserName = key.ValueExists(QStringLiteral("NNTP User Name"));
    values.Username = text("NNTP User Name");
    values.Logon = hasUserName;
    values.Password = QString();
    values.TimeoutCode = SecondsToTimeoutCode(number("NNTP Timeout", 0));
    return true;
}

ImportedAccount WindowsMailAccount(const UserFolders &found)
{
    ImportedAccount values;
    values.Server = WideText(found.NntpServer);
    values.Name = WideText(found.NntpDisplayName);
    values.Email = WideText(found.NntpEmailAddress);
    values.Port = found.NntpPort;
    values.Split = true;
    values.SSize = ImportedSplitSize;
    values.Organization = WideText(found.NntpOrganizationName);
    values.Reply = WideText(found.NntpReplyToEmailAddress);
    values.Username = WideText(found.NntpUserName);
    values.Logon = !found.NntpUserName.isEmpty();
    values.Password = QString();
    values.TimeoutCode = SecondsToTimeoutCode(found.NntpTimeout);
    return values;
}

bool ReadDefaultAccount(const RegistryFileStore &store, bool isVistaOrLater, UserFolders &finder,
                        ImportedAccount &values)
{
    if (!isVistaOrLater) {
        const QString name = ReadIamDefaultNewsAccount(store);
        return !name.isEmpty() && ReadIamAccount(store, name, values);
    }
    if (!finder.FindDefaultNewsAccount())
        return false;
    values = WindowsMailAccount(finder);
    return true;
}
