#include "CuttingProxy.h"

#include <cstring>

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

struct CuttingProxy::Pair
{
    explicit Pair(QTcpSocket *client) : Client(*client), Owned(client) {}

    QTcpSocket &Client;
    std::unique_ptr<QTcpSocket> Owned;
    QTcpSocket Upstream;
    QByteArray Pending;  // client bytes that came before the server connection was up
    QByteArray LineHead; // the first bytes of the server line under way, up to 3
    bool Cutting = false;
};

CuttingProxy::CuttingProxy(quint16 targetPort, QObject *parent)
    : QObject(parent), Target(targetPort)
{
    connect(&Server, &QTcpServer::newConnection, this, &CuttingProxy::Accept);
}

CuttingProxy::~CuttingProxy()
{
    for (const auto &pair : Pairs) {
        pair->Client.disconnect(this);
        pair->Upstream.disconnect(this);
    }
}

bool CuttingProxy::Listen()
{
    return Server.listen(QHostAddress::LocalHost, 0);
}

quint16 CuttingProxy::Port() const
{
    return Server.serverPort();
}

void CuttingProxy::CutAfter(int count, int times)
{
    CutEvery = count;
    CutsLeft = times;
    SinceCut = 0;
}

void CuttingProxy::Accept()
{
    while (QTcpSocket *incoming = Server.nextPendingConnection()) {
        ++Connections;
        incoming->setParent(nullptr);
        auto owned = std::make_unique<Pair>(incoming);
        Pair &pair = *owned;
        Pairs.push_back(std::move(owned));
        pair.Client.setSocketOption(QAbstractSocket::LowDelayOption, 1);

        connect(&pair.Client, &QTcpSocket::readyRead, this, [&pair] {
            const QByteArray bytes = pair.Client.readAll();
            if (pair.Cutting) {
                return; // the server side is gone; the client is being shut out
            }
            if (pair.Upstream.state() == QAbstractSocket::ConnectedState) {
                pair.Upstream.write(bytes);
            } else {
                pair.Pending += bytes;
            }
        });
        connect(&pair.Upstream, &QTcpSocket::connected, this, [&pair] {
            pair.Upstream.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            pair.Upstream.write(pair.Pending);
            pair.Pending.clear();
        });
        connect(&pair.Upstream, &QTcpSocket::readyRead, this,
                [this, &pair] { ForwardToClient(pair); });
        connect(&pair.Client, &QTcpSocket::disconnected, this, [this, &pair] { Drop(pair); });
        connect(&pair.Upstream, &QTcpSocket::disconnected, this, [this, &pair] { Drop(pair); });
        connect(&pair.Upstream, &QTcpSocket::errorOccurred, this, [this, &pair] {
            if (pair.Upstream.state() != QAbstractSocket::ConnectedState) {
                Drop(pair);
            }
        });
        pair.Upstream.connectToHost(QHostAddress::LocalHost, Target);
    }
}

// Passes the server's bytes on at once (replies split across reads must stay
// split) while watching line starts for "240".
void CuttingProxy::ForwardToClient(Pair &pair)
{
    const QByteArray bytes = pair.Upstream.readAll();
    if (pair.Cutting) {
        return;
    }
    qsizetype position = 0;
    while (position < bytes.size()) {
        const char *start = bytes.constData() + position;
        const auto *newline = static_cast<const char *>(
            std::memchr(start, '\n', static_cast<size_t>(bytes.size() - position)));
        const qsizetype lineEnd = newline ? newline - bytes.constData() + 1 : bytes.size();
        if (pair.LineHead.size() < 3) {
            pair.LineHead += QByteArrayView(bytes).sliced(
                position, qMin<qsizetype>(3 - pair.LineHead.size(), lineEnd - position));
        }
        position = lineEnd;
        if (newline == nullptr) {
            break;
        }
        const bool accepted = pair.LineHead.startsWith("240");
        pair.LineHead.clear();
        if (!accepted) {
            continue;
        }
        ++Accepted;
        ++SinceCut;
        if (CutEvery > 0 && CutsLeft != 0 && SinceCut >= CutEvery) {
            pair.Client.write(bytes.left(position));
            CutPair(pair);
            return;
        }
    }
    pair.Client.write(bytes);
}

void CuttingProxy::CutPair(Pair &pair)
{
    ++Cuts;
    SinceCut = 0;
    if (CutsLeft > 0) {
        --CutsLeft;
    }
    pair.Cutting = true;
    pair.Upstream.abort();
    // End of stream to the client after the bytes already given to it; what the
    // client still sends is read and thrown away, so its side closes cleanly
    // instead of being reset with the last reply unread.
    pair.Client.flush();
    ::shutdown(static_cast<int>(pair.Client.socketDescriptor()), SHUT_WR);
    QTimer::singleShot(10000, &pair.Client, [&pair] { pair.Client.abort(); });
    Q_EMIT Cut();
}

void CuttingProxy::Drop(Pair &pair)
{
    if (pair.Cutting) {
        if (pair.Client.state() != QAbstractSocket::UnconnectedState) {
            return; // waits for the client to go
        }
    }
    pair.Client.disconnectFromHost();
    pair.Upstream.disconnectFromHost();
}
