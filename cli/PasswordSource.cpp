#include "PasswordSource.h"

#include <QFile>

PasswordChoice ChoosePassword(const QString &passwordFile,
                              const std::optional<QString> &environmentValue)
{
    PasswordChoice choice;
    if (!passwordFile.isEmpty()) {
        QFile file(passwordFile);
        if (!file.open(QIODevice::ReadOnly)) {
            choice.Error = QStringLiteral("cannot read the password file ") + passwordFile +
                           QStringLiteral(": ") + file.errorString();
            return choice;
        }
        choice.Password = PasswordFromFileContents(file.readAll());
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
