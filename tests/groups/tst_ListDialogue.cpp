/*
 * Drives the list download dialogue against a scripted NNTP server on the local host and checks
 * what it leaves behind. Each case builds a DialogueRig, seeds the account's cache file with
 * OldCache where the outcome matters, scripts the exchange and starts the download. The checks
 * then read the host's error log, the cache file, the dialogue's state, its reload and count
 * signals and the status lines. The cases cover the greeting, the GROUP probe, the AUTHINFO logon,
 * LIST replies arriving in pieces or cut off, time-outs, refused connections and a dialogue
 * destroyed mid-transfer.
 */
#include "ListDialogue.h"

#include "GroupDialogueFixture.h"

namespace {

const QByteArray OldCache = QByteArrayLiteral("old.group\r\n");
// Only groups flagged y are kept, sorted ignoring case: alt.c is dropped and Alt.A comes before
// alt.b, which gives NewCache.
const QByteArray ListReply =
    QByteArrayLiteral("215 Newsgroups follow\r\nalt.b 2 1 y\r\nalt.c 2 1 n\r\nAlt.A 5 1 y\r\n");
const QByteArray NewCache = QByteArrayLiteral("Alt.A\r\nalt.b\r\n");

using Rig = DialogueRig<ListDialogue>;

} // namespace

class TestListDialogue final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void dialogue_data();
    void dialogue();
    void receivedCountAcrossReads();
    void accountReadWhenReplyArrives();
    void lineBreakInLogonIsNeverSent_data();
    void lineBreakInLogonIsNeverSent();
    void timeOuts_data();
    void timeOuts();
    void noTimeOutBeforeGreeting();
    void refusedConnection();
    void emptyServerDoesNothing();
    void goingAwayMidTransfer();
    void unwritableCacheIsLogged();
};

