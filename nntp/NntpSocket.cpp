#include "NntpSocket.h"

#include "LogCategories.h"
#include "ProbeAndLogon.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>

#include <utility>

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace {

const char ExtraAuthoritiesVariable[] = "QUILLET_EXTRA_CA_FILE";

const QString NotTrustedText = QStringLiteral("TLS: the certificate of %1 is not trusted (%2).");
const QString FingerprintHint = QStringLiteral(" Its SHA-256 fingerprint is %1.");
const QString PinMismatchText =
    QStringLiteral("TLS: the certificate of %1 does not match the trusted fingerprint.");
const QString BadFingerprintText = QStringLiteral(
    "TLS: the trusted fingerprint for %1 is not a SHA-256 fingerprint (64 hexadecimal digits).");
const QString ClosedInHandshakeText =
    QStringLiteral("TLS: %1 closed the connection during the handshake.");
const QString HandshakeFailedText =
    QStringLiteral("TLS: the handshake with %1 failed; the server may not offer TLS on this port.");

QByteArray Digest(const QSslCertificate &certificate)
{
    return QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256);
}

// Errors a certificate trusted by its fingerprint may have: they are about who
// vouches for it and which name it carries, both of which the user settled.
bool CuredByFingerprint(QSslError::SslError error)
{
    switch (error) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::InvalidCaCertificate:
    case QSslError::HostNameMismatch:
        return true;
    default:
        return false;
    }
}

QString Reason(const QSslError &error)
{
    switch (error.error()) {
    case QSslError::SelfSignedCertificate:
        return QStringLiteral("self-signed certificate");
    case QSslError::SelfSignedCertificateInChain:
        return QStringLiteral("self-signed certificate in the chain");
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::InvalidCaCertificate:
        return QStringLiteral("unknown certificate authority");
    case QSslError::HostNameMismatch:
        return QStringLiteral("issued for another host name");
    case QSslError::CertificateExpired:
        return QStringLiteral("expired");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("not yet valid");
    case QSslError::CertificateRevoked:
        return QStringLiteral("revoked");
    case QSslError::NoPeerCertificate:
        return QStringLiteral("no certificate");
    default:
        return error.errorString();
    }
}

// Bytes gathered before the system gets them in one write. At 4,096 bytes a
// write nearly all the cost of sending is the system's own per call; a few
// writes of this size per article cost it hardly anything.
constexpr qint64 LargeWriteBytes = qint64(256) * 1024;

// The largest TLS record: fewer, fuller records cost both ends less than one
// per 4,096-byte chunk of the send loop (on loopback through a TLS front, half
// the throughput).
constexpr qsizetype MaxRecordBytes = 16384;

// Gathers the plain bytes written in one turn of the event loop into TLS
// records of up to 16 KiB. Bytes count as taken at once, as they do on a
// buffered socket; what is left when the turn ends is encrypted and sent
// from the event loop, so a short command waits one turn at most.
class RecordGatheringSocket final : public QSslSocket
{
public:
    using QSslSocket::QSslSocket;

    void DropGathered() { Gathered.clear(); }

    void disconnectFromHost() override
    {
        SendGathered();
        QSslSocket::disconnectFromHost();
    }

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        if (!isEncrypted())
            return QSslSocket::writeData(data, length);
        Gathered.append(data, length);
        if (Gathered.size() >= MaxRecordBytes) {
            SendGathered();
        } else if (!SendQueued) {
            SendQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    SendQueued = false;
                    SendGathered();
                },
                Qt::QueuedConnection);
        }
        return length;
    }

private:
    void SendGathered()
    {
        if (Gathered.isEmpty() || state() != QAbstractSocket::ConnectedState)
            return;
        QByteArray bytes;
        bytes.swap(Gathered);
        QSslSocket::writeData(bytes.constData(), bytes.size());
        flush();
    }

    QByteArray Gathered;
    bool SendQueued = false;
};

QSslConfiguration ClientConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Read once: the system's list is a few hundred files. Setting a list
    // replaces the system's on-demand lookup, so the system's authorities are
    // listed too.
    static const QList<QSslCertificate> authorities = [] {
        const QString extraFile = qEnvironmentVariable(ExtraAuthoritiesVariable);
        if (extraFile.isEmpty())
            return QList<QSslCertificate>();
        return QSslConfiguration::systemCaCertificates() +
               QSslCertificate::fromPath(extraFile, QSsl::Pem);
    }();
    if (!authorities.isEmpty())
        configuration.setCaCertificates(authorities);
    return configuration;
}

} // namespace

NntpSocket::NntpSocket(QObject *parent) : QObject(parent), Plain(new QTcpSocket(this))
{
    Current = Plain;
    Plain->setProxy(QNetworkProxy::NoProxy);
    connect(Plain, &QTcpSocket::connected, this, &NntpSocket::PlainConnected);
    connect(Plain, &QTcpSocket::readyRead, this, &NntpSocket::ForwardReadyRead);
    connect(Plain, &QTcpSocket::bytesWritten, this, &NntpSocket::SocketWrote);
    connect(Plain, &QTcpSocket::errorOccurred, this, &NntpSocket::ForwardError);
    connect(Plain, &QTcpSocket::disconnected, this, &NntpSocket::ForwardDisconnected);
}

