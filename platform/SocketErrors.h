#pragma once

#include <QAbstractSocket>

// The Windows socket error number that the program's failure texts quote
// ("Socket error #10061") for a Qt socket error.
int WindowsSocketErrorNumber(QAbstractSocket::SocketError error);

// What a number of WindowsSocketErrorNumber means, for a reader who does not
// know the numbers ("connection refused"); empty for a number it never gives.
QString SocketErrorMeaning(int windowsNumber);
