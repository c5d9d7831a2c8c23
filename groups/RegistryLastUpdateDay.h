#pragma once

#include "RegistryFileStore.h"
#include "UpdateDialogue.h"

// LUD, a DWORD in the account's registry key, holds the day of the last
// update check. An account that has no key yet records nothing.
class RegistryLastUpdateDay final : public LastUpdateDayRecord
{
public:
    explicit RegistryLastUpdateDay(RegistryFileStore store);

    qint64 Exchange(int accountNumber, qint64 day) override;

private:
    RegistryFileStore Store;
};
