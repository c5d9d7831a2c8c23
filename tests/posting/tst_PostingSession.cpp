/*
 * Drives PostingSession through NNTP dialogues against servers run in the same process, checking
 * which of its signals fire and in what order. Each data-driven case pairs a scripted
 * FakeNntpServer exchange with the outcome expected from it. The test body hooks owner lambdas to
 * Ready and Accepted so that Post and Quit are called the way an owner would call them, and spies
 * on Confirmed, Failed and Closed. Every connection is made before Open, so no signal can fire
 * unheard once the event loop runs. The last case uses DiscardNntpServer with a read rate cap to
 * check that BytesSent follows what the peer actually read.
 */
#include "PostingSession.h"

#include "DiscardNntpServer.h"
#include "FakeNntpServer.h"
#include "ServerScript.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// QtTest runs each private slot as a test, once per row of the matching _data slot where one
// exists.
class TestPostingSession final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dialogue_data();
    void dialogue();
    void acceptanceStandsUntilContradicted_data();
    void acceptanceStandsUntilContradicted();
    void abortOnConfirmationEndsSilently_data();
    void abortOnConfirmationEndsSilently();
    void duplicateRefusalIsAskedAbout_data();
    void duplicateRefusalIsAskedAbout();
    void progressCountsWhatLeftTheMachine();
};

namespace {

const QByteArray Id = "<a1@quillet.invalid>";
// 12 bytes of header name, 20 of Id, two CR LF pairs, 20000 body bytes and the 5-byte terminator
// make 20041 bytes; the BytesSent sums are compared against this size.
const QByteArray Article = "Message-ID: " + Id + "\r\n\r\n" + QByteArray(20000, 'x') + "\r\n.\r\n";
// Every script here starts this way: the greeting, then a GROUP that the server refuses with 411,
// which the session is expected to get past.
const QByteArrayList Greeting{"S:200 ready", "C:GROUP varnox.rulez", "S:411 no"};

SessionSettings SettingsFor(const FakeNntpServer &server)
{
    SessionSettings settings;
    settings.Server = QStringLiteral("127.0.0.1");
    settings.Port = server.Port();
    settings.TimeoutSeconds = 20;
    settings.WatchdogInterval = 100;
    return settings;
}

// Posts articles, one as each earlier one is accepted, then says QUIT.
void PostInTurn(PostingSession &session, int articles)
{
    // The counter is shared so that the lambda, copied into both connections, keeps a single
    // count.
    const auto posts = std::make_shared<int>(0);
    const auto next = [&session, posts, articles] {
        // With articles 2: Ready posts (count 1), the first Accepted posts (count 2), and the
        // second Accepted finds 2 < 2 false and calls Quit. With articles 0, neither Post nor Quit
        // is called, so the session stays idle after Ready.
        if ((*posts)++ < articles)
            session.Post(Article, Id);
        else if (articles > 0)
            session.Quit();
    };
    QObject::connect(&session, &PostingSession::Ready, &session, next);
    QObject::connect(&session, &PostingSession::Accepted, &session, next);
}

} // namespace

