#include "NntpConnection.h"

#include "FakeNntpServer.h"
#include "ListActiveJob.h"
#include "NewGroupsJob.h"
#include "ServerScript.h"
#include "StatJob.h"

#include <QSignalSpy>
#include <QTest>

class TestNntpConnection final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void Conversation_data();
    void Conversation();
    void ListReply_data();
    void ListReply();
};

namespace {

NntpSettings LoopbackSettings(const FakeNntpServer &server)
{
    NntpSettings settings;
    settings.Server = QStringLiteral("127.0.0.1");
    settings.Port = server.Port();
    settings.TimeoutSeconds = 20;
    settings.WatchdogInterval = 100;
    return settings;
}

} // namespace

void TestNntpConnection::Conversation_data()
{
    QTest::addColumn<QByteArrayList>("steps"); // the server's part after the greeting and logon
    QTest::addColumn<QList<bool>>("answers");  // what the job heard, in order
    QTest::addColumn<FailureKind>("kind");     // None: closed after QUIT
    QTest::addColumn<QString>("text");

    const QByteArrayList stats{"C:STAT <a@x>", "C:STAT <b@x>"};
    QTest::newRow("both answered, QUIT answered")
        << stats + QByteArrayList{"S:223 0 <a@x>", "S:430 no", "C:QUIT", "S:205 bye"}
        << QList<bool>{true, false} << FailureKind::None << QString();
    QTest::newRow("closed instead of answering QUIT")
        << stats + QByteArrayList{"S:223 0 <a@x>", "S:223 0 <b@x>", "C:QUIT", "X"}
        << QList<bool>{true, true} << FailureKind::None << QString();
    QTest::newRow("a line too many before 205")
        << stats + QByteArrayList{"S:223 0 <a@x>", "S:430 no", "S:430 no", "Q"}
        << QList<bool>{true, false} << FailureKind::ProtocolDesync
        << QStringLiteral(
               "The server sent a reply nothing was asked for. Server replied: 430 no\r\n");
    QTest::newRow("223 for the other article")
        << stats + QByteArrayList{"S:223 0 <b@x>", "Q"} << QList<bool>{}
        << FailureKind::ProtocolDesync
        << QStringLiteral("The server answered STAT <a@x> for another article. Server replied: "
                          "223 0 <b@x>\r\n");
    // A bare LF in one read with the answer before it: a copy of one byte,
    // so that a look past the end of the line is caught.
    QTest::newRow("an empty line for an answer")
        << stats + QByteArrayList{"S:430 no\r\n\n", "Q"} << QList<bool>{false}
        << FailureKind::BadReply
        << QStringLiteral("Unexpected server response to STAT <b@x>. Server replied: \n");
    QTest::newRow("closed mid-job")
        << stats + QByteArrayList{"S:430 no", "X"} << QList<bool>{false}
        << FailureKind::ConnectionClosed << QStringLiteral("Connection closed by server.");
}

// The connection frames every job: a reply that does not fit the question
// asked, or comes when nothing is asked, fails it with the kind decisions read.
void TestNntpConnection::Conversation()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QList<bool>, answers);
    QFETCH(FailureKind, kind);
    QFETCH(QString, text);

    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, Opening + steps);
    NntpConnection connection("test");
    QList<bool> heard;
    StatJob job({"<a@x>", "<b@x>"}, [&heard](qsizetype, bool held) {
        heard << held;
        return true;
    });
    connect(&connection, &NntpConnection::Ready, this, [&] { connection.Run(job); });
    connect(&connection, &NntpConnection::JobDone, this, [&] { connection.Quit(); });
    QSignalSpy failed(&connection, &NntpConnection::Failed);
    QSignalSpy closed(&connection, &NntpConnection::Closed);
    connection.Open(LoopbackSettings(server));

    QTRY_COMPARE_WITH_TIMEOUT(failed.size() + closed.size(), 1, 5000);
    QCOMPARE(heard, answers);
    if (kind == FailureKind::None) {
        QCOMPARE(closed.size(), 1);
    } else {
        const auto failure = failed.at(0).at(0).value<NntpFailure>();
        QCOMPARE(failure.Kind, kind);
        QCOMPARE(failure.Text, text);
    }
    QVERIFY(!connection.Busy());
    QVERIFY2(server.Failures().isEmpty(), qPrintable(server.Failures().join(u'\n')));
}

void TestNntpConnection::ListReply_data()
{
    QTest::addColumn<bool>("newGroups");
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QByteArray>("reply"); // what the job kept; empty: refused
    QTest::addColumn<QList<qint64>>("counts");

    QTest::newRow("list") << false
                          << QByteArrayList{"C:LIST", "S:215 list", "S:a.b 2 1 y", "S:a.c 1 1 n",
                                            "S:."}
                          << QByteArray("215 list\r\na.b 2 1 y\r\na.c 1 1 n\r\n.\r\n")
                          << QList<qint64>{0, 1, 2, 2};
    QTest::newRow("new groups, none")
        << true << QByteArrayList{"C:NEWGROUPS 090115 134502", "S:231 new", "S:."}
        << QByteArray("231 new\r\n.\r\n") << QList<qint64>{1, 1};
    QTest::newRow("refused") << false << QByteArrayList{"C:LIST", "S:502 no", "Q"} << QByteArray()
                             << QList<qint64>{};
}

// The list jobs keep the reply whole up to its terminator and count its lines
// as they come; another code than the command's fails the connection.
void TestNntpConnection::ListReply()
{
    QFETCH(bool, newGroups);
    QFETCH(QByteArrayList, steps);
    QFETCH(QByteArray, reply);
    QFETCH(QList<qint64>, counts);

    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, Opening + steps);
    NntpConnection connection("test");
    std::unique_ptr<ListReplyJob> job;
    if (newGroups)
        job = std::make_unique<NewGroupsJob>("090115 134502");
    else
        job = std::make_unique<ListActiveJob>();
    QList<qint64> counted;
    job->SetCallbacks([](const QByteArray &line) { return QString::fromLatin1("no: " + line); },
                      [&counted](qint64 lines) { counted << lines; });
    connect(&connection, &NntpConnection::Ready, this, [&] { connection.Run(*job); });
    QSignalSpy done(&connection, &NntpConnection::JobDone);
    QSignalSpy failed(&connection, &NntpConnection::Failed);
    connection.Open(LoopbackSettings(server));

    QTRY_COMPARE_WITH_TIMEOUT(done.size() + failed.size(), 1, 5000);
    QCOMPARE(counted, counts);
    if (reply.isEmpty()) {
        const auto failure = failed.at(0).at(0).value<NntpFailure>();
        QCOMPARE(failure.Kind, FailureKind::CommandRefused);
        QCOMPARE(failure.Text, QStringLiteral("no: 502 no\r\n"));
        QCOMPARE(failure.Reply, QByteArray("502 no\r\n"));
        return;
    }
    QCOMPARE(job->TakeReply(), reply);
    connection.Abort();
    QVERIFY2(server.Failures().isEmpty(), qPrintable(server.Failures().join(u'\n')));
}

QTEST_GUILESS_MAIN(TestNntpConnection)
#include "tst_NntpConnection.moc"
