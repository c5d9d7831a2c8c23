#pragma once

#include <QAbstractSocket>
#include <QString>

// The Windows socket error number that the program's failure texts quote
// ("Socket error #10061") for a Qt socket error.
int WindowsSocketErrorNumber(QAbstractSocket::SocketError error);

// What a number of WindowsSocketErrorNumber means, for a reader who does not
// know the numbers ("connection refused"); empty for a number it never gives.
QString SocketErrorMeaning(int windowsNumber);

// What a failure with a number of WindowsSocketErrorNumber means for the
// user, in plain words, and what to check ("the server refused the
// connection; check the server name and port, and that the server is
// running"); empty for a number it never gives. The number alone says
// nothing to a reader who never used Windows sockets.
QString SocketErrorAdvice(int windowsNumber);

// text followed by the advice for the socket error it quotes ("Error loading
// list. Socket error #10061: the server refused ..."), or text as it is when
// it quotes none. The window and quillet-post show this; the error log keeps
// the program's text alone.
QString WithSocketErrorAdvice(const QString &text);
