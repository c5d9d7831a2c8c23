#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// How one NNTP connection is secured. TLS here is implicit: the connection
// starts with the handshake, as on port 563.
struct TlsSettings
{
    bool Enabled = false;
    // The SHA-256 fingerprint of a certificate trusted deliberately (a server
    // with a self-signed certificate), as the user wrote it; empty: the system's
    // certificate authorities decide.
    QString Fingerprint;
};

constexpr int PlainNntpPort = 119;
constexpr int TlsNntpPort = 563;

// The port after the user switched TLS on or off: the well-known port of one
// mode becomes that of the other, any other port is the user's choice and stays.
int PortForTlsChoice(int port, bool tls);

// The 32 bytes of a SHA-256 fingerprint written as 64 hexadecimal digits, in
// either case, with or without ':' or spaces between the bytes, optionally
// after the "sha256 Fingerprint=" that `openssl x509 -fingerprint` prints.
// Nothing for anything else.
std::optional<QByteArray> ParseTlsFingerprint(const QString &text);

// "AB:CD:..." in upper case, the form the logged texts show.
QString FormatTlsFingerprint(const QByteArray &digest);
