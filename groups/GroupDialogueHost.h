#pragma once

#include "Account.h"

#include <QString>

// What the two newsgroup dialogues need from the program around them. Each
// call answers for the moment it is made: the current account as the account
// dialog's fields hold it, the server time-out as it stands.
class GroupDialogueHost
{
public:
    virtual ~GroupDialogueHost() = default;
    virtual Account CurrentAccount() const = 0;
    virtual int CurrentAccountNumber() const = 0;
    virtual int ServerTimeoutSeconds() const = 0;
    // The program's data folder, ending with a separator.
    virtual QString DataFolder() const = 0;
    virtual void LogError(const QString &text) = 0;
};