// What each script ends in: "accepted" (then QUIT), or the failure text and
// whether the server turned the connection away at the greeting.
void TestPostingSession::dialogue_data()
{
    QTest::addColumn<bool>("logon");
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QString>("failure"); // empty: accepted, then QUIT
    QTest::addColumn<FailureKind>("kind");

    const QByteArrayList greeting{"S:200 ready", "C:GROUP varnox.rulez", "S:411 no"};
    QTest::newRow("accepted") << false
                              << greeting + QByteArrayList{"C:POST",   "S:340 go", "A",
                                                           "S:240 ok", "C:QUIT",   "S:205 bye"}
                              << QString() << FailureKind::None;
    // With logon set, the session logs on at the first 480 and again at the 480 to its second
    // POST, and this row still ends accepted.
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
        << QString() << FailureKind::None;
    // Without logon configured, a second 480 after a successful logon ends as PostingRefused; the
    // failure text carries the server's reply with its CR LF.
    QTest::newRow("480 at POST again after its logon")
        << false
        << greeting + QByteArrayList{"C:POST",     "S:480 auth",         "C:AUTHINFO USER jo",
                                     "S:381 pass", "C:AUTHINFO PASS pw", "S:281 ok",
                                     "C:POST",     "S:480 again",        "Q"}
        << QStringLiteral("Server not allowing to post. Server replied: 480 again\r\n")
        << FailureKind::PostingRefused;
    QTest::newRow("logon at POST refused")
        << false
        << greeting + QByteArrayList{"C:POST",     "S:480 auth",         "C:AUTHINFO USER jo",
                                     "S:381 pass", "C:AUTHINFO PASS pw", "S:481 no",
                                     "Q"}
        << QStringLiteral("Authentication failed. Server replied: 481 no\r\n")
        << FailureKind::LogonRefused;
    // The refusal comes with the greeting, before any command is sent.
    QTest::newRow("too many connections")
        << false << QByteArrayList{"S:502 too many connections", "Q"}
        << QStringLiteral("Unexpected server response. Server replied: 502 too many "
                          "connections\r\n")
        << FailureKind::ServerRefused;
    QTest::newRow("reset before the article")
        << false << greeting + QByteArrayList{"C:POST", "X"}
        << QStringLiteral("Connection closed by server.") << FailureKind::ConnectionClosed;
    QTest::newRow("article refused")
        << false << greeting + QByteArrayList{"C:POST", "S:340 go", "A", "S:441 no", "Q"}
        << QStringLiteral("Post not accepted. Server replied: 441 no\r\n")
        << FailureKind::ArticleRefused;
    // This test body calls Post without a Message-ID, so a 441 naming 435 ends as
    // DuplicateMessageId instead of being followed by the STAT seen in
    // duplicateRefusalIsAskedAbout.
    QTest::newRow("duplicate refused without a Message-ID of ours")
        << false << greeting + QByteArrayList{"C:POST", "S:340 go", "A", "S:441 435 Duplicate", "Q"}
        << QStringLiteral("Post not accepted. Server replied: 441 435 Duplicate\r\n")
        << FailureKind::DuplicateMessageId;
}

void TestPostingSession::dialogue()
{
    QFETCH(bool, logon);
    QFETCH(QByteArrayList, steps);
    QFETCH(QString, failure);
    QFETCH(FailureKind, kind);

    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, steps);
    PostingSession session;
    QSignalSpy ready(&session, &PostingSession::Ready);
    QSignalSpy accepted(&session, &PostingSession::Accepted);
    QSignalSpy confirmed(&session, &PostingSession::Confirmed);
    QSignalSpy failed(&session, &PostingSession::Failed);
    QSignalSpy closed(&session, &PostingSession::Closed);
    qint64 sent = 0;
    // BytesSent steps are summed so the total can be compared with the article size.
    connect(&session, &PostingSession::BytesSent, this, [&sent](qint64 count) { sent += count; });
    connect(&session, &PostingSession::Ready, this, [&session] { session.Post(Article); });
    connect(&session, &PostingSession::Accepted, this, [&session] { session.Quit(); });

    SessionSettings settings = SettingsFor(server);
    settings.Credentials = {logon, QStringLiteral("jo"), QStringLiteral("pw")};
    session.Open(settings);

    if (failure.isEmpty()) {
        // Closed after the QUIT reply ends the successful path; 5000 ms bounds the wait.
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 5000);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(confirmed.size(), 1); // by the answer to QUIT
        QCOMPARE(failed.size(), 0);
        QCOMPARE(sent, Article.size());
        // The server is expected to hold the article without its final ".\r\n": chopped(3) drops
        // those three bytes and keeps the CR LF before them.
        QCOMPARE(server.Articles(), QList<QByteArray>{Article.chopped(3)});
        QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
        // The first emission's first argument, carried as an NntpFailure in a QVariant.
        QCOMPARE(failed.at(0).at(0).value<NntpFailure>().Text, failure);
        QCOMPARE(failed.at(0).at(0).value<NntpFailure>().Kind, kind);
        QCOMPARE(accepted.size(), 0);
        // After Failed, the session reports itself Closed.
        QCOMPARE(session.State(), ConnectionState::Closed);
        QVERIFY2(server.Failures().isEmpty(), qPrintable(server.Failures().join(u'\n')));
    }
}

