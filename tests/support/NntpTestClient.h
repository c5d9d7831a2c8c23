#pragma once

#include <QByteArray>
#include <QTcpSocket>

// A blocking NNTP client for test code that talks to a server in another
// process (INN): it waits on its socket and does not need an event loop.
// Replies are returned without their CR LF; an empty reply means a failure
// (time-out or closed connection), described by ErrorText().
class NntpTestClient final
{
    Q_DISABLE_COPY_MOVE(NntpTestClient)

public:
    explicit NntpTestClient(int timeoutMilliseconds = 30000);

    QByteArray Connect(quint16 port); // the greeting
    QByteArray Command(const QByteArray &line);
    // Sends an article with dot-stuffing and the terminator added; returns the
    // server's reply ("240 ..." when accepted).
    QByteArray PostArticle(const QByteArray &article);
    // The lines of a multi-line reply up to its "." line, CR LF kept on each,
    // dot-stuffing undone.
    QByteArray ReadBlock();
    QByteArray ReadLine();
    void Close();

    QString ErrorText() const { return LastError; }

private:
    bool Fill();

    QTcpSocket Socket;
    QByteArray Buffer;
    qsizetype Offset = 0;
    int Timeout;
    QString LastError;
};
