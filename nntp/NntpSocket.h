#pragma once

#include "TlsSettings.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

class QSslError;
class QSslSocket;
class QTcpSocket;

// The socket of one NNTP connection, set up the same way for every
// conversation: no proxy (a news server is reached directly, and the system
// proxy lookup would run on every connect), and with TLS a verified
// handshake before anything is said.
//
// With TLS the server's certificate must chain to a certificate authority the
// system trusts and name the server; a certificate trusted deliberately by its
// SHA-256 fingerprint replaces the chain and name check for that one
// certificate (its dates still count). Nothing else turns checking off. The
// environment variable QUILLET_EXTRA_CA_FILE names a PEM file of further
// authorities to trust beside the system's; the tests use it for their own
// throwaway authority.
//
// The signals are those of the socket, except that Ready stands for the
// socket's connected(): with TLS it comes once the handshake finished and the
// certificate passed, and nothing of the server reaches ReadyRead before it.
// A TLS failure is reported once through TlsFailed, with no socket error or
// close reported for it; the connection is closed.
class NntpSocket final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NntpSocket)

public:
    explicit NntpSocket(QObject *parent = nullptr);
    ~NntpSocket() override;

    // Drops any connection (without signals) and opens a new one. A TLS socket
    // is always buffered, so Unbuffered applies to plain connections only.
    void Open(const QString &server, int port, const TlsSettings &tls,
              QIODevice::OpenMode mode = QIODevice::ReadWrite);

    // The socket of the current (or last) connection, for reading, writing and
    // closing. It stays the same object until the next Open.
    QTcpSocket &Socket() const { return *Current; }
    bool Encrypted() const;

    // The send buffer. Write takes bytes[offset, offset + length) without
    // copying them (bytes stays shared until they went) and hands the system
    // large writes: whenever 256 KiB wait and the system took everything
    // before, and at Flush. It returns the count taken: all of it, or 0 while
    // 256 KiB wait on a system that has not taken the last write yet (then
    // BytesWritten says when to try again).
    // -1 when a write to the system failed (the socket's error() says why).
    qint64 Write(const QByteArray &bytes, qint64 offset, qint64 length);
    // Hands everything waiting to the system now (the end of a command or an
    // article, so the server is not kept waiting for its tail); false when
    // the write failed.
    bool Flush();
    // Write would take more now.
    bool CanTake() const;
    // Bytes taken by Write since Open, and how many of them have left this
    // machine: out of its socket buffer on Linux (SIOCOUTQ); elsewhere and
    // with TLS, as soon as Write took them.
    qint64 BytesTaken() const { return Taken; }
    qint64 BytesLeftMachine() const;

Q_SIGNALS:
    void Ready();
    void ReadyRead();
    void BytesWritten(qint64 bytes);
    void ErrorOccurred(QAbstractSocket::SocketError error);
    void Disconnected();
    void TlsFailed(const QString &text);

private:
    enum class Phase { Idle, Connecting, Handshake, Ready, Failed };

    QSslSocket &Secure();
    void PlainConnected();
    void SecureConnected();
    void SecureEncrypted();
    void SecureSslErrors(const QList<QSslError> &errors);
    void ForwardReadyRead();
    void ForwardError(QAbstractSocket::SocketError error);
    void ForwardDisconnected();
    void FailTls(const QString &text);
    void SocketWrote(qint64 bytes);
    bool Push();

    // A run of bytes taken by Write, still in the array it came in.
    struct Piece
    {
        QByteArray Bytes;
        qint64 Offset = 0;
        qint64 Length = 0;
    };

    QTcpSocket *Plain = nullptr;
    QSslSocket *SecureSocket = nullptr; // made on the first TLS connection
    QTcpSocket *Current = nullptr;
    Phase State = Phase::Idle;
    quint64 Generation = 0; // connections opened, so a late report finds it is stale
    QString Server;
    QByteArray Pin;          // SHA-256 of the certificate trusted deliberately
    QString HandshakeReason; // why the certificate was refused
    QList<Piece> Waiting;    // taken by Write, not yet handed to the system
    qint64 WaitingBytes = 0;
    qint64 Taken = 0;  // bytes taken by Write since Open
    qint64 Handed = 0; // of those, handed to the socket (the system, or Qt's buffer)
    // The last count of bytes that left, and when it was asked of the system.
    mutable qint64 LeftAtSample = 0;
    mutable std::chrono::steady_clock::time_point SampledAt;
};
