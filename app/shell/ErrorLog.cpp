#include "ErrorLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

QString StripTrailingLineBreak(QString message)
{
    const qsizetype crlf = message.indexOf(QStringLiteral("\r\n"));
    if (crlf >= 0 && crlf == message.size() - 2)
        message.chop(2);
    const qsizetype lf = message.indexOf(QLatin1Char('\n'));
    if (lf >= 0 && lf == message.size() - 1)
        message.chop(1);
    return message;
}

QByteArray ErrorLogLine(const QLocale &locale, const QDateTime &when, const QString &message)
{
    const QString text = locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(when.time(), QLocale::LongFormat) + QLatin1Char(' ') +
                         StripTrailingLineBreak(message);
    return text.toLocal8Bit() + QByteArrayLiteral("\r\n");
}

ErrorLog::ErrorLog(const QString &dataFolder, bool enabled)
    : Path(QDir(dataFolder.isEmpty() ? QStringLiteral(".") : dataFolder)
               .filePath(QStringLiteral("errors.log"))),
      IsEnabled(enabled)
{}

void ErrorLog::Append(const QString &message) const
{
    if (!IsEnabled || message.isEmpty())
        return;
    QFile file(Path);
    // A log that cannot be opened loses the entry: the failure itself has
    // already been shown on the error output.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(ErrorLogLine(QLocale::system(), QDateTime::currentDateTime(), message));
}