void TestListDialogue::dialogue_data()
{
    QTest::addColumn<bool>("logon");
    QTest::addColumn<QByteArrayList>("script");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("cache");

    // Every exchange opens with a greeting and a GROUP probe; the probe's answer decides whether a
    // logon comes before LIST.
    const QByteArrayList greeting{"S:200 ready", "C:GROUP varnox.rulez"};
    const QByteArrayList list{"C:LIST", "R:" + ListReply + ".\r\n"};
    const QByteArrayList logon{"S:480 Authentication required", "C:AUTHINFO USER user",
                               "S:381 Enter password", "C:AUTHINFO PASS pass word"};
    const QString unable = QStringLiteral("Unable to download list of newsgroups.");

    // Without a logon, a 411 answer to the probe goes straight on to LIST.
    QTest::newRow("anonymous") << false << greeting + QByteArrayList{"S:411 No such group"} + list
                               << QString() << NewCache;
    QTest::newRow("greeting 201, probe 211")
        << false
        << QByteArrayList{"S:201 no posting", "C:GROUP varnox.rulez", "S:211 1 1 1 x"} + list
        << QString() << NewCache;
    QTest::newRow("logon on, probe 411 needs none")
        << true << greeting + QByteArrayList{"S:411 No such group"} + list << QString() << NewCache;
    // After AUTHINFO PASS, any of these five codes lets the download go on to LIST.
    for (const QByteArray code : {"281", "200", "201", "411", "211"})
        QTest::addRow("logon accepted with %s", code.constData())
            << true << greeting + logon + QByteArrayList{"R:" + code + " ok\r\n"} + list
            << QString() << NewCache;
    // A failing case keeps OldCache and logs a single error that quotes the server's reply.
    QTest::newRow("greeting not 2xx")
        << false << QByteArrayList{"S:400 go away"}
        << QStringLiteral("Unexpected server response. Server replied: 400 go away\r\n")
        << OldCache;
    QTest::newRow("480 with logon off")
        << false << greeting + QByteArrayList{"S:480 Authentication required"}
        << unable + QStringLiteral(" Authentication required. Server replied: "
                                   "480 Authentication required\r\n")
        << OldCache;
    // RFC 4643: a server that needs no password accepts the user name alone.
    QTest::newRow("user answered 281")
        << true
        << greeting + QByteArrayList{"S:480 auth", "C:AUTHINFO USER user", "S:281 fine"} + list
        << QString() << NewCache;
    QTest::newRow("user answered 481")
        << true << greeting + QByteArrayList{"S:480 auth", "C:AUTHINFO USER user", "S:481 no"}
        << unable + QStringLiteral(" Authentication failed. Server replied: 481 no\r\n")
        << OldCache;
    QTest::newRow("pass 482") << true << greeting + logon + QByteArrayList{"S:482 sequence"}
                              << unable + QStringLiteral(" Authentication failed. Server replied: "
                                                         "482 sequence\r\n")
                              << OldCache;
    // After PASS, 481 is reported with the bare reply, while 482 adds the authentication-failed
    // phrase.
    QTest::newRow("pass 481") << true << greeting + logon + QByteArrayList{"S:481 wrong"}
                              << unable + QStringLiteral(" Server replied: 481 wrong\r\n")
                              << OldCache;
    // Bytes far past any reply line's length are not gathered further.
    QTest::newRow("line past the limit")
        << false << greeting + QByteArrayList{"S:411 no", "C:LIST", "R:" + QByteArray(5000, 'x')}
        << QStringLiteral("Unexpected server response. Server replied: ") +
               QString(512, QLatin1Char('x')) + QStringLiteral("...")
        << OldCache;
    QTest::newRow("list refused") << false
                                  << greeting +
                                         QByteArrayList{"S:411 no", "C:LIST", "S:502 not for you"}
                                  << unable + QStringLiteral(" Server replied: 502 not for you\r\n")
                                  << OldCache;
    // An empty list body is no error and leaves the old cache as it was.
    QTest::newRow("list without groups")
        << false << greeting + QByteArrayList{"S:411 no", "C:LIST", "R:215 list\r\n.\r\n"}
        << QString() << OldCache;
    // The closing dot arrives in a later read, so the reply has to be gathered until it shows up.
    QTest::newRow("terminator in its own read")
        << false
        << greeting + QByteArrayList{"S:411 no", "C:LIST", "R:" + ListReply, "W:200", "S:."}
        << QString() << NewCache;
    // The reply is cut inside the alt.b line and again after the final dot; the cache still
    // matches a single read.
    QTest::newRow("status line and groups apart")
        << false << greeting + QByteArrayList{"S:411 no",
                                              "C:LIST",
                                              "R:215 list\r\nalt.b 2 1",
                                              "W:200",
                                              "R: y\r\nAlt.A 5 1 y\r\n.",
                                              "W:200",
                                              "S:"}
        << QString() << NewCache;
    // A connection that ends before the closing dot logs nothing and keeps the old cache.
    QTest::newRow("cut short by the server")
        << false << greeting + QByteArrayList{"S:411 no", "C:LIST", "R:" + ListReply, "X"}
        << QString() << OldCache;
    // Unlike an empty list, a list of only closed groups does replace the cache, here with an
    // empty file.
    QTest::newRow("only closed groups")
        << false
        << greeting + QByteArrayList{"S:411 no", "C:LIST", "R:215 list\r\na.b 1 1 n\r\n.\r\n"}
        << QString() << QByteArray();
}

void TestListDialogue::dialogue()
{
    QFETCH(bool, logon);
    QFETCH(QByteArrayList, script);
    QFETCH(QString, error);
    QFETCH(QByteArray, cache);

    Rig rig;
    rig.Host.Current.Logon = logon;
    WriteFile(rig.CachePath(), OldCache);
    Script(rig.Server, script);
    rig.Subject.StartListDownload();
    rig.CheckEnd(error, cache);
    // Stops once CheckEnd has failed, since the checks below assume the dialogue reached its close
    // step.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rig.Subject.CurrentState(), GroupDialogue::State::Finished);
    // The cached list is reloaded once, whether the download worked or not.
    QCOMPARE(rig.Reloads.count(), 1);
    if (error.isEmpty()) {
        QVERIFY(!rig.Lines.UpperShown());
        QCOMPARE(rig.Lines.LowerText(), QString());
    } else {
        // A failure is said in the dialog as well as in the log, and stays.
        QVERIFY(rig.Lines.UpperShown());
        QVERIFY(rig.Lines.StatusHoldsError());
        QVERIFY(!rig.Lines.LowerText().isEmpty());
    }
}

