/*
 * Drives PostingEngine through whole posting runs against a scripted news server from
 * EngineFixture, and checks what the server received, what the host recorded (errors, status
 * texts, byte counts, batch totals, list state) and the signals the engine emitted. Most slots
 * build a fixture, add files, queue a server script, call StartPosting and wait for the host to
 * see the run finish, then compare. Some slots replace the scripted server with a raw socket
 * listener or a thread of their own to cause resets, full accept queues or refused connects.
 * Data-driven slots read their rows with QFETCH, so one slot covers several server replies.
 */
#include "PostingEngine.h"

#include "Crc32.h"
#include "EngineFixture.h"
#include "ServerScript.h"
#include "TestData.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Each private slot is one Qt Test case; a slot with a _data twin runs once per row of that table,
// and QFETCH reads that row's columns.
class TestPostingEngine final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void BatchOfTwoFiles();
    void SinglePartRunEndsWithQuit();
    void DuplicateOfOwnMessageIdIsAskedAbout_data();
    void DuplicateOfOwnMessageIdIsAskedAbout();
    void EventsOfARun_data();
    void EventsOfARun();
    void LogonDialogue();
    void LogonAtPost_data();
    void LogonAtPost();
    void WireTraceHidesSecrets();
    void FailuresEndTheRun_data();
    void FailuresEndTheRun();
    void RepliesSplitAndJoined();
    void ResetWhileSendingAnArticle();
    void ReplyTimeouts_data();
    void ReplyTimeouts();
    void ConnectFailures_data();
    void ConnectFailures();
    void ConnectionTimeout();
    void LogonDataWithLineBreakIsNeverSent();
    void FirstPartGoesBeforeTheFileIsRead();
    void LastPartNamesTheFileCrc_data();
    void LastPartNamesTheFileCrc();
    void ResumeTenPartFile();
    void StartChecks_data();
    void StartChecks();
    void WindowSignalsFrameARun_data();
    void WindowSignalsFrameARun();
};

// One connection carries a description and two files: a.bin of 10,000 bytes splits into 8,192 +
// 1,808 bytes, and b.bin of 100 fits one part, so four POSTs follow the group probe before a
// single QUIT.
void TestPostingEngine::BatchOfTwoFiles()
{
    EngineFixture f;
    f.Host.Settings.SSize = 8; // 8,192-byte parts
    f.Host.Subject = QStringLiteral("Holiday");
    f.Host.Description = QStringLiteral(".\nmore");
    const QByteArray a = RandomBytes(10000, 1);
    f.AddFile(QStringLiteral("a.bin"), a);
    f.AddFile(QStringLiteral("b.bin"), RandomBytes(100, 2));
    // Four PostOne steps: one for the description, two for a.bin's parts and one for b.bin.
    QByteArrayList steps = Opening;
    for (int i = 0; i < 4; ++i)
        steps += PostOne;
    steps += {"C:QUIT", "S:205 bye"};
    Script(f.Server, steps);
    QSignalSpy ended(f.Engine.get(), &PostingEngine::SessionEnded);

    QCOMPARE(f.Engine->StartPosting(), StartResult::Started);
    QVERIFY(f.WaitForFinish());
    QVERIFY(f.Server.WaitForFinished());
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(f.Server.Failures(), QStringList());
    QCOMPARE(f.Host.Errors, QStringList());
    QVERIFY(f.Host.List.IsEmpty());
    QVERIFY(!f.Host.ListRed);
    QVERIFY(!f.Engine->PostingActive());
    // After a completed run the description flag is cleared as well as the active and connection
    // flags.
    QVERIFY(!f.Engine->DescriptionPosted());
    QVERIFY(!f.Engine->ConnectionOpen());

    // No logon is scripted, so the group probe is the only command before the posts.
    QCOMPARE(f.Server.ReceivedLines(),
             (QList<QByteArray>{"GROUP varnox.rulez", "POST", "POST", "POST", "POST", "QUIT"}));
    const QList<QByteArray> articles = f.Server.Articles();
    QCOMPARE(articles.size(), 4);
    // The description is numbered file 0 of the batch's 2 files, while each part's subject carries
    // its file's number and the part count.
    QCOMPARE(HeaderValue(articles[0], "Subject"),
             QByteArray("Holiday [0/2] - Post Description (1/1)"));
    QCOMPARE(HeaderValue(articles[1], "Subject"),
             QByteArray("Holiday [1/2]  - \"a.bin\" yEnc (1/2)"));
    QCOMPARE(HeaderValue(articles[2], "Subject"),
             QByteArray("Holiday [1/2]  - \"a.bin\" yEnc (2/2)"));
    QCOMPARE(HeaderValue(articles[3], "Subject"),
             QByteArray("Holiday [2/2]  - \"b.bin\" yEnc (1/1)"));
    // The description's "." line went out stuffed, so the article did not end there.
    QVERIFY(ArticleBody(articles[0]).contains("Description:\r\n..\r\nmore\r\n"));
    // a.bin's second part starts one byte past the first: begin=8193 and end=10000 cover 1,808
    // bytes, while size still names the whole file.
    QVERIFY(ArticleBody(articles[2])
                .startsWith("=ybegin part=2 line=128 size=10000 name=a.bin\r\n"
                            "=ypart begin=8193 end=10000\r\n"));
    // Every article, description included, goes to the configured newsgroup and carries a Lines
    // header checked against its own body.
    for (const QByteArray &article : articles) {
        QCOMPARE(HeaderValue(article, "Newsgroups"), QByteArray("alt.binaries.test"));
        // Lines is 1 + the LF bytes of the body; the server kept one more CR LF.
        QCOMPARE(HeaderValue(article, "Lines").toLongLong(), ArticleBody(article).count('\n'));
    }

    // Every article left in chunks of 4,096 bytes and a remainder, each counted once.
    QCOMPARE(f.Host.ArticleLengths.size(), 4);
    qint64 total = 0;
    bool sawThreeChunks = false;
    // Worked case: an article of 9,000 bytes is expected as 4,096, 4,096 and 808; one of exactly
    // 8,192 as two chunks of 4,096 with no remainder.
    for (int i = 0; i < 4; ++i) {
        const qint64 length = f.Host.ArticleLengths[i];
        QList<qint64> expected(length / 4096, 4096);
        if (length % 4096)
            expected.append(length % 4096);
        QCOMPARE(f.Host.ArticleChunks[i], expected);
        QCOMPARE(articles[i].size() + 3, length); // the server strips ".\r\n"
        sawThreeChunks = sawThreeChunks || expected.size() >= 3;
        total += length;
    }
    // At least one article must need three or more chunks, so the check covers more than single
    // chunks and remainders.
    QVERIFY(sawThreeChunks);
    // BytesSent must equal the sum of the four wire lengths, description included, which fails if
    // a chunk is counted twice or skipped.
    QCOMPARE(f.Host.BytesSent, total);
    QCOMPARE(f.Host.ClockStarts, 1);
    // The batch maximum grows by each part article's overhead, not by the description.
    QCOMPARE(f.Host.BatchMaximums.last(), 10100 + (total - f.Host.ArticleLengths[0]) - 10100);
}

