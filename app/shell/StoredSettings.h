#pragma once

#include <optional>

#include <QString>

#include "Account.h"

class RegistryFileStore;

// What quillet-post reads from the window's settings. It never writes them:
// the command line's overrides hold for one run only.
struct StoredSettings
{
    int AccountNumber = 1;
    Account CurrentAccount;
    bool LogErrors = true;
    QString DataFolder; // ends with a separator; "" means the current folder
    QString Error;      // a stored value of the wrong type
    // Empty, or why the settings file could not be read whole: a damaged file
    // explains an account that seems to lack its name, e-mail or server.
    QString FileDamage;
};

// Account number (or the current one, DefAcc, when none is given), the error
// log switch "LogErrors" (missing means on) and the data folder.
StoredSettings ReadStoredSettings(const RegistryFileStore &store, std::optional<int> accountNumber);