void TestListDialogue::receivedCountAcrossReads()
{
    Rig rig;
    // The b.x line is split between two reads, and the closing dot comes in a third.
    Script(rig.Server, {"S:200 ready", "C:GROUP varnox.rulez", "S:411 no", "C:LIST",
                        "R:215 list\r\na.x 1 1 y\r\nb.x 1", "W:100", "R: 1 y\r\nc.x 1 1 y\r\n",
                        "W:100", "S:."});
    QSignalSpy upper(&rig.Lines, &GroupStatusLines::UpperChanged);
    rig.Subject.StartListDownload();
    QVERIFY(rig.WaitForClose());
    QStringList counts;
    for (const QList<QVariant> &signal : rig.Counts)
        counts.append(signal.at(0).toString());
    // One count per read: two after the first piece, three after the second, and still three after
    // the closing dot.
    QCOMPARE(counts, QStringList({QStringLiteral("2 groups received."),
                                  QStringLiteral("3 groups received."),
                                  QStringLiteral("3 groups received.")}));
    // Index 1, because the upper line has already changed once before the list starts arriving.
    QCOMPARE(upper.at(1).at(0).toString(),
             QStringLiteral("Receiving list of newsgroups. Please wait."));
    // The group split across reads is joined back into b.x.
    QCOMPARE(FileBytes(rig.CachePath()), QByteArray("a.x\r\nb.x\r\nc.x\r\n"));
}

void TestListDialogue::accountReadWhenReplyArrives()
{
    Rig rig;
    Script(rig.Server, {"S:200 ready", "C:GROUP varnox.rulez", "W:300",
                        "S:480 Authentication required", "C:AUTHINFO USER later"});
    rig.Subject.StartListDownload();
    // Logon and user name change after the download has started. The expected AUTHINFO USER later
    // shows the account is read when the delayed 480 is handled, not at the start.
    rig.Host.Current.Logon = true;
    rig.Host.Current.Username = QStringLiteral("later");
    QVERIFY(rig.Server.WaitForFinished());
    QCOMPARE(rig.Server.Failures(), QStringList());
}

void TestListDialogue::lineBreakInLogonIsNeverSent_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::newRow("LF in the password")
        << QStringLiteral("user") << QStringLiteral("pw\nGROUP injected");
    QTest::newRow("CR in the password") << QStringLiteral("user") << QStringLiteral("pw\rx");
    QTest::newRow("CR LF in the user name") << QStringLiteral("us\r\ner") << QStringLiteral("pw");
    QTest::newRow("trailing CR LF in the user name")
        << QStringLiteral("user\r\n") << QStringLiteral("pw");
}

// The user name and password are checked before either is sent: a refusal
// leaves no half logon behind, and nothing follows the probe.
void TestListDialogue::lineBreakInLogonIsNeverSent()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    Rig rig;
    rig.Host.Current.Logon = true;
    rig.Host.Current.Username = username;
    rig.Host.Current.Password = password;
    WriteFile(rig.CachePath(), OldCache);
    Script(rig.Server,
           {"S:200 ready", "C:GROUP varnox.rulez", "S:480 Authentication required", "Q"});
    rig.Subject.StartListDownload();
    QVERIFY(rig.WaitForClose());
    QCOMPARE(rig.Host.Errors,
             QStringList{QStringLiteral(
                 "The account's user name or password holds a line break; it was not sent.")});
    QCOMPARE(rig.Server.ReceivedLines(), QList<QByteArray>{"GROUP varnox.rulez"});
    QCOMPARE(rig.Server.Failures(), QStringList());
    QCOMPARE(FileBytes(rig.CachePath()), OldCache);
    QCOMPARE(rig.Subject.CurrentState(), GroupDialogue::State::Finished);
}

void TestListDialogue::timeOuts_data()
{
    QTest::addColumn<QByteArrayList>("script");
    // A server silent after the greeting and one that stops partway through the list reply both
    // run into the time-out.
    QTest::newRow("after the greeting") << QByteArrayList{"S:200 ready", "Q"};
    QTest::newRow("inside the list") << QByteArrayList{
        "S:200 ready", "C:GROUP varnox.rulez", "S:411 no", "C:LIST", "R:" + ListReply, "Q"};
}

void TestListDialogue::timeOuts()
{
    QFETCH(QByteArrayList, script);
    Rig rig;
    // With the test tick, a time-out of 1 runs out after about a tenth of a second, well inside
    // the 5000 ms wait.
    rig.Host.Timeout = 1;
    WriteFile(rig.CachePath(), OldCache);
    Script(rig.Server, script);
    rig.Subject.StartListDownload();
    QVERIFY(rig.WaitForClose(5000));
    QCOMPARE(rig.Host.Errors, QStringList{QStringLiteral("Timeout loading list.")});
    QCOMPARE(FileBytes(rig.CachePath()), OldCache);
    // A time-out keeps the old cache and still asks for the cached list once.
    QCOMPARE(rig.Reloads.count(), 1);
}

