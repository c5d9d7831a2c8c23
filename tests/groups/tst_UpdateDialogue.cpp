/*
 * Tests the background update that asks a news server for groups created since the cache file was
 * last written and merges them into the cache. It also tests the helpers the update relies on: day
 * numbering, the once-a-day check and the NEWGROUPS time argument. Each dialogue test builds a
 * DialogueRig around an UpdateDialogue, writes a two-name cache with a fixed modification time,
 * and scripts the fake server. It then starts the update and checks the logged errors, the cache
 * bytes, the reload count and the status lines. The last test runs a list download on a second
 * server alongside the update and expects both to finish without errors.
 */
#include "UpdateDialogue.h"

#include "GroupDialogueFixture.h"
#include "ListDialogue.h"

#include <map>

namespace {

const QByteArray OldCache = QByteArrayLiteral("alt.a\r\nalt.b\r\n");
const QDateTime OldCacheTime(QDate(2009, 1, 15), QTime(13, 45, 3));
// The argument FileTimeArgument gives for OldCacheTime, where the odd second 03 becomes 02.
const QByteArray NewGroupsLine = QByteArrayLiteral("NEWGROUPS 090115 134502");

using Rig = DialogueRig<UpdateDialogue>;

// The modification time is set after writing, because writing sets it to now. A failing QVERIFY
// returns only from this helper.
void WriteOldCache(const Rig &rig)
{
    WriteFile(rig.CachePath(), OldCache);
    QFile file(rig.CachePath());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(OldCacheTime, QFileDevice::FileModificationTime));
}

// LUD of the accounts that have a key.
class FakeRecord final : public LastUpdateDayRecord
{
public:
    // Counts every call. Accounts missing from Days behave like accounts without a registry key:
    // they return 0 and nothing is recorded.
    qint64 Exchange(int accountNumber, qint64 day) override
    {
        ++Calls;
        const auto key = Days.find(accountNumber);
        if (key == Days.end())
            return 0;
        return std::exchange(key->second, day);
    }
    std::map<int, qint64> Days;
    int Calls = 0;
};

} // namespace

class TestUpdateDialogue final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void dayNumber();
    void updateDue();
    void fileTimeArgument_data();
    void fileTimeArgument();
    void dialogue_data();
    void dialogue();
    void mergeWritesOnlyWhatIsNew_data();
    void mergeWritesOnlyWhatIsNew();
    void slowReplyMergedWhole();
    void timeOut();
    void lineBreakInLogonIsNeverSent();
    void refusedConnection();
    void noCacheFileNoConnection();
    void runsBesideListDownload();
};

// Pins two fixed points of DayNumber's count, the scale on which LUD values are stored and
// compared.
void TestUpdateDialogue::dayNumber()
{
    QCOMPARE(DayNumber(QDate(2009, 1, 1)), 39814);
    QCOMPARE(DayNumber(QDate(1900, 1, 1)), 2);
}

void TestUpdateDialogue::updateDue()
{
    FakeRecord record;
    const QDate day(2026, 12, 12);
    record.Days[1] = 0; // key without LUD
    // A LUD of 0 lies before the day, so the update is due and LUD becomes that day's number.
    QVERIFY(UpdateDue(1, day, record));
    QCOMPARE(record.Days[1], DayNumber(day));
    QVERIFY(!UpdateDue(1, day, record));
    QVERIFY(UpdateDue(1, day.addDays(1), record));
    // A clock set back runs nothing but lowers LUD, so the next day runs.
    QVERIFY(!UpdateDue(1, day, record));
    QCOMPARE(record.Days[1], DayNumber(day));
    QVERIFY(UpdateDue(1, day.addDays(1), record));
    // Without a key nothing is recorded, so every opening runs it.
    QVERIFY(UpdateDue(2, day, record));
    QVERIFY(UpdateDue(2, day, record));
    QVERIFY(!record.Days.contains(2));
    const int calls = record.Calls;
    // Account 0 is never due, and the record is not even consulted, so the call count stays the
    // same.
    QVERIFY(!UpdateDue(0, day, record));
    QCOMPARE(record.Calls, calls);
}

void TestUpdateDialogue::fileTimeArgument_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QByteArray>("argument");
    // Seconds are rounded down to an even number: 03 gives 02, 04 stays 04 and 59 gives 58.
    QTest::newRow("odd second") << QTime(13, 45, 3) << QByteArray("090115 134502");
    QTest::newRow("even second") << QTime(13, 45, 4) << QByteArray("090115 134504");
    QTest::newRow("morning") << QTime(7, 5, 59) << QByteArray("090115 070558");
}