// Every row scripts the part's article refused with 441 435, a STAT for the part's ID, and then
// the server's answer to that STAT.
void TestPostingEngine::DuplicateOfOwnMessageIdIsAskedAbout_data()
{
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<int>("articles"); // the server received, all under the part's first ID
    QTest::addColumn<bool>("done");
    // Up to the STAT the description (taking id1) and the first copy of the part (taking id2) have
    // reached the server.
    const QByteArrayList duplicate =
        Opening + PostOne +
        QByteArrayList{"C:POST", "S:340 go", "A", "S:441 435 Duplicate",
                       "C:STAT <id2@quillet.invalid>"};
    const QByteArrayList quit{"C:QUIT", "S:205 bye"};
    // Held: 223 to STAT means the part counts, two articles arrived and the run ends with QUIT.
    QTest::newRow("held") << duplicate + QByteArrayList{"S:223 0 <id2@quillet.invalid>"} + quit << 2
                          << true;
    // Lacking: 430 to STAT and the part is posted a third time overall, under id2, and accepted.
    QTest::newRow("lacking, posted again")
        << duplicate + QByteArrayList{"S:430 no"} + PostOne + quit << 3 << true;
    // Refused again: no QUIT is scripted, and done=false expects only the description to be
    // accepted and the file to stay in the list.
    QTest::newRow("lacking, refused again")
        << duplicate + QByteArrayList{"S:430 no", "C:POST", "S:340 go", "A", "S:441 435 Duplicate"}
        << 3 << false;
}

// A refusal of our own Message-ID as a duplicate is asked about with STAT on
// the same connection: held, the part counts; lacking, it goes out once more
// under the same Message-ID (no second copy under another), and a second
// refusal stands.
void TestPostingEngine::DuplicateOfOwnMessageIdIsAskedAbout()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(int, articles);
    QFETCH(bool, done);
    EngineFixture f;
    const QString path = f.AddFile(QStringLiteral("one.bin"), RandomBytes(1000, 5));
    Script(f.Server, steps);
    // Counts the Message-IDs the engine asks for: 1 for the description, 2 for the part, so a
    // retry under a fresh ID would make made 3 and fail below.
    int made = 0;
    f.Engine->SetMessageIdSource([&made] {
        ++made;
        return QByteArray("<id" + QByteArray::number(made) + "@quillet.invalid>");
    });
    QList<ArticleRecord> accepted;
    connect(f.Engine.get(), &PostingEngine::ArticleAccepted, this,
            [&](const ArticleRecord &article) { accepted << article; });
    QCOMPARE(f.Engine->StartPosting(), StartResult::Started);
    QVERIFY(f.WaitForFinish());
    const QList<QByteArray> received = f.Server.Articles();
    QCOMPARE(received.size(), articles);
    // Index 0 is the description; every later received article is a copy of the part and must
    // carry id2.
    for (qsizetype i = 1; i < received.size(); ++i)
        QCOMPARE(HeaderValue(received[i], "Message-ID"), QByteArray("<id2@quillet.invalid>"));
    QCOMPARE(made, 2);
    // The description is always accepted here; the part only when the row is done.
    QCOMPARE(accepted.size(), done ? 2 : 1);
    QCOMPARE(f.Host.List.IsEmpty(), done);
    if (done) {
        QCOMPARE(accepted.last().MessageId, QByteArray("<id2@quillet.invalid>"));
        QCOMPARE(accepted.last().FilePath, path);
    }
}

// A 300-byte file with default settings goes out as one part after the description, and the run
// must still end cleanly when QUIT gets no reply.
void TestPostingEngine::SinglePartRunEndsWithQuit()
{
    EngineFixture f;
    f.AddFile(QStringLiteral("one.bin"), RandomBytes(300, 3));
    // The server never answers QUIT: the engine closes after a few ticks.
    Script(f.Server, Opening + PostOne + PostOne + QByteArrayList{"C:QUIT"});
    QSignalSpy ended(f.Engine.get(), &PostingEngine::SessionEnded);
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    QVERIFY(f.Server.WaitForFinished());
    QTRY_COMPARE(ended.count(), 1);
    QVERIFY(f.Host.List.IsEmpty());
    QVERIFY(!f.Engine->DescriptionPosted());
    QVERIFY(!f.Engine->PostingActive());
    QCOMPARE(f.Host.Errors, QStringList());
    QCOMPARE(f.Server.ReceivedLines().last(), QByteArray("QUIT"));
    // With no subject set the part's subject starts directly at the file number.
    QCOMPARE(HeaderValue(f.Server.Articles().last(), "Subject"),
             QByteArray("[1/1] \"one.bin\" yEnc (1/1)"));
}

