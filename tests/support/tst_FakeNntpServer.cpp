/*
 * Tests FakeNntpServer, a scripted NNTP peer: each test chains script steps before a client
 * connects, then plays the client side by hand. Send and Wait shape what the server writes,
 * Expect, ExpectMatch and ExpectArticle check what it reads, and Close, NextConnection and Silence
 * control the connection. Results come back through WaitForFinished, the Finished signal,
 * Failures, Articles, ReceivedLines, ConnectionCount and ScriptDone. Both helpers wait with QTest
 * calls that keep this thread's event loop running, unlike blocking socket waits.
 */
#include "FakeNntpServer.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Everything the client has received once at least `count` bytes are there.
QByteArray ReadAtLeast(QTcpSocket &client, qsizetype count)
{
    // qWait runs queued events between polls. The 5 s deadline covers the whole call, after which
    // the possibly shorter data is returned.
    QByteArray received;
    QDeadlineTimer deadline(5000);
    while (received.size() < count && !deadline.hasExpired()) {
        received += client.readAll();
        if (received.size() < count) {
            QTest::qWait(5);
        }
    }
    return received;
}

bool Connect(QTcpSocket &client, quint16 port)
{
    client.connectToHost(QHostAddress::LocalHost, port);
    // qWaitFor runs the event loop until the socket is connected or its default five-second
    // timeout runs out, and returns whether the state was reached.
    return QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; });
}

} // namespace

class TestFakeNntpServer final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void playsDialogueAndKeepsArticlesAsSent();
    void copesWithSplitAndPipelinedInput_data();
    void copesWithSplitAndPipelinedInput();
    void receivesLargeArticle();
    void waitSplitsAReply();
    void closeAndNextConnection();
    void silenceKeepsConnectionOpen();
    void reportsFailures_data();
    void reportsFailures();
    void refusesConnectionBeyondScript();
};

void TestFakeNntpServer::playsDialogueAndKeepsArticlesAsSent()
{
    FakeNntpServer server;
    QVERIFY(server.Listen());
    // The script opens with Send, so the greeting goes out as soon as the client connects.
    server.Send("200 ready\r\n")
        .Expect("GROUP varnox.rulez")
        .Send("411 no such group\r\n")
        .Expect("POST")
        .Send("340 send it\r\n")
        .ExpectArticle()
        .Send("240 article received\r\n")
        .Expect("QUIT")
        .Send("205 bye\r\n");
    QSignalSpy finished(&server, &FakeNntpServer::Finished);

    QTcpSocket client;
    QVERIFY(Connect(client, server.Port()));
    QCOMPARE(ReadAtLeast(client, 11), QByteArray("200 ready\r\n"));
    client.write("GROUP varnox.rulez\r\n");
    QCOMPARE(ReadAtLeast(client, 19), QByteArray("411 no such group\r\n"));
    client.write("POST\r\n");
    QCOMPARE(ReadAtLeast(client, 13), QByteArray("340 send it\r\n"));
    // A dot-stuffed line: the test expects Articles() to keep its "..", with only the final
    // ".\r\n" taken off.
    const QByteArray article = "Subject: x\r\n\r\n..dot-stuffed\r\nlast\r\n";
    client.write(article + ".\r\n");
    QCOMPARE(ReadAtLeast(client, 22), QByteArray("240 article received\r\n"));
    client.write("QUIT\r\n");
    QCOMPARE(ReadAtLeast(client, 9), QByteArray("205 bye\r\n"));

    // On failure the message lists every recorded failure, one per line.
    QVERIFY2(server.WaitForFinished(), qPrintable(server.Failures().join(u'\n')));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(server.Articles(), QList<QByteArray>{article});
    // Only command lines are recorded, without their CR LF; the article's lines are not among
    // them.
    QCOMPARE(server.ReceivedLines(), (QList<QByteArray>{"GROUP varnox.rulez", "POST", "QUIT"}));
    QCOMPARE(server.ConnectionCount(), 1);
}

