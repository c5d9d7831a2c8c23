#pragma once

#include <QByteArray>
#include <QString>

class QDateTime;
class QLocale;

// Removes one trailing line break: a server reply quoted at the end of a
// failure text brings its own CR LF, which the log line must not repeat.
// Line breaks inside the message stay.
QString StripTrailingLineBreak(QString message);

// "12/13/26 10:23:45 PM UTC Timeout posting.\r\n": the local date and time as
// the locale writes them (short date, long time), a space, the message, CR LF.
QByteArray ErrorLogLine(const QLocale &locale, const QDateTime &when, const QString &message);

// The file "errors.log" in the data folder, shared with the window: only
// appended to, opened and closed for every entry.
class ErrorLog final
{
public:
    ErrorLog(const QString &dataFolder, bool enabled);
    void Append(const QString &message) const;
    QString FilePath() const { return Path; }
    bool Enabled() const { return IsEnabled; }

private:
    QString Path;
    bool IsEnabled;
};
