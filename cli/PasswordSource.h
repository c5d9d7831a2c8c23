#pragma once

#include <optional>

#include <QString>

// Where the password of a run comes from: the file named by --password-file,
// else the environment variable QUILLET_PASSWORD, else the stored account.
// Never the command line, where every user of the machine could read it.
struct PasswordChoice
{
    std::optional<QString> Password; // nothing: keep the account's own
    QString Error;                   // the file could not be read
};

PasswordChoice ChoosePassword(const QString &passwordFile,
                              const std::optional<QString> &environmentValue);

// The first line of a password file, without its line break.
QString PasswordFromFileContents(const QByteArray &contents);
