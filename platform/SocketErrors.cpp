#include "SocketErrors.h"

#include <QRegularExpression>

int WindowsSocketErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return 10061; // WSAECONNREFUSED
    case QAbstractSocket::RemoteHostClosedError:
        return 10054; // WSAECONNRESET
    case QAbstractSocket::HostNotFoundError:
        return 11001; // WSAHOST_NOT_FOUND
    case QAbstractSocket::SocketAccessError:
        return 10013; // WSAEACCES
    case QAbstractSocket::SocketResourceError:
        return 10055; // WSAENOBUFS
    case QAbstractSocket::SocketTimeoutError:
        return 10060; // WSAETIMEDOUT
    case QAbstractSocket::DatagramTooLargeError:
        return 10040; // WSAEMSGSIZE
    case QAbstractSocket::NetworkError:
        return 10050; // WSAENETDOWN
    case QAbstractSocket::AddressInUseError:
        return 10048; // WSAEADDRINUSE
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049; // WSAEADDRNOTAVAIL
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045; // WSAEOPNOTSUPP
    case QAbstractSocket::UnfinishedSocketOperationError:
        return 10036; // WSAEINPROGRESS
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
        return 10061;
    case QAbstractSocket::OperationError:
        return 10022; // WSAEINVAL
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
    case QAbstractSocket::TemporaryError:
        return 10035; // WSAEWOULDBLOCK
    case QAbstractSocket::UnknownSocketError:
        break;
    }
    return 10004; // WSAEINTR: nothing closer is known
}

QString SocketErrorMeaning(int windowsNumber)
{
    switch (windowsNumber) {
    case 10061:
        return QStringLiteral("connection refused");
    case 10054:
        return QStringLiteral("connection reset by the server");
    case 11001:
        return QStringLiteral("host not found");
    case 10013:
        return QStringLiteral("permission denied");
    case 10055:
        return QStringLiteral("out of buffer space");
    case 10060:
        return QStringLiteral("timed out");
    case 10040:
        return QStringLiteral("message too long");
    case 10050:
        return QStringLiteral("network is down");
    case 10048:
        return QStringLiteral("address already in use");
    case 10049:
        return QStringLiteral("address not available");
    case 10045:
        return QStringLiteral("operation not supported");
    case 10036:
        return QStringLiteral("operation in progress");
    case 10022:
        return QStringLiteral("invalid argument");
    case 10035:
        return QStringLiteral("temporary failure");
    case 10004:
        return QStringLiteral("unknown socket error");
    default:
        return {};
    }
}

QString SocketErrorAdvice(int windowsNumber)
{
    switch (windowsNumber) {
    case 10061:
        return QStringLiteral("the server refused the connection; check the server name and "
                              "port, and that the server is running");
    case 10054:
        return QStringLiteral("the server broke off the connection; check the port and the "
                              "TLS setting, or try again later");
    case 11001:
        return QStringLiteral("the server name was not found; check its spelling and the "
                              "network connection");
    case 10013:
        return QStringLiteral("the system did not allow the connection; check the firewall "
                              "or security software");
    case 10055:
        return QStringLiteral("the system ran out of network buffers; close other network "
                              "programs or use fewer connections");
    case 10060:
        return QStringLiteral("the server did not answer in time; check the server name, the "
                              "port and the network connection");
    case 10040:
        return QStringLiteral("a message was too long for the network; try again");
    case 10050:
        return QStringLiteral("the network is down; check the network connection");
    case 10048:
        return QStringLiteral("the local address is already in use; try again in a moment");
    case 10049:
        return QStringLiteral("the server's address cannot be reached from here; check the "
                              "server name and the network connection");
    case 10045:
        return QStringLiteral("the system does not support this kind of connection; check the "
                              "network settings");
    case 10036:
        return QStringLiteral("an earlier connection attempt was still under way; try again");
    case 10022:
        return QStringLiteral("the connection could not be set up; try again");
    case 10035:
        return QStringLiteral("the secure connection or the network failed for a moment; check "
                              "the TLS setting and try again");
    case 10004:
        return QStringLiteral("an unknown network error; check the network connection and try "
                              "again");
    default:
        return {};
    }
}

QString WithSocketErrorAdvice(const QString &text)
{
    static const QRegularExpression quoted(QStringLiteral("Socket error #(\\d+)"));
    const QRegularExpressionMatch match = quoted.match(text);
    if (!match.hasMatch())
        return text;
    const QString advice = SocketErrorAdvice(match.captured(1).toInt());
    if (advice.isEmpty())
        return text;
    const qsizetype end = match.capturedEnd(0);
    return text.left(end) + QStringLiteral(": ") + advice + text.mid(end);
}