void TestPostingSession::acceptanceStandsUntilContradicted_data()
{
    QTest::addColumn<QByteArrayList>("steps"); // after the greeting and the first article's 340
    QTest::addColumn<int>("articles"); // the owner's Post calls, one per Accepted; 0: it waits
    QTest::addColumn<int>("confirmed");
    QTest::addColumn<FailureKind>("kind"); // None: closed after QUIT

    const QByteArrayList first{"C:POST", "S:340 go", "A"};
    // Each 240 is confirmed by the answer to the next command: first the 340 to the second POST,
    // then the 205.
    QTest::newRow("next POST answered 340")
        << first + QByteArrayList{"S:240 ok", "C:POST", "S:340 go", "A",
                                  "S:240 ok", "C:QUIT", "S:205 bye"}
        << 2 << 2 << FailureKind::None;
    // The end of the connection still confirms the first 240, so one confirmation comes along with
    // ConnectionClosed.
    QTest::newRow("closed instead of answering the next POST")
        << first + QByteArrayList{"S:240 ok", "C:POST", "X"} << 2 << 1
        << FailureKind::ConnectionClosed;
    // The close after QUIT counts as a clean end even without a 205: Closed, no Failed, one
    // confirmation.
    QTest::newRow("QUIT not answered")
        << first + QByteArrayList{"S:240 ok", "C:QUIT", "X"} << 1 << 1 << FailureKind::None;
    // A 441 cannot answer POST, so the server is taken as out of step and the earlier 240 is not
    // confirmed.
    QTest::newRow("441 to the next POST after an early 240")
        << first + QByteArrayList{"S:240 ok", "C:POST", "S:441 duplicate", "Q"} << 2 << 0
        << FailureKind::ProtocolDesync;
    QTest::newRow("240 to the next POST after an early 240")
        << first + QByteArrayList{"S:240 ok", "C:POST", "S:240 ok", "Q"} << 2 << 0
        << FailureKind::ProtocolDesync;
    // Both lines come in one read; the second reply has no command to answer.
    QTest::newRow("second reply after the 240, one read")
        << first + QByteArrayList{"S:240 ok\r\n441 refused", "Q"} << 1 << 0
        << FailureKind::ProtocolDesync;
    QTest::newRow("second reply after the 240, its own read")
        << first + QByteArrayList{"S:240 ok", "C:QUIT", "S:441 refused", "Q"} << 1 << 0
        << FailureKind::ProtocolDesync;
    // With articles 0 the owner never posts, so the 240 answers nothing.
    QTest::newRow("a reply while nothing is asked")
        << QByteArrayList{"S:240 stray", "Q"} << 0 << 0 << FailureKind::ProtocolDesync;
}

