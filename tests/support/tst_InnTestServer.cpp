/*
 * Starts one InnTestServer for the whole class and talks to it through NntpTestClient. The tests
 * post on the anonymous and the logon port and read the stored articles back, compare LIST against
 * the postable groups, and check NEWGROUPS after a group is created. The server lives in the Inn
 * member and is started in initTestCase, so the tests share its state and run in their declared
 * order.
 */
#include "InnTestServer.h"
#include "NntpTestClient.h"

#include <QDateTime>
#include <QtTest>

class TestInnTestServer final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void postsOnBothPortsAndReadsBack();
    void listsPostableGroups();
    void newGroupShowsInNewgroups();

private:
    InnTestServer Inn;
};

void TestInnTestServer::initTestCase()
{
    // On failure the message is the server's own error text.
    QVERIFY2(Inn.Start(), qPrintable(Inn.ErrorText()));
    // Exactly two postable groups, in sorted order, plus at least one read-only group.
    QCOMPARE(Inn.PostableGroups(),
             (QStringList{QStringLiteral("alt.binaries.test"), QStringLiteral("alt.test")}));
    QVERIFY(!Inn.ReadOnlyGroups().isEmpty());
}

void TestInnTestServer::postsOnBothPortsAndReadsBack()
{
    // A line that starts with "." and a 1.5 MB body: stuffing undone, size kept.
    const QByteArray body = ".leading dot\r\n" + QByteArray(1500000, 'x') + "\r\nlast line\r\n";
    const auto article = [&](const QByteArray &subject) -> QByteArray {
        return "From: Tester <tester@example.test>\r\nNewsgroups: alt.binaries.test\r\n"
               "Subject: " +
               subject + "\r\n\r\n" + body;
    };

    NntpTestClient anonymous;
    // On this port a POST is accepted at once.
    QVERIFY(anonymous.Connect(Inn.AnonymousPort()).startsWith("200"));
    QVERIFY(anonymous.Command("POST").startsWith("340"));
    const QByteArray accepted = anonymous.PostArticle(article("anonymous"));
    QVERIFY2(accepted.startsWith("240"), accepted.constData());

    NntpTestClient logon;
    QVERIFY(logon.Connect(Inn.LogonPort()).startsWith("200"));
    // The logon port answers POST with 480 until AUTHINFO USER (381) and AUTHINFO PASS (281)
    // succeed.
    QVERIFY(logon.Command("POST").startsWith("480"));
    QVERIFY(logon.Command("AUTHINFO USER " + Inn.User().toUtf8()).startsWith("381"));
    QVERIFY(logon.Command("AUTHINFO PASS " + Inn.Password().toUtf8()).startsWith("281"));
    QVERIFY(logon.Command("POST").startsWith("340"));
    const QByteArray loggedOn = logon.PostArticle(article("logged on"));
    QVERIFY2(loggedOn.startsWith("240"), loggedOn.constData());

    const QList<QByteArray> articles = Inn.Articles(QStringLiteral("alt.binaries.test"));
    // Two articles are expected, in posting order, which the subject loop relies on. The count
    // holds only because no earlier test posts to this group.
    QVERIFY2(articles.size() == 2, qPrintable(Inn.ErrorText()));
    const QList<QByteArray> subjects{"anonymous", "logged on"};
    for (qsizetype i = 0; i < articles.size(); ++i) {
        QVERIFY(articles[i].contains(QByteArray("\r\nSubject: " + subjects[i] + "\r\n")));
        // The server adds a Message-ID header that the posts did not carry.
        QVERIFY(articles[i].contains("\r\nMessage-ID: <"));
        // Ending with the blank line and the exact body shows that the leading dot came back
        // unstuffed and nothing was cut.
        QVERIFY(articles[i].endsWith(QByteArray("\r\n\r\n" + body)));
    }
    QVERIFY(Inn.Articles(QStringLiteral("alt.test")).isEmpty());
    QVERIFY(Inn.ErrorText().isEmpty());
}

void TestInnTestServer::listsPostableGroups()
{
    NntpTestClient client;
    QVERIFY(client.Connect(Inn.AnonymousPort()).startsWith("200"));
    QVERIFY(client.Command("LIST").startsWith("215"));
    QStringList postable;
    for (const QByteArray &line : client.ReadBlock().split('\n')) {
        // trimmed drops the CR. A LIST line holds group, high, low and posting flag, and "y" marks
        // a postable group.
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 4 && fields[3] == "y") {
            postable.append(QString::fromUtf8(fields[0]));
        }
    }
    // Sorted so that the order of the reply does not matter.
    postable.sort();
    QCOMPARE(postable, Inn.PostableGroups());
}

void TestInnTestServer::newGroupShowsInNewgroups()
{
    // One minute back, so a group created just now falls after the cutoff even if the clocks
    // differ slightly.
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-60);
    QVERIFY2(Inn.CreateGroup(QStringLiteral("alt.test.fresh")), qPrintable(Inn.ErrorText()));
    NntpTestClient client;
    QVERIFY(client.Connect(Inn.AnonymousPort()).startsWith("200"));
    const QByteArray command =
        "NEWGROUPS " + since.toString(QStringLiteral("yyMMdd HHmmss")).toLatin1() + " GMT";
    QVERIFY(client.Command(command).startsWith("231"));
    // The groups of the set-up are older than any test, so only the new one shows.
    QCOMPARE(client.ReadBlock(), QByteArray("alt.test.fresh 0 1 y\r\n"));
}

QTEST_GUILESS_MAIN(TestInnTestServer)
#include "tst_InnTestServer.moc"
