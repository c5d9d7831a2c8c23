#include "LogonAdvice.h"

QString LogonAdvice(const QByteArray &replyCode, bool logonTicked)
{
    // 481: user name or password wrong; 482: the logon was out of order or
    // refused as a whole (RFC 4643). Both are the account's to fix.
    if (replyCode == "481" || replyCode == "482")
        return QStringLiteral("The server refused the user name or password: check them under "
                              "Options > Accounts.");
    if (replyCode == "480")
        return logonTicked
                   ? QStringLiteral("The server still asks for a logon: check the user name and "
                                    "password under Options > Accounts.")
                   : QStringLiteral("The server asks for a logon: tick \"Server requires log on\" "
                                    "under Options > Accounts and enter the user name and "
                                    "password.");
    // The probe was answered as a server answers anyone (a group found or
    // not found) where a logon was expected: the server never asked for one.
    if (logonTicked && (replyCode.startsWith('2') || replyCode == "411"))
        return QStringLiteral("The server did not ask for a logon: this account may not need one "
                              "(untick \"Server requires log on\" under Options > Accounts).");
    return {};
}