// A "240" counts once nothing contradicts it: the answer to the next command
// or the end of the connection confirms it; a reply that cannot answer the
// command sent shows the server out of step, and the article before it is
// not confirmed.
void TestPostingSession::acceptanceStandsUntilContradicted()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(int, articles);
    QFETCH(int, confirmed);
    QFETCH(FailureKind, kind);

    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, Greeting + steps);
    PostingSession session;
    PostInTurn(session, articles);
    QSignalSpy confirmations(&session, &PostingSession::Confirmed);
    QSignalSpy failed(&session, &PostingSession::Failed);
    QSignalSpy closed(&session, &PostingSession::Closed);
    session.Open(SettingsFor(server));

    // Waits for whichever end comes first; the sum reaches 1 once either Failed or Closed has
    // fired.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size() + closed.size(), 1, 5000);
    QCOMPARE(confirmations.size(), confirmed);
    if (kind == FailureKind::None) {
        QCOMPARE(closed.size(), 1);
    } else {
        QCOMPARE(failed.at(0).at(0).value<NntpFailure>().Kind, kind);
        // Desync failures are expected to quote the reply that showed the server out of step.
        if (kind == FailureKind::ProtocolDesync)
            QVERIFY2(failed.at(0).at(0).value<NntpFailure>().Text.contains(
                         QStringLiteral("Server replied:")),
                     qPrintable(failed.at(0).at(0).value<NntpFailure>().Text));
    }
    QCOMPARE(session.State(), ConnectionState::Closed);
    QVERIFY2(server.Failures().isEmpty(), qPrintable(server.Failures().join(u'\n')));
}

void TestPostingSession::abortOnConfirmationEndsSilently_data()
{
    QTest::addColumn<QByteArrayList>("steps"); // after the greeting and the first article's 340
    QTest::addColumn<int>("articles");

    const QByteArrayList first{"C:POST", "S:340 go", "A", "S:240 ok"};
    // The second POST is met by a close, which confirms the first 240 before any failure is
    // reported.
    QTest::newRow("confirmed by a failure") << first + QByteArrayList{"C:POST", "X"} << 2;
    QTest::newRow("confirmed by the close after QUIT")
        << first + QByteArrayList{"C:QUIT", "X"} << 1;
    QTest::newRow("confirmed by the 205") << first + QByteArrayList{"C:QUIT", "S:205 bye"} << 1;
}

// The confirmation an end brings comes before the end itself; an owner that
// aborts on hearing it has been promised no further word.
void TestPostingSession::abortOnConfirmationEndsSilently()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(int, articles);

    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, Greeting + steps);
    PostingSession session;
    PostInTurn(session, articles);
    // Aborting inside the Confirmed slot must suppress the Failed or Closed that would otherwise
    // follow.
    connect(&session, &PostingSession::Confirmed, this, [&session] { session.Abort(); });
    QSignalSpy confirmations(&session, &PostingSession::Confirmed);
    QSignalSpy failed(&session, &PostingSession::Failed);
    QSignalSpy closed(&session, &PostingSession::Closed);
    session.Open(SettingsFor(server));

    QTRY_COMPARE_WITH_TIMEOUT(confirmations.size(), 1, 5000);
    // Gives any late Failed or Closed 100 ms of event loop in which to appear.
    QTest::qWait(100);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(closed.size(), 0);
    QCOMPARE(session.State(), ConnectionState::Closed);
}

void TestPostingSession::duplicateRefusalIsAskedAbout_data()
{
    QTest::addColumn<QByteArrayList>("steps"); // after the STAT
    QTest::addColumn<int>("copies");           // articles the server received
    QTest::addColumn<FailureKind>("kind");     // None: accepted, then QUIT
    QTest::newRow("held: 223 names it")
        << QByteArrayList{"S:223 0 " + Id, "C:QUIT", "S:205 bye"} << 1 << FailureKind::None;
    // A 430 means the server lacks the article, so the same article is posted again and two copies
    // arrive.
    QTest::newRow("lacking: 430, the same article again")
        << QByteArrayList{"S:430 no", "C:POST", "S:340 go", "A", "S:240 ok", "C:QUIT", "S:205 bye"}
        << 2 << FailureKind::None;
    QTest::newRow("lacking, refused again")
        << QByteArrayList{"S:430 no", "C:POST", "S:340 go", "A", "S:441 435 Duplicate", "Q"} << 2
        << FailureKind::DuplicateMessageId;
    // A 223 for another Message-ID cannot answer our STAT.
    QTest::newRow("223 for another article")
        << QByteArrayList{"S:223 0 <other@x>", "Q"} << 1 << FailureKind::ProtocolDesync;
    QTest::newRow("240 to the STAT")
        << QByteArrayList{"S:240 ok", "Q"} << 1 << FailureKind::ProtocolDesync;
}