// Each row lists the expected events in order; an empty cancelAt means Stop is never pressed.
void TestPostingEngine::EventsOfARun_data()
{
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QString>("cancelAt"); // Stop is pressed once this event was seen
    QTest::addColumn<QStringList>("events");

    // Events shared by three rows: the description and part 1 were accepted and part 2 was
    // started.
    const QStringList twoParts = {
        QStringLiteral("started description"), QStringLiteral("accepted description"),
        QStringLiteral("started part a.bin (1/2)"), QStringLiteral("accepted part a.bin (1/2)"),
        QStringLiteral("started part a.bin (2/2)")};
    QTest::newRow("done") << (Opening + PostOne + PostOne + PostOne +
                              QByteArrayList{"C:QUIT", "S:205 bye"})
                          << QString()
                          << (twoParts + QStringList{QStringLiteral("accepted part a.bin (2/2)"),
                                                     QStringLiteral("finished done")});
    // Failed: 441 to part 2's article leaves it started but never accepted.
    QTest::newRow("failed") << (Opening + PostOne + PostOne +
                                QByteArrayList{"C:POST", "S:340 go", "A", "S:441 no"})
                            << QString()
                            << (twoParts + QStringList{QStringLiteral("finished failed")});
    // A 400 greeting ends the run before any article, so only the finish event is seen.
    QTest::newRow("failed before any article") << QByteArrayList{"S:400 go away"} << QString()
                                               << QStringList{QStringLiteral("finished failed")};
    // Cancelled: Stop is queued once part 2 has started; the server answers POST with 340 and then
    // sends nothing.
    QTest::newRow("cancelled") << (Opening + PostOne + PostOne +
                                   QByteArrayList{"C:POST", "S:340 go"})
                               << twoParts.last()
                               << (twoParts + QStringList{QStringLiteral("finished cancelled")});
}

// What the window and quillet-post show comes from these events alone: every
// article is announced before its bytes and accepted only on "240", and a run
// ends once, with how it ended.
void TestPostingEngine::EventsOfARun()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QString, cancelAt);
    QFETCH(QStringList, events);
    EngineFixture f;
    f.Host.Settings.SSize = 8; // 8,192-byte parts
    f.AddFile(QStringLiteral("a.bin"), RandomBytes(10000, 13));
    Script(f.Server, steps);

    QStringList seen;
    QList<qint64> startedBytes;
    QList<qint64> bytesSentAtStart;
    // Labels a description bare and a part with a "part " prefix, giving for instance "part a.bin
    // (1/2)".
    const auto name = [](const ArticleRecord &article) -> QString {
        return (article.Kind == ArticleKind::Description ? QString() : QStringLiteral("part ")) +
               ArticleLabel(article);
    };
    // Queued so CancelPosting runs after the signal handler returns, not from inside the engine's
    // emit.
    const auto note = [&](const QString &event) {
        seen << event;
        if (event == cancelAt)
            QMetaObject::invokeMethod(
                f.Engine.get(), [&] { f.Engine->CancelPosting(); }, Qt::QueuedConnection);
    };
    connect(f.Engine.get(), &PostingEngine::ArticleStarted, this,
            [&](const ArticleRecord &article) {
                // Records the announced size and the host's byte count at the moment each article
                // starts.
                startedBytes << article.WireBytes;
                bytesSentAtStart << f.Host.BytesSent;
                note(QStringLiteral("started ") + name(article));
            });
    connect(f.Engine.get(), &PostingEngine::ArticleAccepted, this,
            [&](const ArticleRecord &article) {
                // An accepted article must report the same wire size it was announced with.
                QCOMPARE(article.WireBytes, startedBytes.last());
                note(QStringLiteral("accepted ") + name(article));
            });
    // Only runs in the "finished" branch once; the host's FinishCount must already be 1 and the
    // engine inactive when this signal arrives.
    connect(f.Engine.get(), &PostingEngine::RunFinished, this, [&](RunOutcome outcome) {
        // The host has already returned to idle and the engine reports no run.
        QCOMPARE(f.Host.FinishCount, 1);
        QVERIFY(!f.Engine->PostingActive());
        switch (outcome) {
        case RunOutcome::Done:
            return note(QStringLiteral("finished done"));
        case RunOutcome::Failed:
            return note(QStringLiteral("finished failed"));
        case RunOutcome::Cancelled:
            return note(QStringLiteral("finished cancelled"));
        }
    });

    QCOMPARE(f.Engine->StartPosting(), StartResult::Started);
    QVERIFY(f.WaitForFinish());
    QTRY_VERIFY(!f.Engine->ConnectionOpen());
    QTest::qWait(50); // nothing may follow the end of the run
    QCOMPARE(seen, events);
    // The size announced is the article the host's gauge counts, before any of its bytes.
    QCOMPARE(startedBytes, f.Host.ArticleLengths);
    // Worked check: at the description's start BytesSent is 0, at part 1's start it equals the
    // description's length, at part 2's start the sum of both, so no byte is counted before its
    // article starts.
    qint64 before = 0;
    for (qsizetype i = 0; i < bytesSentAtStart.size(); ++i) {
        QCOMPARE(bytesSentAtStart[i], before);
        before += startedBytes[i];
    }
    // Only a completed run empties the list; failure and cancel leave the file in it.
    QCOMPARE(f.Host.List.IsEmpty(), events.last() == QLatin1String("finished done"));
}

// With logon set, the probe's 480 starts the logon: USER, then PASS after 381, and posting begins
// after 281.
void TestPostingEngine::LogonDialogue()
{
    EngineFixture f;
    f.Host.Settings.Logon = true;
    f.Host.Settings.Username = QStringLiteral("user");
    f.Host.Settings.Password = QStringLiteral("secret");
    f.AddFile(QStringLiteral("one.bin"), RandomBytes(300, 4));
    Script(f.Server, QByteArrayList{"S:200 ready", "C:GROUP varnox.rulez",
                                    "S:480 authentication required", "C:AUTHINFO USER user",
                                    "S:381 password", "C:AUTHINFO PASS secret", "S:281 ok"} +
                         PostOne + PostOne + QByteArrayList{"C:QUIT", "S:205 bye"});
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    QVERIFY(f.Server.WaitForFinished());
    QCOMPARE(f.Server.Failures(), QStringList());
    QCOMPARE(f.Host.Errors, QStringList());
    QVERIFY(f.Host.List.IsEmpty());
}

