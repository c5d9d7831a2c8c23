#pragma once

#include <QObject>
#include <QTcpServer>

#include <memory>
#include <vector>

class QTcpSocket;

// A TCP proxy on 127.0.0.1 between an NNTP client and a server that cuts the
// connection after a number of "240" replies (article received) went to the
// client: the client gets the whole "240" line and then end of stream, the
// server connection is reset. New connections are forwarded as usual, so a
// resumed run can finish through the same proxy.
class CuttingProxy final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CuttingProxy)

public:
    explicit CuttingProxy(quint16 targetPort, QObject *parent = nullptr);
    ~CuttingProxy() override;

    bool Listen(); // 127.0.0.1, port 0
    quint16 Port() const;

    // Cut once `count` more "240" lines reached a client, counted over all
    // connections since the last cut; `times` cuts in all, -1 for no limit.
    void CutAfter(int count, int times = 1);

    int AcceptedCount() const { return Accepted; } // "240" lines forwarded in all
    int CutCount() const { return Cuts; }
    int ConnectionCount() const { return Connections; }

Q_SIGNALS:
    void Cut();

private:
    struct Pair;

    void Accept();
    void ForwardToClient(Pair &pair);
    void CutPair(Pair &pair);
    void Drop(Pair &pair);

    QTcpServer Server;
    quint16 Target;
    std::vector<std::unique_ptr<Pair>> Pairs;
    int CutEvery = 0;
    int CutsLeft = 0;
    int SinceCut = 0;
    int Accepted = 0;
    int Cuts = 0;
    int Connections = 0;
};
