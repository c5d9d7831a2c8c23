#include "TlsFront.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

TlsFront::TlsFront(QObject *parent) : QTcpServer(parent) {}

TlsFront::~TlsFront()
{
    close();
}

bool TlsFront::Listen(const QString &certificateFile, const QString &keyFile, quint16 backendPort)
{
    CertificateFile = certificateFile;
    KeyFile = keyFile;
    BackendPort = backendPort;
    return listen(QHostAddress::LocalHost);
}

bool TlsFront::ListenClosingInHandshake()
{
    CloseInHandshake = true;
    return listen(QHostAddress::LocalHost);
}

void TlsFront::incomingConnection(qintptr descriptor)
{
    if (CloseInHandshake) {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->close();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(CertificateFile, QSsl::Pem);
    QFile key(KeyFile);
    if (chain.isEmpty() || !key.open(QIODevice::ReadOnly)) {
        delete socket;
        return;
    }
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(configuration);
    connect(socket, &QSslSocket::encrypted, this, [this, socket] {
        ++Encrypted;
        Pipe(socket);
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}

void TlsFront::Pipe(QTcpSocket *client)
{
    auto *backend = new QTcpSocket(client);
    connect(client, &QTcpSocket::readyRead, backend,
            [client, backend] { backend->write(client->readAll()); });
    connect(backend, &QTcpSocket::readyRead, client,
            [client, backend] { client->write(backend->readAll()); });
    connect(backend, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    connect(client, &QTcpSocket::disconnected, backend,
            [backend] { backend->disconnectFromHost(); });
    // What the client sent with its Finished is passed on once connected.
    connect(backend, &QTcpSocket::connected, client,
            [client, backend] { backend->write(client->readAll()); });
    backend->connectToHost(QHostAddress::LocalHost, BackendPort);
}