// Servers that ask for the logon in other ways than the probe: one that takes
// the user name alone (281 to AUTHINFO USER, RFC 4643), and one that asks
// only when POST is sent (480 there): with a user name the engine logs on
// then and sends POST again, once.
void TestPostingEngine::LogonAtPost_data()
{
    QTest::addColumn<bool>("logon");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QString>("error"); // empty: the run succeeds

    // The part's POST and the QUIT that end a successful row.
    const QByteArrayList end = PostOne + QByteArrayList{"C:QUIT", "S:205 bye"};
    // POST answered 480, then USER and PASS; each row supplies the server's reply to PASS.
    const QByteArrayList postLogon = {"C:POST", "S:480 auth first", "C:AUTHINFO USER user",
                                      "S:381 pass", "C:AUTHINFO PASS secret"};
    // Logon set: 281 to USER ends the logon at once and no PASS is sent.
    QTest::newRow("user name alone accepted")
        << true << QStringLiteral("user")
        << QByteArrayList{"S:200 ready", "C:GROUP varnox.rulez", "S:480 auth",
                          "C:AUTHINFO USER user", "S:281 welcome"} +
               PostOne + end
        << QString();
    // Logon not set: the probe passes, the description's POST meets 480, and after 281 to PASS
    // that POST is sent again.
    QTest::newRow("480 to POST, logon then")
        << false << QStringLiteral("user")
        << Opening + postLogon + QByteArrayList{"S:281 ok", "C:POST", "S:340 go", "A", "S:240 ok"} +
               end
        << QString();
    // The same late logon happens at the part's POST after the description was already accepted.
    QTest::newRow("480 to POST after the description")
        << false << QStringLiteral("user")
        << Opening + PostOne + postLogon + QByteArrayList{"S:281 ok", "C:POST", "S:340 go", "A",
                                                          "S:240 ok", "C:QUIT", "S:205 bye"}
        << QString();
    // A second 480 after a successful late logon is not retried again; the run fails.
    QTest::newRow("480 to POST twice")
        << false << QStringLiteral("user")
        << Opening + postLogon + QByteArrayList{"S:281 ok", "C:POST", "S:480 still no"}
        << QStringLiteral("Server not allowing to post. Server replied: 480 still no\r\n");
    // A refused password during the late logon fails the run with the authentication message.
    QTest::newRow("480 to POST, logon refused")
        << false << QStringLiteral("user") << Opening + postLogon + QByteArrayList{"S:481 bad"}
        << QStringLiteral("Authentication failed. Server replied: 481 bad\r\n");
    // With no user name there is nothing to log on with, so 480 to POST fails at once.
    QTest::newRow("480 to POST without a user name")
        << false << QString() << Opening + QByteArrayList{"C:POST", "S:480 auth first"}
        << QStringLiteral("Server not allowing to post. Server replied: 480 auth first\r\n");
}

void TestPostingEngine::LogonAtPost()
{
    QFETCH(bool, logon);
    QFETCH(QString, username);
    QFETCH(QByteArrayList, steps);
    QFETCH(QString, error);
    EngineFixture f;
    f.Host.Settings.Logon = logon;
    f.Host.Settings.Username = username;
    f.Host.Settings.Password = QStringLiteral("secret");
    f.AddFile(QStringLiteral("one.bin"), RandomBytes(300, 5));
    Script(f.Server, steps);
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    QVERIFY(f.Server.WaitForFinished());
    QCOMPARE(f.Server.Failures(), QStringList());
    // An empty error column means no error and an emptied list; otherwise exactly that one error
    // and the file kept.
    QCOMPARE(f.Host.Errors, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(f.Host.List.IsEmpty(), error.isEmpty());
}

namespace {
// qInstallMessageHandler takes a plain function, so the collected lines live in this file-level
// list rather than in a capture.
QStringList TraceLines;
// Keeps messages of the wire category only, whatever their type.
void CollectTrace(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "quillet.nntp.wire") == 0)
        TraceLines.append(message);
}
} // namespace