// A refusal of our own Message-ID as a duplicate may mean the server took the
// article before (a lost "240"): STAT on the same connection says which.
void TestPostingSession::duplicateRefusalIsAskedAbout()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(int, copies);
    QFETCH(FailureKind, kind);

    FakeNntpServer server;
    QVERIFY(server.Listen());
    // Every row starts with the duplicate refusal and the STAT for our Id that it must prompt, and
    // then continues with its own steps.
    Script(server,
           Greeting +
               QByteArrayList{"C:POST", "S:340 go", "A", "S:441 435 Duplicate", "C:STAT " + Id} +
               steps);
    PostingSession session;
    QStringList events;
    qint64 sent = 0;
    // Passing Id lets the session recognise the duplicate refusal as being about its own article.
    connect(&session, &PostingSession::Ready, this, [&] { session.Post(Article, Id); });
    connect(&session, &PostingSession::Sending, this,
            [&] { events << QStringLiteral("sending at %1").arg(sent); });
    connect(&session, &PostingSession::BytesSent, this, [&](qint64 count) { sent += count; });
    connect(&session, &PostingSession::DuplicateRefused, this,
            [&](const QByteArray &reply) { events << QString::fromLatin1(reply.trimmed()); });
    connect(&session, &PostingSession::Accepted, this, [&] {
        events << QStringLiteral("accepted");
        session.Quit();
    });
    QSignalSpy closed(&session, &PostingSession::Closed);
    QSignalSpy failed(&session, &PostingSession::Failed);
    session.Open(SettingsFor(server));

    QTRY_COMPARE_WITH_TIMEOUT(closed.size() + failed.size(), 1, 5000);
    QCOMPARE(server.Articles().size(), copies);
    for (const QByteArray &article : server.Articles())
        QVERIFY(article.startsWith(QByteArray("Message-ID: " + Id)));
    // Each copy counts in full, so the 430 rows expect 2 × 20041 = 40082 bytes.
    QCOMPARE(sent, copies * Article.size());
    if (kind == FailureKind::None) {
        QCOMPARE(closed.size(), 1);
        QCOMPARE(events.last(), QStringLiteral("accepted"));
        QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    } else {
        QCOMPARE(failed.at(0).at(0).value<NntpFailure>().Kind, kind);
        QVERIFY(!events.contains(QStringLiteral("accepted")));
    }
    // Sending comes before any BytesSent, hence "sending at 0". The refusal is reported next,
    // trimmed, through DuplicateRefused.
    QCOMPARE(events.mid(0, 2),
             (QStringList{QStringLiteral("sending at 0"), QStringLiteral("441 435 Duplicate")}));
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
    // Timing starts when the session begins sending, not at Open, so the connection and GROUP
    // exchange are not counted.
    connect(&session, &PostingSession::Sending, this, [&] { clock.start(); });
    connect(&session, &PostingSession::BytesSent, this, [&](qint64 count) {
        emptyStep = emptyStep || count <= 0;
        // Records the total as it stood before the first step that arrives 200 ms or more after
        // sending began.
        if (sentAtFifth < 0 && clock.elapsed() >= 200)
            sentAtFifth = sent;
        sent += count;
        // No step may take the sum past the article's size.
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
    // Allows 20000 ms, far more than the transfer should take at the cap.
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 20000);
    QVERIFY(!emptyStep);
    QVERIFY(!overshot);
    QCOMPARE(sentAtAnswer, article.size());
    // At the cap, about a fifth should have left after 200 ms. The bound of three quarters
    // (2,250,015 bytes) leaves room for timing noise but still fails if the system's early take of
    // most of the article were counted as sent.
    QVERIFY2(sentAtFifth >= 0 && sentAtFifth < article.size() * 3 / 4,
             qPrintable(QString::number(sentAtFifth)));
}

QTEST_GUILESS_MAIN(TestPostingSession)
#include "tst_PostingSession.moc"
