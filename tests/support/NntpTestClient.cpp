/*
 * Talks NNTP over a blocking loopback socket. Bytes read from the socket collect in Buffer, and
 * Offset marks how much of it the replies so far have taken; ReadLine and ReadBlock look for their
 * end marker from Offset and call Fill to wait for more only when it is not there yet. Fill drops
 * the consumed bytes before adding new ones, and Close empties both.
 */
#include "NntpTestClient.h"

#include <QHostAddress>

NntpTestClient::NntpTestClient(int timeoutMilliseconds) : Timeout(timeoutMilliseconds) {}

QByteArray NntpTestClient::Connect(quint16 port)
{
    Close();
    Socket.connectToHost(QHostAddress::LocalHost, port);
    if (!Socket.waitForConnected(Timeout)) {
        LastError = Socket.errorString();
        return {};
    }
    return ReadLine();
}

QByteArray NntpTestClient::Command(const QByteArray &line)
{
    Socket.write(line + "\r\n");
    return ReadLine();
}

QByteArray NntpTestClient::PostArticle(const QByteArray &article)
{
    QByteArray wire;
    // About one extra byte per 64 of article covers the dot-stuffing, and 8 more cover the
    // terminator.
    wire.reserve(article.size() + article.size() / 64 + 8);
    qsizetype lineStart = 0;
    while (lineStart < article.size()) {
        qsizetype end = article.indexOf('\n', lineStart);
        end = end < 0 ? article.size() : end + 1;
        // Lines are split at LF and sent as given, so "a\r\n.b\r\n" goes out as
        // "a\r\n..b\r\n.\r\n"; an empty article sends only ".\r\n".
        if (article[lineStart] == '.') {
            wire += '.';
        }
        wire += QByteArrayView(article).sliced(lineStart, end - lineStart);
        lineStart = end;
    }
    if (!wire.isEmpty() && !wire.endsWith("\r\n")) {
        wire += "\r\n";
    }
    wire += ".\r\n";
    Socket.write(wire);
    return ReadLine();
}

QByteArray NntpTestClient::ReadLine()
{
    for (;;) {
        const qsizetype end = Buffer.indexOf("\r\n", Offset);
        if (end >= 0) {
            QByteArray line = Buffer.mid(Offset, end - Offset);
            Offset = end + 2;
            return line;
        }
        if (!Fill()) {
            return {};
        }
    }
}

QByteArray NntpTestClient::ReadBlock()
{
    // An empty block is the "." line alone; otherwise it ends with "\r\n.\r\n".
    for (;;) {
        // A block with no lines is a "." line right where the block starts, which the search below
        // would miss because that line has no CR LF before it.
        if (Buffer.size() - Offset >= 3 && QByteArrayView(Buffer).sliced(Offset, 3) == ".\r\n") {
            Offset += 3;
            return {};
        }
        const qsizetype end = Buffer.indexOf("\r\n.\r\n", Offset);
        if (end >= 0) {
            // end + 2 keeps the last line's CR LF; the first line's stuffing dot is removed apart,
            // since no CR LF comes before it.
            QByteArray block = Buffer.mid(Offset, end + 2 - Offset);
            Offset = end + 5;
            if (block.startsWith('.')) {
                block.remove(0, 1);
            }
            block.replace("\r\n..", "\r\n.");
            return block;
        }
        if (!Fill()) {
            return {};
        }
    }
}

void NntpTestClient::Close()
{
    Socket.abort();
    Buffer.clear();
    Offset = 0;
}

bool NntpTestClient::Fill()
{
    // Consumed replies are dropped only here, so Buffer never grows by more than the data still
    // unread.
    if (Offset > 0) {
        Buffer.remove(0, Offset);
        Offset = 0;
    }
    // The wait happens only when the socket has nothing ready; a time-out gets its own message,
    // since the socket's error text says less.
    if (Socket.bytesAvailable() == 0 && !Socket.waitForReadyRead(Timeout)) {
        LastError = Socket.error() == QAbstractSocket::SocketTimeoutError
                        ? QStringLiteral("no reply from the server")
                        : Socket.errorString();
        return false;
    }
    Buffer += Socket.readAll();
    return true;
}