// The wire trace shows the conversation, never the password or an article.
void TestPostingEngine::WireTraceHidesSecrets()
{
    EngineFixture f;
    f.Host.Settings.Logon = true;
    f.Host.Settings.Username = QStringLiteral("user");
    f.Host.Settings.Password = QStringLiteral("s3cr3t-pw");
    f.Host.Description = QStringLiteral("the description text");
    f.AddFile(QStringLiteral("one.bin"), RandomBytes(300, 4));
    Script(f.Server, QByteArrayList{"S:200 ready", "C:GROUP varnox.rulez", "S:480 auth",
                                    "C:AUTHINFO USER user", "S:381 password",
                                    "C:AUTHINFO PASS s3cr3t-pw", "S:281 ok"} +
                         PostOne + PostOne + QByteArrayList{"C:QUIT", "S:205 bye"});
    TraceLines.clear();
    // Enables debug output of the wire category so its lines reach the handler.
    QLoggingCategory::setFilterRules(QStringLiteral("quillet.nntp.wire.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(CollectTrace);
    f.Engine->StartPosting();
    // Handler and filter rules are restored before any QVERIFY, because a failing check returns
    // from the slot at once and would leave them installed for later tests.
    const bool finished = f.WaitForFinish() && f.Server.WaitForFinished();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(finished);
    const QString trace = TraceLines.join(u'\n');
    // The password line appears with its value replaced by asterisks, while the user name and
    // server replies appear as sent.
    QVERIFY2(trace.contains(QStringLiteral("C: AUTHINFO PASS ****")), qPrintable(trace));
    QVERIFY(trace.contains(QStringLiteral("C: AUTHINFO USER user")));
    QVERIFY(trace.contains(QStringLiteral("S: 381 password")));
    // Articles show only as a placeholder beginning "(article of"; neither the description text
    // nor yEnc lines may appear.
    QVERIFY(trace.contains(QStringLiteral("(article of")));
    QVERIFY(!trace.contains(QStringLiteral("s3cr3t")));
    QVERIFY(!trace.contains(QStringLiteral("description text")));
    QVERIFY(!trace.contains(QStringLiteral("=ybegin")));
}

// Each row scripts the conversation up to the failing reply and names the single error the host
// must get.
void TestPostingEngine::FailuresEndTheRun_data()
{
    QTest::addColumn<bool>("logon");
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QString>("error");

    // Greeting, probe answered 480, and the USER command with user name u.
    const QByteArrayList logon = {"S:200 ready", "C:GROUP varnox.rulez", "S:480 auth",
                                  "C:AUTHINFO USER u"};
    QTest::newRow("greeting 400") << false << QByteArrayList{"S:400 go away"}
                                  << QStringLiteral(
                                         "Unexpected server response. Server replied: 400 go "
                                         "away\r\n");
    // A 201 greeting is accepted; the run fails later when POST gets 440.
    QTest::newRow("greeting 201 passes, POST 440")
        << false
        << QByteArrayList{"S:201 no posting", "C:GROUP varnox.rulez", "S:411 no", "C:POST",
                          "S:440 posting not allowed"}
        << QStringLiteral("Server not allowing to post. Server replied: 440 posting not "
                          "allowed\r\n");
    // Without logon set, 211 to the probe ends the run with the combined message, as does 480 in
    // the next row.
    QTest::newRow("probe 211 without logon")
        << false
        << QByteArrayList{"S:200 ready", "C:GROUP varnox.rulez", "S:211 3 1 3 varnox.rulez"}
        << QStringLiteral("Unexpected server response or unable to authenticate. Server "
                          "replied: 211 3 1 3 varnox.rulez\r\n");
    QTest::newRow("probe 480 without logon")
        << false << QByteArrayList{"S:200 ready", "C:GROUP varnox.rulez", "S:480 auth"}
        << QStringLiteral("Unexpected server response or unable to authenticate. Server "
                          "replied: 480 auth\r\n");
    // With logon set, 411 to the probe fails with that same message.
    QTest::newRow("probe 411 with logon")
        << true << QByteArrayList{"S:200 ready", "C:GROUP varnox.rulez", "S:411 no"}
        << QStringLiteral("Unexpected server response or unable to authenticate. Server "
                          "replied: 411 no\r\n");
    // A refused user name and a refused password give different messages.
    QTest::newRow("user refused") << true << (logon + QByteArrayList{"S:481 no"})
                                  << QStringLiteral(
                                         "Authentication failed. Server replied: 481 no\r\n");
    QTest::newRow("password refused")
        << true << (logon + QByteArrayList{"S:381 pass", "C:AUTHINFO PASS p", "S:481 bad"})
        << QStringLiteral("Unexpected server response or unable to authenticate. Server "
                          "replied: 481 bad\r\n");
    QTest::newRow("description refused")
        << false << (Opening + QByteArrayList{"C:POST", "S:340 go", "A", "S:441 refused"})
        << QStringLiteral("Post not accepted. Server replied: 441 refused\r\n");
    QTest::newRow("part POST refused")
        << false << (Opening + PostOne + QByteArrayList{"C:POST", "S:440 no"})
        << QStringLiteral("Server not allowing to post. Server replied: 440 no\r\n");
    QTest::newRow("part refused")
        << false << (Opening + PostOne + QByteArrayList{"C:POST", "S:340 go", "A", "S:441 no"})
        << QStringLiteral("Post not accepted. Server replied: 441 no\r\n");
    // The server closes the connection after POST, before any reply.
    QTest::newRow("closed after the probe") << false << (Opening + QByteArrayList{"C:POST", "X"})
                                            << QStringLiteral("Connection closed by server.");
}

void TestPostingEngine::FailuresEndTheRun()
{
    QFETCH(bool, logon);
    QFETCH(QByteArrayList, steps);
    QFETCH(QString, error);
    EngineFixture f;
    f.Host.Settings.Logon = logon;
    f.Host.Settings.Username = QStringLiteral("u");
    f.Host.Settings.Password = QStringLiteral("p");
    const QString path = f.AddFile(QStringLiteral("one.bin"), RandomBytes(300, 5));
    Script(f.Server, steps);
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    QCOMPARE(f.Host.Errors, QStringList{error});
    QCOMPARE(f.Server.Failures(), QStringList());
    // On each row the list turns red, keeps its one file, and a resume stays pending while the
    // connection closes.
    QVERIFY(f.Host.ListRed);
    QCOMPARE(f.Host.List.Count(), 1);
    QCOMPARE(f.Host.List.First().Path, path);
    QVERIFY(!f.Engine->PostingActive());
    QVERIFY(f.Engine->ResumePending());
    QCOMPARE(f.Engine->State(), SessionState::Closing);
    // The state is Closing at first; the socket closes afterwards, hence the polling wait.
    QTRY_VERIFY(!f.Engine->ConnectionOpen());
    // Any change of the list makes the next post a new batch.
    f.Host.List.AddFiles({});
    QVERIFY(!f.Engine->DescriptionPosted());
}

void TestPostingEngine::RepliesSplitAndJoined()
{
    EngineFixture f;
    f.AddFile(QStringLiteral("one.bin"), RandomBytes(300, 6));
    // A greeting split over two reads, a reply whose CR and LF arrive apart, and
    // one cut inside its code. (Two replies in one read are two replies: see
    // tst_PostingSession.)
    Script(f.Server, {"R:20", "W:50", "S:0 ready", "C:GROUP varnox.rulez", "S:411 no", "C:POST",
                      "R:340 go\r", "W:50", "R:\n", "A", "R:24", "W:50", "S:0 ok"});
    // Joined, the split replies read 200 ready, 340 go and 240 ok; the part and the QUIT then get
    // whole replies.
    Script(f.Server, PostOne + QByteArrayList{"C:QUIT", "S:205 bye"});
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    QVERIFY(f.Server.WaitForFinished());
    QCOMPARE(f.Server.Failures(), QStringList());
    QCOMPARE(f.Host.Errors, QStringList());
    QVERIFY(f.Host.List.IsEmpty());
}

void TestPostingEngine::ResetWhileSendingAnArticle()
{
    // A server on its own thread reads the article as fast as it comes and
    // resets the connection in the middle: the client, busy writing, learns of
    // it from a failed write rather than from a read.
    quint16 port = 0;
    // LoopbackListener fills in the port; a negative result means no listener was made.
    const int listener = LoopbackListener(1, port);
    QVERIFY(listener >= 0);
    // Written by the server thread and read after the join, hence atomic.
    std::atomic<bool> reset = false;
    std::thread server([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        // The result of write is discarded.
        const auto say = [peer](const char *text) { (void)!::write(peer, text, strlen(text)); };
        say("200 ready\r\n");
        QByteArray received;
        char buffer[65536];
        qint64 articleBytes = 0;
        int posts = 0;
        // Reads until reset is set or the client closes or errors.
        while (!reset) {
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0)
                break;
            // After the second 340 (the part's POST) the bytes are only counted, not kept or
            // matched.
            if (posts == 2) {
                articleBytes += n;
                // Past 8 MiB of the part article, SO_LINGER with a zero timeout makes the close
                // below send a reset instead of an orderly close.
                if (articleBytes > qint64(8) * 1024 * 1024) {
                    const linger abortive{1, 0};
                    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
                    reset = true;
                }
                continue;
            }
            received.append(buffer, n);
            // Commands are matched against all bytes gathered since the last reply.
            if (received == "GROUP varnox.rulez\r\n") {
                say("411 no\r\n");
                received.clear();
            } else if (received == "POST\r\n") {
                say("340 go\r\n");
                received.clear();
                ++posts;
            } else if (received.endsWith("\r\n.\r\n")) {
                say("240 ok\r\n"); // the description
                received.clear();
            }
        }
        ::close(peer);
    });
    EngineFixture f;
    f.Host.Settings.Port = port;
    f.Host.Settings.Split = false;
    // A 64 MiB file gives the engine far more to write than the 8 MiB the server reads before
    // resetting.
    f.AddFile(QStringLiteral("big.bin"), RandomBytes(qint64(64) * 1024 * 1024, 8));
    f.Engine->StartPosting();
    // The engine runs on this thread's event loop, and the server thread only
    // ends once the engine has sent enough: joining before the engine is done
    // would stall both, so wait generously (slow, instrumented builds).
    const bool finished = QTest::qWaitFor([&] { return f.Host.FinishCount >= 1; }, 120000);
    server.join();
    ::close(listener);
    QVERIFY(finished);
    QVERIFY(reset);
    // A reset found while writing is reported with the same message as a server close.
    QCOMPARE(f.Host.Errors, QStringList{QStringLiteral("Connection closed by server.")});
    QCOMPARE(f.Host.List.Count(), 1);
    // The file stays and a resume is pending, as with other failures.
    QVERIFY(f.Engine->ResumePending());
}

// Each row stops the conversation where the engine is waiting for a reply.
void TestPostingEngine::ReplyTimeouts_data()
{
    QTest::addColumn<QByteArrayList>("steps");
    QTest::newRow("no greeting") << QByteArrayList{};
    QTest::newRow("no answer to the probe")
        << QByteArrayList{"S:200 ready", "C:GROUP varnox.rulez"};
    QTest::newRow("no answer after an article")
        << (Opening + QByteArrayList{"C:POST", "S:340 go", "A"});
}

void TestPostingEngine::ReplyTimeouts()
{
    QFETCH(QByteArrayList, steps);
    EngineFixture f;
    // A two-second reply timeout keeps each row short.
    f.Host.TimeoutSeconds = 2;
    f.AddFile(QStringLiteral("one.bin"), RandomBytes(300, 7));
    Script(f.Server, steps + QByteArrayList{"Q"});
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    // One timeout message covers the greeting, the probe and an article's reply.
    QCOMPARE(f.Host.Errors, QStringList{QStringLiteral("Timeout waiting for server response.")});
    QCOMPARE(f.Server.Failures(), QStringList());
    QCOMPARE(f.Host.List.Count(), 1);
}

void TestPostingEngine::ConnectFailures_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("error");
    QTest::newRow("refused") << QStringLiteral("127.0.0.1")
                             << QStringLiteral("Socket error #10061");
    QTest::newRow("host not found")
        << QStringLiteral("no-such-host.invalid") << QStringLiteral("Socket error #11001");
}

