#include "NntpConnection.h"

#include "FakeNntpServer.h"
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
};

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
    NntpSettings settings;
    settings.Server = QStringLiteral("127.0.0.1");
    settings.Port = server.Port();
    settings.TimeoutSeconds = 20;
    settings.WatchdogInterval = 100;
    connection.Open(settings);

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

QTEST_GUILESS_MAIN(TestNntpConnection)
#include "tst_NntpConnection.moc"
