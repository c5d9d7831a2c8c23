/*
 * Drives a DiscardNntpServer over a real local socket: each test starts it on its own port,
 * connects one QTcpSocket, reads the 26-byte greeting and then checks replies and ArticleCount.
 * One test sends a whole dialogue in a single write to check that replies stay in order. Another
 * cuts a 3 MiB article at each position of its terminator, with and without a rate cap. The last
 * checks that Stop returns while a client sits idle.
 */
#include "DiscardNntpServer.h"

#include <QTcpSocket>
#include <QtTest>

namespace {

// Takes what has arrived, then waits up to 5 s for each further chunk until at least count bytes
// are there. On a timeout it returns the shorter data, so the comparison fails instead of hanging,
// and it may return more than count.
QByteArray ReadAtLeast(QTcpSocket &client, qsizetype count)
{
    QByteArray received = client.readAll();
    while (received.size() < count && client.waitForReadyRead(5000)) {
        received += client.readAll();
    }
    return received;
}

} // namespace

class TestDiscardNntpServer final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersPipelinedDialogue();
    void findsTerminatorSplitAcrossReads_data();
    void findsTerminatorSplitAcrossReads();
    void stopsWithConnectionsOpen();
};

void TestDiscardNntpServer::answersPipelinedDialogue()
{
    DiscardNntpServer server;
    QVERIFY(server.Start());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.Port());
    QVERIFY(client.waitForConnected(5000));
    QCOMPARE(ReadAtLeast(client, 26), QByteArray("200 discard server ready\r\n"));

    // A look-alike of the terminator ("\r\n..\r\n") and an empty article.
    client.write(
        "GROUP varnox.rulez\r\nAUTHINFO USER me\r\nauthinfo pass secret\r\n"
        "POST\r\nSubject: x\r\n\r\nbody\r\n..\r\nend\r\n.\r\npost\r\n.\r\nHELP\r\nQUIT\r\n");
    // Replies come back one per command and in order. The lowercase "authinfo pass" and "post" are
    // answered like uppercase ones, and HELP is the one command the server does not recognise.
    const QByteArray expected = "411 no such group\r\n381 password required\r\n"
                                "281 authentication accepted\r\n340 send article\r\n"
                                "240 article received\r\n340 send article\r\n"
                                "240 article received\r\n500 command not recognized\r\n"
                                "205 bye\r\n";
    QCOMPARE(ReadAtLeast(client, expected.size()), expected);
    // After 205 the server closes the connection itself; QTRY_COMPARE polls for up to 5 s.
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    // Both articles are counted, the empty one included.
    QCOMPARE(server.ArticleCount(), 2);
}

void TestDiscardNntpServer::findsTerminatorSplitAcrossReads_data()
{
    QTest::addColumn<int>("split");
    QTest::addColumn<double>("rateCap");
    // Where the article's last bytes "...data\r\n.\r\n" are cut between writes;
    // a rate cap reads in smaller, paced pieces.
    for (const double cap : {0.0, 50.0}) {
        // Five cut points times two caps give ten rows.
        for (int split = 1; split <= 5; ++split) {
            QTest::addRow("%d bytes before the end, cap %g MB/s", split, cap) << split << cap;
        }
    }
}

void TestDiscardNntpServer::findsTerminatorSplitAcrossReads()
{
    QFETCH(int, split);
    QFETCH(double, rateCap);
    DiscardNntpServer server;
    server.SetRateCap(rateCap);
    QVERIFY(server.Start());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.Port());
    QVERIFY(client.waitForConnected(5000));
    // Turns off Nagle's algorithm so the small trailing pieces leave as separate segments instead
    // of being merged.
    client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QVERIFY(ReadAtLeast(client, 26).startsWith("200"));
    client.write("POST\r\n");
    QCOMPARE(ReadAtLeast(client, 18), QByteArray("340 send article\r\n"));

    const QByteArray article = QByteArray(qsizetype{3} * 1024 * 1024, 'z') + "\r\n.\r\n";
    // For split 3 the pieces end "z\r\n", ".", "\r\n"; for split 1 they end "\r\n.\r", "\n", and
    // an empty third piece that the loop skips.
    const QList<QByteArray> pieces{article.chopped(split), article.right(split).left(1),
                                   article.right(split).mid(1)};
    for (const QByteArray &piece : pieces) {
        if (!piece.isEmpty()) {
            client.write(piece);
            // Each piece is flushed fully and followed by a 20 ms pause, so the server most likely
            // gets it in a separate read.
            while (client.bytesToWrite() > 0) {
                QVERIFY(client.waitForBytesWritten(5000));
            }
            QTest::qSleep(20);
        }
    }
    QCOMPARE(ReadAtLeast(client, 22), QByteArray("240 article received\r\n"));
    QCOMPARE(server.ArticleCount(), 1);
}

void TestDiscardNntpServer::stopsWithConnectionsOpen()
{
    DiscardNntpServer server;
    QVERIFY(server.Start());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.Port());
    QVERIFY(client.waitForConnected(5000));
    QVERIFY(ReadAtLeast(client, 26).startsWith("200"));
    server.Stop(); // must return although the client says nothing
    // Whatever arrives within the next second must be empty: after Stop nothing more reaches the
    // client.
    QVERIFY(!client.waitForReadyRead(1000) || client.readAll().isEmpty());
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
}

QTEST_GUILESS_MAIN(TestDiscardNntpServer)
#include "tst_DiscardNntpServer.moc"
