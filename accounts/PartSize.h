#pragma once

#include <QtGlobal>

struct Account;

// Bytes of a full part of the account's split size (SSize kilobytes of 1,024
// bytes). The account dialog keeps SSize at 1 or more; a smaller value from
// anywhere else must not divide by zero.
qint64 PartSizeOf(const Account &account);