NntpSocket::~NntpSocket()
{
    // The sockets outlive this body as children; nothing of them may call back.
    for (QTcpSocket *socket : {Plain, static_cast<QTcpSocket *>(SecureSocket)}) {
        if (socket) {
            socket->disconnect(this);
            socket->abort();
        }
    }
}

QSslSocket &NntpSocket::Secure()
{
    if (SecureSocket)
        return *SecureSocket;
    SecureSocket = new RecordGatheringSocket(this);
    SecureSocket->setProxy(QNetworkProxy::NoProxy);
    SecureSocket->setSslConfiguration(ClientConfiguration());
    connect(SecureSocket, &QSslSocket::connected, this, &NntpSocket::SecureConnected);
    connect(SecureSocket, &QSslSocket::encrypted, this, &NntpSocket::SecureEncrypted);
    connect(SecureSocket, &QSslSocket::sslErrors, this, &NntpSocket::SecureSslErrors);
    connect(SecureSocket, &QSslSocket::readyRead, this, &NntpSocket::ForwardReadyRead);
    // Plain bytes are encrypted as they are written; the encrypted ones then
    // drain to the system on their own, and both make room for more.
    connect(SecureSocket, &QSslSocket::bytesWritten, this, &NntpSocket::SocketWrote);
    connect(SecureSocket, &QSslSocket::encryptedBytesWritten, this, &NntpSocket::SocketWrote);
    connect(SecureSocket, &QSslSocket::errorOccurred, this, &NntpSocket::ForwardError);
    connect(SecureSocket, &QSslSocket::disconnected, this, &NntpSocket::ForwardDisconnected);
    return *SecureSocket;
}

bool NntpSocket::Encrypted() const
{
    return Current == SecureSocket && SecureSocket->isEncrypted();
}

void NntpSocket::Open(const QString &server, int port, const TlsSettings &tls,
                      QIODevice::OpenMode mode)
{
    {
        const QSignalBlocker blocker(Current);
        Current->abort();
    }
    ++Generation;
    State = Phase::Connecting;
    Waiting.clear();
    WaitingBytes = 0;
    Taken = 0;
    Handed = 0;
    LeftAtSample = 0;
    SampledAt = {};
    Server = server;
    Pin.clear();
    HandshakeReason.clear();
    const quint16 checkedPort = NntpPort(port);
    if (!tls.Enabled) {
        Current = Plain;
        Plain->connectToHost(server, checkedPort, mode);
        return;
    }
    Current = &Secure();
    static_cast<RecordGatheringSocket *>(SecureSocket)->DropGathered();
    if (!tls.Fingerprint.trimmed().isEmpty()) {
        const std::optional<QByteArray> pin = ParseTlsFingerprint(tls.Fingerprint);
        if (!pin) {
            // Reported from the event loop, so the caller's Open returns first.
            State = Phase::Failed;
            const quint64 generation = Generation;
            QMetaObject::invokeMethod(
                this,
                [this, generation, text = BadFingerprintText.arg(server)] {
                    if (generation == Generation)
                        Q_EMIT TlsFailed(text);
                },
                Qt::QueuedConnection);
            return;
        }
        Pin = *pin;
    }
    qCDebug(LogNntpTls) << "connecting with TLS to" << server << checkedPort;
    SecureSocket->connectToHostEncrypted(server, checkedPort, mode & ~QIODevice::Unbuffered);
}

void NntpSocket::PlainConnected()
{
    State = Phase::Ready;
    Q_EMIT Ready();
}

void NntpSocket::SecureConnected()
{
    if (State == Phase::Connecting)
        State = Phase::Handshake;
}

void NntpSocket::SecureSslErrors(const QList<QSslError> &errors)
{
    if (State != Phase::Handshake)
        return;
    const QSslCertificate certificate = SecureSocket->peerCertificate();
    const QByteArray digest = certificate.isNull() ? QByteArray() : Digest(certificate);
    const bool allCurable = std::all_of(errors.cbegin(), errors.cend(), [](const QSslError &e) {
        return CuredByFingerprint(e.error());
    });
    if (!Pin.isEmpty() && digest == Pin && allCurable) {
        SecureSocket->ignoreSslErrors(errors);
        return;
    }
    QStringList reasons;
    for (const QSslError &error : errors) {
        qCInfo(LogNntpTls) << Server << error.errorString();
        const QString reason = Reason(error);
        if (!reasons.contains(reason))
            reasons.append(reason);
    }
    HandshakeReason = NotTrustedText.arg(Server, reasons.join(QStringLiteral("; ")));
    // Only the fingerprint can help, so the user gets the one to check.
    if (Pin.isEmpty() && allCurable && !digest.isEmpty())
        HandshakeReason += FingerprintHint.arg(FormatTlsFingerprint(digest));
    else if (!Pin.isEmpty() && allCurable)
        HandshakeReason = PinMismatchText.arg(Server);
}