void TestPostingEngine::ConnectFailures()
{
    QFETCH(QString, server);
    QFETCH(QString, error);
    EngineFixture f;
    // Listening then closing yields a port with nothing behind it, so the refused row's connect is
    // refused; the .invalid host fails at name lookup before the port matters.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    f.Host.Settings.Server = server;
    f.Host.Settings.Port = closed.serverPort();
    closed.close();
    f.AddFile(QStringLiteral("one.bin"), RandomBytes(300, 8));
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    QCOMPARE(f.Host.Errors, QStringList{error});
    // A connect failure turns the list red and keeps the file, like a failed reply.
    QVERIFY(f.Host.ListRed);
    QCOMPARE(f.Host.List.Count(), 1);
}

void TestPostingEngine::ConnectionTimeout()
{
    // A listening socket with a full accept queue drops further SYNs, so the
    // engine's connect never completes.
    quint16 port = 0;
    const int listener = LoopbackListener(0, port);
    QVERIFY(listener >= 0);
    QList<QTcpSocket *> fillers;
    // The 200 ms wait below lets these connections complete before the engine tries its own.
    for (int i = 0; i < 3; ++i) {
        fillers.append(new QTcpSocket);
        fillers.last()->connectToHost(QHostAddress::LocalHost, port);
    }
    QTest::qWait(200);

    EngineFixture f;
    f.Host.TimeoutSeconds = 2;
    f.Host.Settings.Port = port;
    f.AddFile(QStringLiteral("one.bin"), RandomBytes(300, 12));
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    // The connect timeout has its own message, distinct from a reply timeout.
    QCOMPARE(f.Host.Errors, QStringList{QStringLiteral("Timeout waiting connection.")});
    // The fillers are deleted only after the run, so the queue stays full throughout.
    qDeleteAll(fillers);
    ::close(listener);
}

// A password holding CR LF is refused before either AUTHINFO line goes out, so the server saw only
// the probe, and the connection still closes.
void TestPostingEngine::LogonDataWithLineBreakIsNeverSent()
{
    EngineFixture f;
    f.Host.Settings.Logon = true;
    f.Host.Settings.Username = QStringLiteral("user");
    f.Host.Settings.Password = QStringLiteral("secret\r\nPOST");
    f.AddFile(QStringLiteral("one.bin"), RandomBytes(300, 9));
    Script(f.Server, {"S:200 ready", "C:GROUP varnox.rulez", "S:480 auth"});
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    QCOMPARE(f.Host.Errors,
             QStringList{QStringLiteral(
                 "The account's user name or password holds a line break; it was not sent.")});
    QTRY_VERIFY(!f.Engine->ConnectionOpen());
    QCOMPARE(f.Server.ReceivedLines(), QList<QByteArray>{"GROUP varnox.rulez"});
}