void TestUpdateDialogue::fileTimeArgument()
{
    QFETCH(QTime, time);
    QFETCH(QByteArray, argument);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("newsgroups.01"));
    // A file that does not exist yet gives an empty argument.
    QCOMPARE(FileTimeArgument(path), QByteArray());
    WriteFile(path, OldCache);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(
        file.setFileTime(QDateTime(QDate(2009, 1, 15), time), QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(FileTimeArgument(path), argument);
}

void TestUpdateDialogue::dialogue_data()
{
    QTest::addColumn<bool>("logon");
    QTest::addColumn<QByteArrayList>("script");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("cache");

    // The expected cache after a successful merge, with new.a added after the old names.
    const QByteArray merged = QByteArrayLiteral("alt.a\r\nalt.b\r\nnew.a\r\n");
    const QByteArrayList greeting{"S:200 ready", "C:GROUP varnox.rulez"};
    const QByteArrayList newGroups{"C:" + NewGroupsLine,
                                   "R:231 New newsgroups follow\r\nnew.a 1 1 y\r\n.\r\n"};
    const QByteArrayList logon{"S:480 Authentication required", "C:AUTHINFO USER user",
                               "S:381 Enter password", "C:AUTHINFO PASS pass word"};
    const QString unable = QStringLiteral("Unable to update list of newsgroups.");

    QTest::newRow("anonymous") << false << greeting + QByteArrayList{"S:411 no"} + newGroups
                               << QString() << merged;
    // Every one of these replies to the password counts as an accepted logon, 411 included, and
    // the run goes on to NEWGROUPS.
    for (const QByteArray code : {"281", "200", "201", "411"})
        QTest::addRow("logon accepted with %s", code.constData())
            << true << greeting + logon + QByteArrayList{"R:" + code + " ok\r\n"} + newGroups
            << QString() << merged;
    // A 201 greeting ends the update before the probe is sent.
    QTest::newRow("greeting 201") << false << QByteArrayList{"S:201 no posting"}
                                  << QStringLiteral("Unexpected server response.") << OldCache;
    // A 211 answer to the probe, which by NNTP means the group was selected, is treated as a
    // failure.
    QTest::newRow("probe 211") << false << greeting + QByteArrayList{"S:211 1 1 1 varnox.rulez"}
                               << unable << OldCache;
    QTest::newRow("logon result 211")
        << true << greeting + logon + QByteArrayList{"S:211 x"} << unable << OldCache;
    QTest::newRow("480 with logon off")
        << false << greeting + QByteArrayList{"S:480 auth"}
        << unable + QStringLiteral(" Authentication required.") << OldCache;
    // RFC 4643: a server that needs no password accepts the user name alone.
    QTest::newRow("user answered 281")
        << true
        << greeting + QByteArrayList{"S:480 a", "C:AUTHINFO USER user", "S:281 ok"} + newGroups
        << QString() << merged;
    QTest::newRow("user answered 481")
        << true << greeting + QByteArrayList{"S:480 a", "C:AUTHINFO USER user", "S:481 no"}
        << unable + QStringLiteral(" Authentication failed.") << OldCache;
    QTest::newRow("pass 482") << true << greeting + logon + QByteArrayList{"S:482 sequence"}
                              << unable + QStringLiteral(" Authentication failed.") << OldCache;
    QTest::newRow("newgroups refused")
        << false << greeting + QByteArrayList{"S:411 no", "C:" + NewGroupsLine, "S:500 what?"}
        << unable << OldCache;
    // The reply stops without its end line, so nothing is merged and no error is expected.
    QTest::newRow("cut short by the server")
        << false
        << greeting +
               QByteArrayList{"S:411 no", "C:" + NewGroupsLine, "R:231 new\r\nnew.a 1 1 y\r\n", "X"}
        << QString() << OldCache;
    // An end line that arrives in a later read still completes the reply and the merge.
    QTest::newRow("terminator in its own read")
        << false
        << greeting + QByteArrayList{"S:411 no", "C:" + NewGroupsLine,
                                     "R:231 new\r\nnew.a 1 1 y\r\n", "W:200", "S:."}
        << QString() << merged;
}

void TestUpdateDialogue::dialogue()
{
    QFETCH(bool, logon);
    QFETCH(QByteArrayList, script);
    QFETCH(QString, error);
    QFETCH(QByteArray, cache);

    Rig rig;
    rig.Host.Current.Logon = logon;
    WriteOldCache(rig);
    Script(rig.Server, script);
    rig.Subject.StartGroupUpdate();
    // The argument is taken from the cache file's time as soon as the update starts.
    QCOMPARE(rig.Subject.NewGroupsSince(), QByteArray("090115 134502"));
    rig.CheckEnd(error, cache);
    // A failure inside CheckEnd returns only from that helper, so the test has to stop here
    // itself.
    if (QTest::currentTestFailed())
        return;
    if (!error.isEmpty()) {
        // A failure is said in the dialog as well as in the log.
        QVERIFY(rig.Lines.UpperShown());
        QVERIFY(rig.Lines.StatusHoldsError());
        return;
    }
    // Only rows whose cache changed expect one reload and the one-group status line.
    const bool added = cache != OldCache;
    QCOMPARE(rig.Reloads.count(), added ? 1 : 0);
    QCOMPARE(rig.Lines.UpperShown(), added);
    QCOMPARE(rig.Lines.UpperText(),
             added ? QStringLiteral("1 new newsgroup(s) added.") : QString());
}

void TestUpdateDialogue::mergeWritesOnlyWhatIsNew_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("written");
    // ALT.B is already cached in other letters and x.n is flagged n, so only new.a and new.b are
    // added. The written cache is sorted.
    QTest::newRow("three, one cached in other letters")
        << QByteArray("231 new\r\nALT.B 1 1 y\r\nnew.b 1 1 y\r\nnew.a 1 1 y\r\nx.n 1 1 n\r\n.\r\n")
        << QByteArray("alt.a\r\nalt.b\r\nnew.a\r\nnew.b\r\n")
        << QStringLiteral("2 new newsgroup(s) added.") << true;
    QTest::newRow("no groups") << QByteArray("231 new\r\n.\r\n") << OldCache << QString() << false;
    // A reply with only a closed group adds nothing and shows no status, yet the cache is still
    // rewritten and reloaded.
    QTest::newRow("only closed groups")
        << QByteArray("231 new\r\nx.n 1 1 n\r\n.\r\n") << OldCache << QString() << true;
}