void TestFakeNntpServer::copesWithSplitAndPipelinedInput_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    // The same input is sent in three cuttings: whole, one byte per write, and with the CR LF
    // after each terminating dot split over writes.
    const QByteArray whole = "AUTHINFO USER me\r\nPOST\r\nline\r\n.\r\nPOST\r\n.\r\nQUIT\r\n";
    QTest::newRow("all at once") << QList<QByteArray>{whole};
    QList<QByteArray> bytes;
    for (char c : whole) {
        bytes.append(QByteArray(1, c));
    }
    QTest::newRow("byte by byte") << bytes;
    QTest::newRow("terminator split") << QList<QByteArray>{"AUTHINFO USER me\r\nPOST\r\nline\r\n.",
                                                           "\r", "\nPOST\r\n.", "\r\nQUIT\r\n"};
}

void TestFakeNntpServer::copesWithSplitAndPipelinedInput()
{
    QFETCH(QList<QByteArray>, pieces);
    FakeNntpServer server;
    QVERIFY(server.Listen());
    // The script ends with Close, so the test can wait for the client to be disconnected.
    server.Expect("AUTHINFO USER me")
        .Expect("POST")
        .ExpectArticle()
        .Expect("POST")
        .ExpectArticle()
        .ExpectMatch(QRegularExpression(QStringLiteral("QU.T")))
        .Send("205 bye\r\n")
        .Close();

    QTcpSocket client;
    QVERIFY(Connect(client, server.Port()));
    for (const QByteArray &piece : pieces) {
        client.write(piece);
        // waitForBytesWritten returns false when nothing was left to write, so an empty write
        // buffer also counts as success.
        QVERIFY(client.waitForBytesWritten(1000) || client.bytesToWrite() == 0);
        // Only the short rows pause between writes; the byte-by-byte row writes without delay.
        if (pieces.size() < 10) {
            QTest::qWait(20);
        }
    }
    QVERIFY2(server.WaitForFinished(), qPrintable(server.Failures().join(u'\n')));
    // The second POST was followed only by the terminator, so its article is empty.
    QCOMPARE(server.Articles(), (QList<QByteArray>{"line\r\n", QByteArray()}));
    QCOMPARE(ReadAtLeast(client, 9), QByteArray("205 bye\r\n"));
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
}

void TestFakeNntpServer::receivesLargeArticle()
{
    FakeNntpServer server;
    QVERIFY(server.Listen());
    server.Expect("POST").ExpectArticle().Send("240 ok\r\n");

    // 8 MB of 128-byte lines, with terminator look-alikes that are not one.
    QByteArray line(126, 'y');
    line += "\r\n";
    QByteArray article;
    // Each round adds a 128-byte line plus "..\r\n" and ".x\r\n", 136 bytes, until the article
    // reaches 8 MiB. Neither extra line is a terminator, since each holds more than a lone dot.
    while (article.size() < 8 * 1024 * 1024) {
        article += line;
        article += "..\r\n.x\r\n";
    }
    QTcpSocket client;
    QVERIFY(Connect(client, server.Port()));
    // Command, article and terminator all go out in one write.
    client.write("POST\r\n" + article + ".\r\n");
    QCOMPARE(ReadAtLeast(client, 8), QByteArray("240 ok\r\n"));
    QVERIFY2(server.WaitForFinished(), qPrintable(server.Failures().join(u'\n')));
    QCOMPARE(server.Articles().size(), 1);
    QVERIFY(server.Articles().first() == article);
}

void TestFakeNntpServer::waitSplitsAReply()
{
    FakeNntpServer server;
    QVERIFY(server.Listen());
    // The 300 ms pause lets the client read "200 rea" alone before the rest of the line is sent.
    server.Send("200 rea").Wait(300).Send("dy\r\n");
    QTcpSocket client;
    QVERIFY(Connect(client, server.Port()));
    QCOMPARE(ReadAtLeast(client, 7), QByteArray("200 rea"));
    QCOMPARE(ReadAtLeast(client, 4), QByteArray("dy\r\n"));
    QVERIFY(server.WaitForFinished());
}

