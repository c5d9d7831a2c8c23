#pragma once

#include <optional>

#include <QHash>
#include <QString>

#include "PasswordVault.h"

// A keychain in memory whose every operation can be made to fail, for the
// account store's and the dialog's tests.
class FakePasswordVault final : public PasswordVault
{
public:
    QHash<QString, QString> Entries;
    std::optional<VaultStatus> ReadFails;
    std::optional<VaultStatus> WriteFails;
    std::optional<VaultStatus> RemoveFails;
    bool GivesBackOther = false; // a read returns another password than stored
    int Writes = 0;

    VaultResult Read(const QString &key) override
    {
        if (ReadFails)
            return {*ReadFails, QString(), QStringLiteral("read refused")};
        if (!Entries.contains(key))
            return {VaultStatus::NotFound, QString(), QStringLiteral("no such entry")};
        return {VaultStatus::Done, GivesBackOther ? QStringLiteral("other") : Entries.value(key),
                QString()};
    }
    VaultResult Write(const QString &key, const QString &password) override
    {
        ++Writes;
        if (WriteFails)
            return {*WriteFails, QString(), QStringLiteral("write refused")};
        Entries.insert(key, password);
        return {};
    }
    VaultResult Remove(const QString &key) override
    {
        if (RemoveFails)
            return {*RemoveFails, QString(), QStringLiteral("remove refused")};
        Entries.remove(key);
        return {};
    }
};