void TestListDialogue::noTimeOutBeforeGreeting()
{
    Rig rig;
    // Even with a zero time-out, the dialogue stays connected and logs nothing across three ticks
    // while the server has not greeted.
    rig.Host.Timeout = 0;
    Script(rig.Server, {"Q"});
    rig.Subject.StartListDownload();
    QTest::qWait(3 * TestTickMilliseconds);
    QVERIFY(rig.Subject.Connected());
    QCOMPARE(rig.Host.Errors, QStringList());
}

void TestListDialogue::refusedConnection()
{
    Rig rig;
    // ClosedPort's listener is gone once it returns, so connecting to that port is refused.
    rig.Host.Current.Port = ClosedPort();
    rig.Subject.StartListDownload();
    // The reload follows the socket error, which arrives some time after the start, so the count
    // is polled.
    QTRY_COMPARE(rig.Reloads.count(), 1);
    QCOMPARE(rig.Host.Errors,
             QStringList{QStringLiteral("Error loading list. Socket error #10061")});
    QCOMPARE(rig.Lines.UpperText(), QStringLiteral("Unable to load list."));
    const QString advice = QStringLiteral("The server refused the connection; check the server "
                                          "name and port, and that the server is running.");
    QCOMPARE(rig.Lines.LowerText(), advice);
    QVERIFY(rig.Lines.UpperShown());
    QVERIFY(rig.Lines.StatusHoldsError());
    // The failure stays when the list is shown again.
    rig.Lines.ClearUnlessFailure();
    QCOMPARE(rig.Lines.UpperText(), QStringLiteral("Unable to load list."));
    QCOMPARE(rig.Lines.LowerText(), advice);
    // A refused connection never reaches the close step that sends StatusCleared.
    QCOMPARE(rig.Closes.count(), 0);
}

void TestListDialogue::emptyServerDoesNothing()
{
    Rig rig;
    // With no server name the download does not start: no connection, no reload and no log entry.
    rig.Host.Current.Server.clear();
    rig.Subject.StartListDownload();
    QTest::qWait(100);
    QCOMPARE(rig.Server.ConnectionCount(), 0);
    QCOMPARE(rig.Reloads.count(), 0);
    QCOMPARE(rig.Host.Errors, QStringList());
}

void TestListDialogue::goingAwayMidTransfer()
{
    Rig rig;
    Script(rig.Server,
           {"S:200 ready", "C:GROUP varnox.rulez", "S:411 no", "C:LIST", "R:" + ListReply, "Q"});
    // A dialogue of its own, so the test can destroy it while the list is still coming in.
    auto dialogue = std::make_unique<ListDialogue>(rig.Host);
    QSignalSpy counts(dialogue.get(), &GroupDialogue::CountShown);
    dialogue->StartListDownload();
    QTRY_COMPARE(counts.count(), 1);
    // Destroyed after the first count and before the closing dot; no cache file was seeded, so any
    // file found would have been written by the dialogue.
    dialogue.reset();
    QTest::qWait(100);
    QVERIFY(!QFile::exists(rig.CachePath()));
    QCOMPARE(rig.Host.Errors, QStringList());
}

void TestListDialogue::unwritableCacheIsLogged()
{
    Rig rig;
    // The cache path now points into a folder that does not exist, so writing the new list fails.
    rig.Host.Folder += QStringLiteral("missing/");
    Script(rig.Server, {"S:200 ready", "C:GROUP varnox.rulez", "S:411 no", "C:LIST",
                        "R:" + ListReply + ".\r\n"});
    rig.Subject.StartListDownload();
    QVERIFY(rig.WaitForClose());
    QCOMPARE(rig.Host.Errors.size(), 1);
    // Only the start is compared, because the message goes on with further text after the path.
    QVERIFY2(
        rig.Host.Errors.at(0).startsWith(QStringLiteral("Unable to write the newsgroup cache ") +
                                         rig.Host.Folder + QStringLiteral("newsgroups.01: ")),
        qPrintable(rig.Host.Errors.at(0)));
    // A failed write still asks for the cached list to be reloaded.
    QCOMPARE(rig.Reloads.count(), 1);
}

QTEST_GUILESS_MAIN(TestListDialogue)
#include "tst_ListDialogue.moc"