void TestFakeNntpServer::closeAndNextConnection()
{
    FakeNntpServer server;
    QVERIFY(server.Listen());
    // Close ends the first connection after its greeting; NextConnection starts the part of the
    // script that the next client gets.
    server.Send("200 first\r\n").Close().NextConnection().Send("200 second\r\n").Expect("QUIT");

    QTcpSocket first;
    QVERIFY(Connect(first, server.Port()));
    QCOMPARE(ReadAtLeast(first, 11), QByteArray("200 first\r\n"));
    QTRY_COMPARE(first.state(), QAbstractSocket::UnconnectedState);
    // The second connection's part is still unplayed.
    QVERIFY(!server.ScriptDone());

    QTcpSocket second;
    QVERIFY(Connect(second, server.Port()));
    QCOMPARE(ReadAtLeast(second, 12), QByteArray("200 second\r\n"));
    second.write("QUIT\r\n");
    QVERIFY2(server.WaitForFinished(), qPrintable(server.Failures().join(u'\n')));
    QCOMPARE(server.ConnectionCount(), 2);
}

void TestFakeNntpServer::silenceKeepsConnectionOpen()
{
    FakeNntpServer server;
    QVERIFY(server.Listen());
    // After Silence the server neither answers nor closes.
    server.Send("200 ready\r\n").Silence();
    QTcpSocket client;
    QVERIFY(Connect(client, server.Port()));
    QCOMPARE(ReadAtLeast(client, 11), QByteArray("200 ready\r\n"));
    client.write("GROUP x\r\n");
    QTest::qWait(200);
    QCOMPARE(client.bytesAvailable(), 0);
    QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
    // A line arriving after Silence is not a failure. The last reportsFailures row expects a line
    // after a plain script end to be reported.
    QVERIFY(server.ScriptDone());
    QVERIFY(server.Failures().isEmpty());
}

void TestFakeNntpServer::reportsFailures_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("closeClient");
    QTest::addColumn<QString>("failure");
    // Each row gives the bytes a client sends against the script "POST then an article" and the
    // text the single failure must contain.
    QTest::newRow("wrong line") << QByteArray("QUIT\r\n") << false
                                << QStringLiteral("expected \"POST\", received \"QUIT\"");
    QTest::newRow("bare LF") << QByteArray("POST\n") << false
                             << QStringLiteral("line \"POST\" not ended by CR LF");
    QTest::newRow("closed while expecting")
        << QByteArray("POST\r\npartial article") << true
        << QStringLiteral("closed by the client while expecting an article");
    QTest::newRow("line after the script") << QByteArray("POST\r\n.\r\nQUIT\r\n") << false
                                           << QStringLiteral("line \"QUIT\" after the end");
}

void TestFakeNntpServer::reportsFailures()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, closeClient);
    QFETCH(QString, failure);
    FakeNntpServer server;
    QVERIFY(server.Listen());
    server.Expect("POST").ExpectArticle();
    QSignalSpy finished(&server, &FakeNntpServer::Finished);
    QTcpSocket client;
    QVERIFY(Connect(client, server.Port()));
    client.write(sent);
    if (closeClient) {
        client.disconnectFromHost();
    }
    // WaitForFinished returns false when the run failed, and Finished is still emitted exactly
    // once.
    QVERIFY(!server.WaitForFinished());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(server.Failures().size(), 1);
    QVERIFY2(server.Failures().first().contains(failure), qPrintable(server.Failures().first()));
}

void TestFakeNntpServer::refusesConnectionBeyondScript()
{
    FakeNntpServer server;
    QVERIFY(server.Listen());
    // The script covers one connection, so the second one is accepted and counted, then closed.
    server.Send("200 only one\r\n");
    QTcpSocket first;
    QTcpSocket second;
    QVERIFY(Connect(first, server.Port()));
    QVERIFY(Connect(second, server.Port()));
    QTRY_COMPARE(second.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(server.ConnectionCount(), 2);
    QVERIFY(!server.ScriptDone());
    // The test expects the failure to describe the second connection as not expected.
    QVERIFY(server.Failures().first().contains(QStringLiteral("not expected")));
}

QTEST_GUILESS_MAIN(TestFakeNntpServer)
#include "tst_FakeNntpServer.moc"
