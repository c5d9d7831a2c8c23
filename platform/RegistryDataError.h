#pragma once

#include <stdexcept>

#include <QString>

// Raised when a registry value is read as another type than it is stored
// with ("Port" stored as text, read as an integer). It is the one exception
// of the program: it travels up to the application's last-resort handler,
// which shows its text.
class RegistryDataError final : public std::runtime_error
{
public:
    explicit RegistryDataError(const QString &valueName);

    QString ValueName() const { return Name; }
    QString Text() const;

private:
    QString Name;
};
