#pragma once

#include "FuzzRequire.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

#include <memory>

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

// Sockets need an application object; libFuzzer gives the target no main().
inline void MakeApplicationOnce(const char *name)
{
    static int argc = 1;
    static QByteArray programName(name);
    static char *argv[] = {programName.data(), nullptr};
    static QCoreApplication application(argc, argv);
}

// A server on 127.0.0.1 that hands each connection made to it to welcome.
template <typename Welcome> std::unique_ptr<QTcpServer> LoopbackServer(Welcome welcome)
{
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(QHostAddress::LocalHost))
        FuzzFault("cannot listen on 127.0.0.1");
    QObject::connect(server.get(), &QTcpServer::newConnection, server.get(),
                     [raw = server.get(), welcome] {
                         while (QTcpSocket *peer = raw->nextPendingConnection())
                             welcome(*peer);
                     });
    return server;
}