void TestUpdateDialogue::mergeWritesOnlyWhatIsNew()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, cache);
    QFETCH(QString, status);
    QFETCH(bool, written);
    Rig rig;
    WriteOldCache(rig);
    Script(rig.Server,
           {"S:200 ready", "C:GROUP varnox.rulez", "S:411 no", "C:" + NewGroupsLine, "R:" + reply});
    rig.Subject.StartGroupUpdate();
    QVERIFY(rig.WaitForClose());
    QCOMPARE(FileBytes(rig.CachePath()), cache);
    QCOMPARE(rig.Lines.UpperText(), status);
    // Whether the file was written is read from its modification time moving away from
    // OldCacheTime.
    QCOMPARE(QFileInfo(rig.CachePath()).lastModified() != OldCacheTime, written);
    QCOMPARE(rig.Reloads.count(), written ? 1 : 0);
}

void TestUpdateDialogue::slowReplyMergedWhole()
{
    Rig rig;
    // Every gap stays below the time-out of four ticks, their sum does not.
    rig.Host.Timeout = 4;
    WriteOldCache(rig);
    // Two and a half ticks. The multiplication comes before the division so the half tick is not
    // lost to integer division.
    const QByteArray gap = "W:" + QByteArray::number(TestTickMilliseconds * 5 / 2);
    Script(rig.Server, {"S:200 ready", "C:GROUP varnox.rulez", "S:411 no", "C:" + NewGroupsLine,
                        "R:231 new\r\nnew.a 1 1 y\r\n", gap, "S:new.b 1 1 y", gap, "S:."});
    rig.Subject.StartGroupUpdate();
    // A longer wait, because the gaps add up to more than the default time allows.
    QVERIFY(rig.WaitForClose(8000));
    QCOMPARE(rig.Host.Errors, QStringList());
    QCOMPARE(FileBytes(rig.CachePath()), QByteArray("alt.a\r\nalt.b\r\nnew.a\r\nnew.b\r\n"));
}