namespace {

// Bytes this process had read through read() and pread() so far.
qint64 BytesReadByProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    // Returns -1 where /proc is unavailable; the caller then skips the bound.
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        // rchar counts bytes returned by the process's read-type calls.
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

// Posting reads the file part by part: the first part's status must show up before most of a 2 GiB
// file has been read.
void TestPostingEngine::FirstPartGoesBeforeTheFileIsRead()
{
    EngineFixture f;
    // A sparse 2 GiB file: a checksum pass before posting would read all of it.
    const QString path = f.Dir.filePath(QStringLiteral("big.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Resizing an empty file makes it 2 GiB without writing its bytes.
        QVERIFY(file.resize(qint64(2) * 1024 * 1024 * 1024));
    }
    QCOMPARE(f.Host.List.AddFile(path), AddFileResult::Added);
    Script(f.Server, Opening + PostOne);
    const qint64 readBefore = BytesReadByProcess();
    qint64 readAtFirstPart = -1;
    // On the first part's status text, rchar is noted once and a cancel is queued, so the run
    // stops soon after the first part begins.
    f.Host.OnStatusText = [&](const QString &text) {
        if (!text.startsWith(QLatin1String("big.bin (1/")) || readAtFirstPart >= 0)
            return;
        readAtFirstPart = BytesReadByProcess();
        QMetaObject::invokeMethod(
            f.Engine.get(), [&] { f.Engine->CancelPosting(); }, Qt::QueuedConnection);
    };
    QCOMPARE(f.Engine->StartPosting(), StartResult::Started);
    QVERIFY(f.WaitForFinish());
    // A cancelled run reports its own error and turns the list red.
    QCOMPARE(f.Host.Errors, QStringList{QStringLiteral("Posting canceled.")});
    QVERIFY(!f.Engine->FirstPartPending());
    QVERIFY(f.Host.ListRed);
    // No separate checksum pass is announced before posting.
    QVERIFY(!f.Host.StatusTexts.contains(QStringLiteral("Calculating CRC32...")));
    QVERIFY(readAtFirstPart >= 0);
    // Worked bound: the process may read under 64 MiB between start and the first part's status, a
    // small fraction of 2 GiB; without /proc the check is skipped.
    if (readBefore >= 0)
        QVERIFY2(readAtFirstPart - readBefore < qint64(64) * 1024 * 1024,
                 qPrintable(QString::number(readAtFirstPart - readBefore)));
}

void TestPostingEngine::LastPartNamesTheFileCrc_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("resumed"); // the connection drops after part 3 and a new run ends it
    // With 1,024-byte parts: 700 bytes is one part, 2,000 is two (1,024 + 976), and 10,140 is ten
    // (nine of 1,024 and one of 924).
    QTest::newRow("one part") << 700 << 1 << false;
    QTest::newRow("two parts") << 2000 << 2 << false;
    QTest::newRow("ten parts") << 10 * 1024 - 100 << 10 << false;
    QTest::newRow("ten parts, resumed") << 10 * 1024 - 100 << 10 << true;
}

// The whole file's checksum is put together from the parts' as they are
// prepared: only the last part names it, and it is the file's.
void TestPostingEngine::LastPartNamesTheFileCrc()
{
    QFETCH(int, size);
    QFETCH(int, parts);
    QFETCH(bool, resumed);
    EngineFixture f;
    f.Host.Settings.SSize = 1; // 1,024-byte parts
    // Each row seeds its random bytes with its size.
    const QByteArray bytes = RandomBytes(size, quint32(size));
    f.AddFile(QStringLiteral("f.bin"), bytes);
    QByteArrayList steps = Opening + PostOne;
    int part = 1;
    // Resumed: description and parts 1 to 3 accepted, part 4 sent without a reply, then the new
    // connection's opening leads straight to part 4, with no second description.
    if (resumed) {
        steps += PostOne + PostOne + PostOne;
        steps += {"C:POST", "S:340 go", "A", "X", "N"};
        steps += Opening;
        part = 4;
    }
    for (; part <= parts; ++part)
        steps += PostOne;
    steps += {"C:QUIT", "S:205 bye"};
    Script(f.Server, steps);
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    if (resumed) {
        // A second StartPosting resumes the same file; WaitForFinish(2) waits for the second
        // finish.
        QCOMPARE(f.Engine->StartPosting(), StartResult::Started);
        QVERIFY(f.WaitForFinish(2));
    }
    QVERIFY(f.Server.WaitForFinished());
    QCOMPARE(f.Server.Failures(), QStringList());
    QVERIFY(f.Host.List.IsEmpty());

    Crc32 crc;
    // The expected trailer field is the whole file's CRC, computed here from the original bytes.
    const QByteArray fileCrc = "crc32=" + CrcText(crc.Calculate(bytes.constData(), size, false));
    const QList<QByteArray> articles = f.Server.Articles().mid(1); // after the description
    // A resumed run shows part 4 twice (the unanswered copy and the accepted one), hence one extra
    // article.
    QCOMPARE(articles.size(), parts + (resumed ? 1 : 0));
    for (qsizetype i = 0; i < articles.size(); ++i) {
        const QByteArray body = ArticleBody(articles.at(i));
        // Only the =yend trailer is checked: the last article must end with the file's crc32,
        // earlier ones must have no crc32 field, including the unanswered copy of part 4.
        const QByteArray yend = body.mid(body.lastIndexOf("=yend "));
        const bool last = i == articles.size() - 1;
        QVERIFY2(last ? yend.trimmed().endsWith(QByteArray(' ' + fileCrc))
                      : !yend.contains(" crc32="),
                 yend.constData());
    }
}

void TestPostingEngine::ResumeTenPartFile()
{
    EngineFixture f;
    f.Host.Settings.SSize = 1; // 1,024-byte parts
    // 10 x 1,024 - 100 = 10,140 bytes: nine full parts and a last one of 924.
    const QByteArray bytes = RandomBytes(10 * 1024 - 100, 10);
    f.AddFile(QStringLiteral("ten.bin"), bytes);
    // First connection: description, parts 1 to 3 accepted, then the server
    // drops the connection after receiving part 4.
    QByteArrayList steps = Opening + PostOne + PostOne + PostOne + PostOne;
    steps += {"C:POST", "S:340 go", "A", "X", "N"};
    steps += Opening;
    for (int part = 4; part <= 10; ++part)
        steps += PostOne;
    steps += {"C:QUIT", "S:205 bye"};
    Script(f.Server, steps);

    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    QCOMPARE(f.Host.Errors, QStringList{QStringLiteral("Connection closed by server.")});
    QVERIFY(f.Engine->DescriptionPosted());
    QVERIFY(f.Engine->ResumePending());
    // Part 4 was sent but never answered, so only parts 1 to 3 count as done.
    QCOMPARE(f.Engine->Parts().PartsDone, 3);
    QCOMPARE(f.Host.List.Count(), 1);
    // Five articles: the description, parts 1 to 3 and the unanswered part 4.
    QCOMPARE(f.Server.Articles().size(), 5);

    // The first run's batch maximum equals the file size alone, 10,140.
    const qint64 batchAtFirstRun = f.Host.BatchMaximums.first();
    QCOMPARE(f.Engine->StartPosting(), StartResult::Started);
    QVERIFY(f.WaitForFinish(2));
    QVERIFY(f.Server.WaitForFinished());
    QCOMPARE(f.Server.Failures(), QStringList());
    // The second run adds no error to the one from the drop.
    QCOMPARE(f.Host.Errors.size(), 1);
    QVERIFY(f.Host.List.IsEmpty());

    const QList<QByteArray> articles = f.Server.Articles();
    QCOMPARE(articles.size(), 5 + 7);
    // articles[5] is the first of the second run: part 4 again, from byte 3,073 = 3 x 1,024 + 1 to
    // 4,096.
    const QByteArray &resumed = articles[5];
    // Part numbers are padded to the width of the part count: 04 of 10.
    QCOMPARE(HeaderValue(resumed, "Subject"), QByteArray("[1/1] \"ten.bin\" yEnc (04/10)"));
    QVERIFY(ArticleBody(resumed).startsWith(
        "=ybegin part=4 line=128 size=10140 name=ten.bin\r\n=ypart begin=3073 end=4096\r\n"));
    QCOMPARE(HeaderValue(articles.last(), "Subject"), QByteArray("[1/1] \"ten.bin\" yEnc (10/10)"));
    // The three accepted parts left the batch total: 1,024 x 1.04 each, truncated each time.
    QCOMPARE(batchAtFirstRun, 10140);
    QCOMPARE(f.Host.BatchMaximums.at(1), 6945); // 9075.04, 8010.04, 6945.04
}

void TestPostingEngine::StartChecks_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("newsgroups");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<StartResult>("result");
    QTest::addColumn<QString>("text");
    // The rows order the checks: an empty server is reported before empty newsgroups, and both
    // before an empty list, which has no text.
    QTest::newRow("account first")
        << QString() << QString() << true << StartResult::NotConfigured
        << QStringLiteral("Your news account is not fully configured yet.");
    QTest::newRow("newsgroups") << QStringLiteral("127.0.0.1") << QString() << true
                                << StartResult::MissingNewsgroups
                                << QStringLiteral("Please fill in all the necessary fields.");
    QTest::newRow("empty list") << QStringLiteral("127.0.0.1") << QStringLiteral("alt.test")
                                << false << StartResult::EmptyList << QString();
}

