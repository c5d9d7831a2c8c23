#include "StoredSettings.h"

#include "AccountStore.h"
#include "UserFolders.h"
#include "RegistryDataError.h"
#include "RegistryFileStore.h"
#include "RegistryKey.h"

namespace {
const char LogErrorsValue[] = "LogErrors";
} // namespace

StoredSettings ReadStoredSettings(const RegistryFileStore &store, std::optional<int> accountNumber)
{
    StoredSettings settings;
    try {
        settings.AccountNumber =
            accountNumber.value_or(DefaultAccountNumber(ReadDefaultAccountName(store)));
        LoadAccount(store, AccountKeyName(settings.AccountNumber), settings.CurrentAccount);
        RegistryKey key(store);
        if (key.OpenKeyReadOnly(ProgramKeyPath()) && key.ValueExists(QLatin1String(LogErrorsValue)))
            settings.LogErrors = key.ReadBool(QLatin1String(LogErrorsValue));
    } catch (const RegistryDataError &error) {
        settings.Error = error.Text();
    }
    settings.DataFolder = UserFolders().DataFolder();
#ifndef Q_OS_WIN
    const std::optional<RegistryFile> file = store.Read();
    if (!file)
        settings.FileDamage =
            QStringLiteral("the settings file %1 cannot be read").arg(store.FilePath());
    else if (file->IsDamaged())
        settings.FileDamage =
            QStringLiteral("the settings file %1 is damaged (%2)")
                .arg(store.FilePath(), file->Problems.mid(0, 3).join(QStringLiteral("; ")));
#endif
    return settings;
}
