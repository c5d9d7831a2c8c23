#pragma once

#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A TLS server on 127.0.0.1 in front of a plain one (a FakeNntpServer, INN's
// plain port): each connection whose handshake passed is piped to a new
// connection to the backend, so a scripted dialogue plays over TLS. A
// connection whose handshake fails never reaches the backend, which therefore
// sees exactly what the client sent after a successful handshake.
class TlsFront final : public QTcpServer
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TlsFront)

public:
    explicit TlsFront(QObject *parent = nullptr);
    ~TlsFront() override;

    // Serves certificateFile (PEM, the server's certificate first, then any
    // chain) with keyFile to clients, and pipes to backendPort.
    bool Listen(const QString &certificateFile, const QString &keyFile, quint16 backendPort);
    // Instead of a handshake: read the client's first bytes, then close.
    bool ListenClosingInHandshake();

    int Handshakes() const { return Encrypted; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void Pipe(QTcpSocket *client);

    QString CertificateFile;
    QString KeyFile;
    quint16 BackendPort = 0;
    bool CloseInHandshake = false;
    int Encrypted = 0;
};