void NntpSocket::SecureEncrypted()
{
    if (State != Phase::Handshake)
        return;
    if (!Pin.isEmpty() && Digest(SecureSocket->peerCertificate()) != Pin) {
        FailTls(PinMismatchText.arg(Server));
        return;
    }
    qCDebug(LogNntpTls) << "encrypted with" << Server << SecureSocket->sessionCipher().name();
    State = Phase::Ready;
    Q_EMIT Ready();
}

void NntpSocket::ForwardReadyRead()
{
    if (State == Phase::Ready)
        Q_EMIT ReadyRead();
}

void NntpSocket::ForwardError(QAbstractSocket::SocketError error)
{
    if (State == Phase::Failed)
        return;
    if (State == Phase::Handshake) {
        qCInfo(LogNntpTls) << Server << Current->errorString();
        if (!HandshakeReason.isEmpty())
            FailTls(HandshakeReason);
        else if (error == QAbstractSocket::RemoteHostClosedError)
            FailTls(ClosedInHandshakeText.arg(Server));
        else
            FailTls(HandshakeFailedText.arg(Server));
        return;
    }
    Q_EMIT ErrorOccurred(error);
}

void NntpSocket::ForwardDisconnected()
{
    if (State == Phase::Failed)
        return;
    if (State == Phase::Handshake) {
        FailTls(HandshakeReason.isEmpty() ? ClosedInHandshakeText.arg(Server) : HandshakeReason);
        return;
    }
    Q_EMIT Disconnected();
}

// The receiver closes the connection from its handler, as it does for a socket
// error; whatever Qt reports about the connection after that is not passed on.
void NntpSocket::FailTls(const QString &text)
{
    State = Phase::Failed;
    qCInfo(LogNntpTls).noquote() << text;
    Q_EMIT TlsFailed(text);
    if (Current->state() != QAbstractSocket::UnconnectedState) {
        const QSignalBlocker blocker(Current);
        Current->abort();
    }
}

// ---------------------------------------------------------------------------
// The send buffer

qint64 NntpSocket::Write(const QByteArray &bytes, qint64 offset, qint64 length)
{
    if (length <= 0)
        return 0;
    if (!CanTake())
        return 0;
    Piece *last = Waiting.isEmpty() ? nullptr : &Waiting.last();
    if (last && last->Bytes.constData() == bytes.constData() &&
        last->Offset + last->Length == offset) {
        last->Length += length;
    } else {
        Waiting.append({bytes, offset, length});
    }
    WaitingBytes += length;
    Taken += length;
    if (WaitingBytes >= LargeWriteBytes && Current->bytesToWrite() == 0 && !Push())
        return -1;
    return length;
}

bool NntpSocket::CanTake() const
{
    return WaitingBytes < LargeWriteBytes || Current->bytesToWrite() == 0;
}

bool NntpSocket::Flush()
{
    return Push();
}

// An unbuffered socket writes straight to the system and keeps only what the
// system did not take; a TLS socket gathers full records on its own. An
// unbuffered socket reports a reset or broken connection only through the
// failed write, without an error signal.
bool NntpSocket::Push()
{
    const QList<Piece> pieces = std::exchange(Waiting, {});
    WaitingBytes = 0;
    for (const Piece &piece : pieces) {
        const qint64 written = Current->write(piece.Bytes.constData() + piece.Offset, piece.Length);
        if (written < 0)
            return false;
        Handed += written;
    }
    return true;
}

// The system took what the socket kept: the next large write may go.
void NntpSocket::SocketWrote(qint64 bytes)
{
    if (Current->bytesToWrite() == 0 && WaitingBytes >= LargeWriteBytes && !Push()) {
        Q_EMIT ErrorOccurred(Current->error());
        return;
    }
    Q_EMIT BytesWritten(bytes);
}

// Asked of the system at most once a millisecond: a chunk is handed down
// every few microseconds, and a system call per chunk cost a fifth of the
// send path.
qint64 NntpSocket::BytesLeftMachine() const
{
#ifdef Q_OS_LINUX
    if (Current != Plain)
        return Taken;
    const auto now = std::chrono::steady_clock::now();
    if (now - SampledAt < std::chrono::milliseconds(1))
        return LeftAtSample;
    const qintptr descriptor = Current->socketDescriptor();
    int queued = 0;
    if (descriptor >= 0 && ::ioctl(int(descriptor), SIOCOUTQ, &queued) == 0) {
        SampledAt = now;
        LeftAtSample = qMax<qint64>(LeftAtSample, Handed - Current->bytesToWrite() - queued);
        return LeftAtSample;
    }
#endif
    return Taken;
}
