#include "NntpFailure.h"

bool MayPassWithTime(FailureKind kind)
{
    switch (kind) {
    case FailureKind::Timeout:
    case FailureKind::ConnectionRefused:
    case FailureKind::ConnectionClosed:
    case FailureKind::SocketError:
    case FailureKind::ProtocolDesync:
        return true;
    case FailureKind::None:
    case FailureKind::Tls:
    case FailureKind::ServerRefused:
    case FailureKind::LogonRefused:
    case FailureKind::PostingRefused:
    case FailureKind::CommandRefused:
    case FailureKind::ArticleRefused:
    case FailureKind::DuplicateMessageId:
    case FailureKind::BadReply:
    case FailureKind::FileChanged:
    case FailureKind::LocalError:
        break;
    }
    return false;
}

FailureKind SocketFailureKind(QAbstractSocket::SocketError error, bool connected)
{
    if (connected)
        return FailureKind::ConnectionClosed;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError:
        return FailureKind::ConnectionRefused;
    case QAbstractSocket::SocketTimeoutError:
        return FailureKind::Timeout;
    default:
        return FailureKind::SocketError;
    }
}
