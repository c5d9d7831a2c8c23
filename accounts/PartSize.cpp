#include "PartSize.h"

#include "Account.h"

qint64 PartSizeOf(const Account &account)
{
    return qMax<qint64>(1, account.SSize) * 1024;
}
