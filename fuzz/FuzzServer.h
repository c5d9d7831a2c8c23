#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpSocket>

#include <sys/socket.h>

// For the targets whose loopback server plays a news server.

// Ends the server's sending side once everything written has gone out: a
// shutdown, not a reset, so that nothing in flight is thrown away.
inline void EndSending(QTcpSocket &peer)
{
    while (peer.bytesToWrite() > 0 && peer.waitForBytesWritten(1000)) {
    }
    ::shutdown(int(peer.socketDescriptor()), SHUT_WR);
}

// The whole lines of what a server said, each with its LF: the replies a
// client can have handled, in order.
inline QList<QByteArray> WholeLines(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    for (qsizetype start = 0; start < bytes.size();) {
        const qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            break;
        lines << bytes.mid(start, end + 1 - start);
        start = end + 1;
    }
    return lines;
}