void TestUpdateDialogue::timeOut()
{
    Rig rig;
    // With a time-out of zero, the reply that lacks its end line times out, the cache stays as it
    // was and nothing is reloaded.
    rig.Host.Timeout = 0;
    WriteOldCache(rig);
    Script(rig.Server, {"S:200 ready", "C:GROUP varnox.rulez", "S:411 no", "C:" + NewGroupsLine,
                        "R:231 new\r\nnew.a 1 1 y\r\n", "Q"});
    rig.Subject.StartGroupUpdate();
    QVERIFY(rig.WaitForClose());
    QCOMPARE(rig.Host.Errors, QStringList{QStringLiteral("Timeout loading list update.")});
    QCOMPARE(FileBytes(rig.CachePath()), OldCache);
    QCOMPARE(rig.Reloads.count(), 0);
}

void TestUpdateDialogue::lineBreakInLogonIsNeverSent()
{
    Rig rig;
    rig.Host.Current.Logon = true;
    // The password carries CR LF followed by a second command. The server must receive only the
    // probe, never an AUTHINFO line.
    rig.Host.Current.Password = QStringLiteral("pw\r\nNEWGROUPS 000101 000000");
    WriteOldCache(rig);
    Script(rig.Server,
           {"S:200 ready", "C:GROUP varnox.rulez", "S:480 Authentication required", "Q"});
    rig.Subject.StartGroupUpdate();
    QVERIFY(rig.WaitForClose());
    QCOMPARE(rig.Host.Errors,
             QStringList{QStringLiteral(
                 "The account's user name or password holds a line break; it was not sent.")});
    QCOMPARE(rig.Server.ReceivedLines(), QList<QByteArray>{"GROUP varnox.rulez"});
    QCOMPARE(FileBytes(rig.CachePath()), OldCache);
}

void TestUpdateDialogue::refusedConnection()
{
    Rig rig;
    WriteOldCache(rig);
    rig.Host.Current.Port = ClosedPort();
    rig.Subject.StartGroupUpdate();
    // Even a failed connection ends with one reload of the list.
    QTRY_COMPARE(rig.Reloads.count(), 1);
    QCOMPARE(rig.Host.Errors,
             QStringList{QStringLiteral("Error loading list update. Socket error #10061")});
    QCOMPARE(rig.Lines.UpperText(), QStringLiteral("Unable to load list update."));
    QVERIFY(rig.Lines.StatusHoldsError());
}

void TestUpdateDialogue::noCacheFileNoConnection()
{
    Rig rig;
    // Without a cache file there is no time to ask from, so the update connects nowhere and the
    // argument stays empty.
    rig.Subject.StartGroupUpdate();
    QTest::qWait(100);
    QCOMPARE(rig.Server.ConnectionCount(), 0);
    QCOMPARE(rig.Subject.NewGroupsSince(), QByteArray());
}

void TestUpdateDialogue::runsBesideListDownload()
{
    Rig rig;
    WriteOldCache(rig);
    // Both servers send their replies in fragments, such as the greeting code and a group line cut
    // in two, and the two exchanges interleave in time.
    Script(rig.Server, {"R:20", "W:150", "S:0 ready", "C:GROUP varnox.rulez", "S:411 no",
                        "C:" + NewGroupsLine, "R:231 new\r\nnew.a 1", "W:300", "R: 1 y\r\n.\r\n"});
    FakeNntpServer listServer;
    QVERIFY(listServer.Listen());
    Script(listServer, {"R:2", "W:100", "S:00 ready", "C:GROUP varnox.rulez", "W:100", "S:411 no",
                        "C:LIST", "R:215 list\r\nlist.a 1", "W:100", "S: 1 y", "W:300", "S:."});
    TestHost listHost = rig.Host;
    listHost.Current.Port = listServer.Port();
    // Account number 2 gives the list download its own cache file, newsgroups.02, separate from
    // the update's.
    listHost.Number = 2;
    ListDialogue list(listHost);
    list.StartListDownload();
    rig.Subject.StartGroupUpdate();
    QVERIFY(rig.WaitForClose());
    QVERIFY(listServer.WaitForFinished());
    QTRY_COMPARE(list.CurrentState(), GroupDialogue::State::Finished);
    // Neither host may log an error, and each cache must hold only its own server's groups.
    QCOMPARE(rig.Host.Errors + listHost.Errors, QStringList());
    QCOMPARE(FileBytes(rig.CachePath()), QByteArray("alt.a\r\nalt.b\r\nnew.a\r\n"));
    QCOMPARE(FileBytes(rig.Host.Folder + QStringLiteral("newsgroups.02")),
             QByteArray("list.a\r\n"));
}

QTEST_GUILESS_MAIN(TestUpdateDialogue)
#include "tst_UpdateDialogue.moc"
