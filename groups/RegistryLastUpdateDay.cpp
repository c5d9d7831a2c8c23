#include "RegistryLastUpdateDay.h"

#include "AccountStore.h"
#include "RegistryDataError.h"
#include "RegistryKey.h"

namespace {

const QString LastUpdateDayValue = QStringLiteral("LUD");

} // namespace

RegistryLastUpdateDay::RegistryLastUpdateDay(RegistryFileStore store) : Store(std::move(store)) {}

qint64 RegistryLastUpdateDay::Exchange(int accountNumber, qint64 day)
{
    RegistryKey key(Store);
    if (!key.OpenKey(AccountKeyPath(accountNumber), false))
        return 0;
    qint64 last = 0;
    try {
        if (key.ValueExists(LastUpdateDayValue))
            last = key.ReadInteger(LastUpdateDayValue);
    } catch (const RegistryDataError &) {
        // A LUD of another type tells no day; today's replaces it, so the
        // update is not kept from running by a damaged value.
    }
    key.WriteInteger(LastUpdateDayValue, int(day));
    key.CloseKey();
    return last;
}
