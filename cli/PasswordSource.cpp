#include "PasswordSource.h"

#include <QFile>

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
