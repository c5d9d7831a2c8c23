#pragma once

#include <QByteArray>
#include <QString>

// What a user can do about a logon the server did not take, in plain words,
// from the three-digit code of the server's reply and whether the account
// has "Server requires log on" ticked. Empty when the code says nothing a
// user can act on. The windows show it under the program's own failure text.
QString LogonAdvice(const QByteArray &replyCode, bool logonTicked);
