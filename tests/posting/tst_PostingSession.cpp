#include "PostingSession.h"

#include "DiscardNntpServer.h"
#include "FakeNntpServer.h"
#include "ServerScript.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

class TestPostingSession final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dialogue_data();
    void dialogue();
    void duplicateRefusalKeepsTheConnection();
    void progressCountsWhatLeftTheMachine();
};

namespace {

const QByteArray Article = "Subject: test\r\n\r\n" + QByteArray(20000, 'x') + "\r\n.\r\n";

} // namespace

// What each script ends in: "accepted" (then QUIT), or the failure text and
// whether the server turned the connection away at the greeting.
void TestPostingSession::dialogue_data()
{
    QTest::addColumn<bool>("logon");
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QString>("failure"); // empty: accepted, then QUIT
    QTest::addColumn<bool>("refused");

    const QByteArrayList greeting{"S:200 ready", "C:GROUP varnox.rulez", "S:411 no"};
    QTest::newRow("accepted") << false
                              << greeting + QByteArrayList{"C:POST",   "S:340 go", "A",
                                                           "S:240 ok", "C:QUIT",   "S:205 bye"}
                              << QString() << false;
    QTest::newRow("logon, then 480 at POST")
        << true << QByteArrayList{"S:200 ready", "C:GROUP varnox.rulez",
                                  "S:480 auth",  "C:AUTHINFO USER jo",
                                  "S:381 pass",  "C:AUTHINFO PASS pw",
                                  "S:281 ok",    "C:POST",
                                  "S:480 again", "C:AUTHINFO USER jo",
                                  "S:381 pass",  "C:AUTHINFO PASS pw",
                                  "S:281 ok",    "C:POST",
                                  "S:340 go",    "A",
                                  "S:240 ok",    "C:QUIT",
                                  "S:205 bye"}
        << QString() << false;
    QTest::newRow("too many connections")
        << false << QByteArrayList{"S:502 too many connections", "Q"}
        << QStringLiteral("Unexpected server response. Server replied: 502 too many "
                          "connections\r\n")
        << true;
    QTest::newRow("reset before the article")
        << false << greeting + QByteArrayList{"C:POST", "X"}
        << QStringLiteral("Connection closed by server.") << false;
    QTest::newRow("article refused")
        << false << greeting + QByteArrayList{"C:POST", "S:340 go", "A", "S:441 no", "Q"}
        << QStringLiteral("Post not accepted. Server replied: 441 no\r\n") << false;
}

void TestPostingSession::dialogue()
{
    QFETCH(bool, logon);
    QFETCH(QByteArrayList, steps);
    QFETCH(QString, failure);
    QFETCH(bool, refused);

    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, steps);
    PostingSession session;
    QSignalSpy ready(&session, &PostingSession::Ready);
    QSignalSpy accepted(&session, &PostingSession::Accepted);
    QSignalSpy failed(&session, &PostingSession::Failed);
    QSignalSpy closed(&session, &PostingSession::Closed);
    qint64 sent = 0;
    connect(&session, &PostingSession::BytesSent, this, [&sent](qint64 count) { sent += count; });
    connect(&session, &PostingSession::Ready, this, [&session] { session.Post(Article); });
    connect(&session, &PostingSession::Accepted, this, [&session] { session.Quit(); });

    SessionSettings settings;
    settings.Server = QStringLiteral("127.0.0.1");
    settings.Port = server.Port();
    settings.Credentials = {logon, QStringLiteral("jo"), QStringLiteral("pw")};
    settings.TimeoutSeconds = 20;
    settings.WatchdogInterval = 100;
    session.Open(settings);

    if (failure.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 5000);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(sent, Article.size());
        QCOMPARE(server.Articles(), QList<QByteArray>{Article.chopped(3)});
        QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
        QCOMPARE(failed.at(0).at(0).toString(), failure);
        QCOMPARE(failed.at(0).at(1).toBool(), refused);
        QCOMPARE(accepted.size(), 0);
        QCOMPARE(session.State(), ConnectionState::Closed);
        QVERIFY2(server.Failures().isEmpty(), qPrintable(server.Failures().join(u'\n')));
    }
}

