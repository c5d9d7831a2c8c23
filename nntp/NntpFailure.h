#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QString>

// What went wrong in a conversation with a news server, beside the fixed text
// that the error log shows. Decisions (try again, ask about a duplicate, give
// up) read the kind; the text may be reworded without changing any of them.
enum class FailureKind {
    None,
    Timeout,            // no connection, reply or progress within the time-out
    ConnectionRefused,  // nothing listens, or the address cannot be reached
    ConnectionClosed,   // the server closed, or a socket error on an open connection
    SocketError,        // any other socket error
    Tls,                // the TLS handshake or the certificate check failed
    ServerRefused,      // turned away at the greeting ("400", "502 too many connections")
    LogonRefused,       // the probe or the logon was not answered as it must be
    PostingRefused,     // POST was not answered with "340"
    CommandRefused,     // a list command (LIST, NEWGROUPS) was not answered with its code
    ArticleRefused,     // the article was not answered with "240"
    DuplicateMessageId, // the article was refused because its Message-ID is held
    ProtocolDesync,     // a reply that no command just sent can have
    BadReply,           // a reply that is not NNTP (too long, not a code)
    FileChanged,        // a file of the batch changed while it was posted
    LocalError,         // something on this machine (a file, a header too long)
};

// A failure as it travels: its kind and its text for the error log, and for a
// conversation that words its failures its own way, what they are about.
struct NntpFailure
{
    FailureKind Kind = FailureKind::None;
    QString Text;
    QByteArray Reply;          // the server's words the failure is about, if any
    int SocketErrorNumber = 0; // the socket error's number, 0 for none
};

// The failure may well pass by itself: the same connection a little later
// can work (a time-out, a dropped connection, a server that lost its place).
bool MayPassWithTime(FailureKind kind);

// The kind of a socket error; connected: it came on an open connection.
FailureKind SocketFailureKind(QAbstractSocket::SocketError error, bool connected);