void TestPostingEngine::StartChecks()
{
    QFETCH(QString, server);
    QFETCH(QString, newsgroups);
    QFETCH(bool, withFile);
    QFETCH(StartResult, result);
    QFETCH(QString, text);
    EngineFixture f;
    f.Host.Settings.Server = server;
    f.Host.Newsgroups = newsgroups;
    if (withFile)
        f.AddFile(QStringLiteral("one.bin"), RandomBytes(10, 11));
    QCOMPARE(f.Engine->StartPosting(), result);
    QCOMPARE(StartResultText(result), text);
    // No failing start enters the posting state or opens a connection; the 50 ms wait gives a
    // stray connect time to show up.
    QCOMPARE(f.Host.EnterCount, 0);
    QVERIFY(!f.Engine->PostingActive());
    QTest::qWait(50);
    QCOMPARE(f.Server.ConnectionCount(), 0);
}

void TestPostingEngine::WindowSignalsFrameARun_data()
{
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QStringList>("ending");
    // Done ends with finish then run finished; failed sets the list red first.
    QTest::newRow("done") << (Opening + PostOne + PostOne + QByteArrayList{"C:QUIT", "S:205 bye"})
                          << QStringList{u"finish"_qs, u"run finished"_qs};
    QTest::newRow("failed") << (Opening + PostOne +
                                QByteArrayList{"C:POST", "S:340 go", "A", "S:441 refused"})
                            << QStringList{u"red true"_qs, u"finish"_qs, u"run finished"_qs};
}

// A window builds its posting state and its progress display from these
// signals alone: the state comes before any progress, the clock starts once,
// and the window is idle again before RunFinished.
void TestPostingEngine::WindowSignalsFrameARun()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QStringList, ending);
    EngineFixture f;
    f.AddFile(QStringLiteral("one.bin"), RandomBytes(300, 3));
    Script(f.Server, steps);
    QStringList seen;
    PostingEngine *engine = f.Engine.get();
    // Each signal is recorded by name in the order it arrives.
    connect(engine, &PostingEngine::ListRedChanged, this,
            [&](bool red) { seen << (red ? u"red true"_qs : u"red false"_qs); });
    connect(engine, &PostingEngine::BatchProgressShown, this,
            [&](qint64 bytes) { seen << u"batch "_qs + QString::number(bytes); });
    connect(engine, &PostingEngine::PostingStateEntered, this, [&] { seen << u"posting"_qs; });
    connect(engine, &PostingEngine::ProgressClockStarted, this, [&] { seen << u"clock"_qs; });
    connect(engine, &PostingEngine::PostingFinished, this, [&] { seen << u"finish"_qs; });
    connect(engine, &PostingEngine::RunFinished, this, [&] { seen << u"run finished"_qs; });

    QCOMPARE(f.Engine->StartPosting(), StartResult::Started);
    QVERIFY(f.WaitForFinish());
    QTRY_VERIFY(!f.Engine->ConnectionOpen());
    // Worked: the 300-byte file gives "batch 300", preceded by the list set not red and followed
    // by the state change.
    const QStringList opening{u"red false"_qs, u"batch 300"_qs, u"posting"_qs};
    QCOMPARE(seen.mid(0, 3), opening);
    QCOMPARE(seen.count(u"clock"_qs), 1);
    QCOMPARE(seen.mid(seen.size() - ending.size()), ending);
    // Three opening signals, one clock and the ending: no other signal may be emitted.
    QCOMPARE(seen.size(), opening.size() + 1 + ending.size());
}

// Runs the tests under a core application without a GUI; the moc include supplies the Q_OBJECT
// code for the class defined in this .cpp.
QTEST_GUILESS_MAIN(TestPostingEngine)
#include "tst_PostingEngine.moc"
