#include "CuttingProxy.h"
#include "FakeNntpServer.h"
#include "ServerScript.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Reads until the peer ends the stream (or 5 s pass).
QByteArray ReadToEnd(QTcpSocket &client)
{
    QByteArray received;
    (void)QTest::qWaitFor(
        [&] {
            received += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    return received + client.readAll();
}

QByteArray ReadAtLeast(QTcpSocket &client, qsizetype count)
{
    QByteArray received;
    (void)QTest::qWaitFor(
        [&] {
            received += client.readAll();
            return received.size() >= count;
        },
        5000);
    return received;
}

// POST with the server's go-ahead, then the article; the caller reads the reply.
bool SendArticle(QTcpSocket &client, const QByteArray &article)
{
    client.write("POST\r\n");
    if (ReadAtLeast(client, 8) != "340 go\r\n") {
        return false;
    }
    client.write(article + ".\r\n");
    return true;
}

} // namespace

class TestCuttingProxy final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cutsAfterTheNthAcceptedReply();
    void forwardsUntouchedWithoutCut();
};

void TestCuttingProxy::cutsAfterTheNthAcceptedReply()
{
    FakeNntpServer server;
    QVERIFY(server.Listen());
    // The second "240" comes split over two reads, the third in one read with
    // the second: the client must get exactly the first two lines.
    Script(server, {"S:200 ready",
                    "C:POST",
                    "S:340 go",
                    "A",
                    "S:240 first",
                    "C:POST",
                    "S:340 go",
                    "A",
                    "R:24",
                    "W:100",
                    "R:0 second\r\n240 third\r\n",
                    "N",
                    "S:200 again",
                    "C:POST",
                    "S:340 go",
                    "A",
                    "S:240 fourth",
                    "C:QUIT",
                    "S:205 bye",
                    "X"});

    CuttingProxy proxy(server.Port());
    QVERIFY(proxy.Listen());
    proxy.CutAfter(2);
    QSignalSpy cut(&proxy, &CuttingProxy::Cut);

    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, proxy.Port());
    QCOMPARE(ReadAtLeast(first, 11), QByteArray("200 ready\r\n"));
    QVERIFY(SendArticle(first, "body\r\n"));
    QCOMPARE(ReadAtLeast(first, 11), QByteArray("240 first\r\n"));
    QVERIFY(SendArticle(first, "body\r\n"));
    QCOMPARE(ReadToEnd(first), QByteArray("240 second\r\n"));
    QCOMPARE(cut.count(), 1);

    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, proxy.Port());
    QCOMPARE(ReadAtLeast(second, 11), QByteArray("200 again\r\n"));
    QVERIFY(SendArticle(second, "body\r\n"));
    QCOMPARE(ReadAtLeast(second, 12), QByteArray("240 fourth\r\n"));
    second.write("QUIT\r\n");
    QCOMPARE(ReadToEnd(second), QByteArray("205 bye\r\n"));

    QVERIFY2(server.WaitForFinished(), qPrintable(server.Failures().join(u'\n')));
    QCOMPARE(proxy.CutCount(), 1);
    QCOMPARE(proxy.AcceptedCount(), 3);
    QCOMPARE(proxy.ConnectionCount(), 2);
}

void TestCuttingProxy::forwardsUntouchedWithoutCut()
{
    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, {"S:200 ready", "C:POST", "S:340 go", "A", "S:240 ok"});
    CuttingProxy proxy(server.Port());
    QVERIFY(proxy.Listen());

    QByteArray article;
    for (int i = 0; article.size() < qsizetype(3) * 1024 * 1024; ++i) {
        article += "..line " + QByteArray::number(i) + "\r\n";
    }
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, proxy.Port());
    QCOMPARE(ReadAtLeast(client, 11), QByteArray("200 ready\r\n"));
    QVERIFY(SendArticle(client, article));
    QCOMPARE(ReadAtLeast(client, 8), QByteArray("240 ok\r\n"));
    QVERIFY2(server.WaitForFinished(), qPrintable(server.Failures().join(u'\n')));
    QVERIFY(server.Articles().value(0) == article);
    QCOMPARE(proxy.CutCount(), 0);
}

QTEST_GUILESS_MAIN(TestCuttingProxy)
#include "tst_CuttingProxy.moc"
