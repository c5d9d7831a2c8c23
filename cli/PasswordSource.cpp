#include "PasswordSource.h"

#include <QFile>

#include "PasswordVault.h"
#include "RegularFile.h"

namespace {
// No password is anywhere near this long; /dev/zero or a wrong file is.
constexpr qint64 PasswordLineLimit = 1024;
} // namespace

PasswordChoice ChoosePassword(const QString &passwordFile,
                              const std::optional<QString> &environmentValue)
{
    PasswordChoice choice;
    if (!passwordFile.isEmpty()) {
        QFile file;
        if (!OpenWithoutBlocking(file, passwordFile)) {
            choice.Error = QStringLiteral("cannot read the password file ") + passwordFile +
                           QStringLiteral(": ") + file.errorString();
            return choice;
        }
        // Only the first line counts, so nothing past it is read.
        const QByteArray line = file.readLine(PasswordLineLimit + 2);
        if (line.size() > PasswordLineLimit && !line.endsWith('\n')) {
            choice.Error = QStringLiteral("the first line of the password file %1 is longer "
                                          "than %2 bytes")
                               .arg(passwordFile)
                               .arg(PasswordLineLimit);
            return choice;
        }
        choice.Password = PasswordFromFileContents(line);
        return choice;
    }
    choice.Password = environmentValue;
    return choice;
}

QString PasswordFromFileContents(const QByteArray &contents)
{
    const qsizetype end = contents.indexOf('\n');
    QByteArray line = end < 0 ? contents : contents.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLocal8Bit(line);
}

PasswordChoice PasswordFromKeychain(PasswordVault &vault, const QString &entry,
                                    const QString &keyName)
{
    const QString otherWays =
        QStringLiteral("give it with --password-file FILE or QUILLET_PASSWORD instead.");
    PasswordChoice choice;
    const VaultResult read = vault.Read(entry);
    switch (read.Status) {
    case VaultStatus::Done:
        choice.Password = read.Password;
        break;
    case VaultStatus::NotFound:
        choice.Error = QStringLiteral("The password of account %1 is not in the system keychain; ")
                           .arg(keyName) +
                       otherWays;
        break;
    case VaultStatus::Locked:
        choice.Error = QStringLiteral("The password of account %1 is in the system keychain, which "
                                      "would have to be unlocked (%2), and without a terminal "
                                      "quillet-post does not ask; ")
                           .arg(keyName, read.Reason) +
                       otherWays;
        break;
    case VaultStatus::Unavailable:
    case VaultStatus::Refused:
        choice.Error = QStringLiteral("The password of account %1 is in the system keychain, "
                                      "which cannot be read (%2); ")
                           .arg(keyName, read.Reason) +
                       otherWays;
        break;
    }
    return choice;
}

QString KeychainFallbackNote(PasswordVault &vault, const QString &entry, const QString &keyName,
                             const QString &settingsPlace)
{
    const VaultResult probe = vault.Read(entry);
    if (probe.Status == VaultStatus::Done || probe.Status == VaultStatus::NotFound)
        return QString();
    return QStringLiteral("The system keychain is not available (%1); the password of account %2 "
                          "stays in %3.")
        .arg(probe.Reason, keyName, settingsPlace);
}
