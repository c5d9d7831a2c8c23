#pragma once

#include <QAbstractSocket>

// The Windows socket error number that the program's failure texts quote
// ("Socket error #10061") for a Qt socket error.
int WindowsSocketErrorNumber(QAbstractSocket::SocketError error);