// An owner that can give the article a new Message-ID hears of a duplicate
// refusal on a connection that stays open, and posts again on it; the
// article's bytes follow Sending and are counted once per attempt.
void TestPostingSession::duplicateRefusalKeepsTheConnection()
{
    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server,
           {"S:200 ready", "C:GROUP varnox.rulez", "S:411 no", "C:POST", "S:340 go", "A",
            "S:441 435 Duplicate", "C:POST", "S:340 go", "A", "S:240 ok", "C:QUIT", "S:205 bye"});
    PostingSession session;
    QStringList events;
    qint64 sent = 0;
    connect(&session, &PostingSession::Ready, this, [&] { session.Post(Article, true); });
    connect(&session, &PostingSession::Sending, this,
            [&] { events << QStringLiteral("sending at %1").arg(sent); });
    connect(&session, &PostingSession::BytesSent, this, [&](qint64 count) { sent += count; });
    connect(&session, &PostingSession::DuplicateRefused, this, [&](const QByteArray &reply) {
        events << QString::fromLatin1(reply.trimmed());
        QCOMPARE(session.State(), ConnectionState::Idle);
        session.Post(Article, false);
    });
    connect(&session, &PostingSession::Accepted, this, [&] {
        events << QStringLiteral("accepted");
        session.Quit();
    });
    QSignalSpy closed(&session, &PostingSession::Closed);
    QSignalSpy failed(&session, &PostingSession::Failed);
    SessionSettings settings;
    settings.Server = QStringLiteral("127.0.0.1");
    settings.Port = server.Port();
    settings.WatchdogInterval = 100;
    session.Open(settings);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 5000);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(events,
             (QStringList{QStringLiteral("sending at 0"), QStringLiteral("441 435 Duplicate"),
                          QStringLiteral("sending at %1").arg(Article.size()),
                          QStringLiteral("accepted")}));
    QCOMPARE(sent, 2 * Article.size());
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
}

// Against a server that reads 3 MB a second, the article's bytes count as
// they leave, not as the system takes them (it takes most of the article at
// once): the steps never pass the article's end, the last comes with the
// server's answer, and a fifth of a second in far from all was counted.
void TestPostingSession::progressCountsWhatLeftTheMachine()
{
#ifndef Q_OS_LINUX
    QSKIP("counted as taken where the system does not say what left");
#endif
    DiscardNntpServer server;
    server.SetRateCap(3);
    QVERIFY(server.Start());
    const QByteArray article =
        "Subject: big\r\n\r\n" + QByteArray(qsizetype(3) * 1000 * 1000, 'x') + "\r\n.\r\n";
    PostingSession session;
    QElapsedTimer clock;
    qint64 sent = 0;
    qint64 sentAtFifth = -1;
    bool overshot = false;
    bool emptyStep = false;
    connect(&session, &PostingSession::Ready, this, [&] { session.Post(article); });
    connect(&session, &PostingSession::Sending, this, [&] { clock.start(); });
    connect(&session, &PostingSession::BytesSent, this, [&](qint64 count) {
        emptyStep = emptyStep || count <= 0;
        if (sentAtFifth < 0 && clock.elapsed() >= 200)
            sentAtFifth = sent;
        sent += count;
        overshot = overshot || sent > article.size();
    });
    qint64 sentAtAnswer = -1;
    connect(&session, &PostingSession::Accepted, this, [&] {
        sentAtAnswer = sent;
        session.Quit();
    });
    QSignalSpy closed(&session, &PostingSession::Closed);
    SessionSettings settings;
    settings.Server = QStringLiteral("127.0.0.1");
    settings.Port = server.Port();
    settings.WatchdogInterval = 100;
    session.Open(settings);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 20000);
    QVERIFY(!emptyStep);
    QVERIFY(!overshot);
    QCOMPARE(sentAtAnswer, article.size());
    QVERIFY2(sentAtFifth >= 0 && sentAtFifth < article.size() * 3 / 4,
             qPrintable(QString::number(sentAtFifth)));
}

QTEST_GUILESS_MAIN(TestPostingSession)
#include "tst_PostingSession.moc"
