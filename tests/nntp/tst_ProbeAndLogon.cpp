#include "ProbeAndLogon.h"

#include "FakeNntpServer.h"
#include "ServerScript.h"
#include "ReplyGatherer.h"

#include <algorithm>

#include <QTcpSocket>
#include <QTest>

Q_DECLARE_METATYPE(ProbeAndLogon::Outcome)

namespace {

// Runs the step the way the engine and the dialogues do: after the greeting,
// every reply goes to Handle and every Send goes on the wire, until the step
// ends. The outcome and the reply that ended it are kept.
struct Conversation
{
    explicit Conversation(const LogonCredentials &credentials) : Credentials(credentials)
    {
        QObject::connect(&Socket, &QTcpSocket::readyRead, [this] { Read(); });
    }

    void Read()
    {
        const std::optional<QByteArray> reply = Gatherer.Append(Socket.readAll());
        if (!reply || Ended)
            return;
        if (!Greeted) {
            Greeted = true;
            Socket.write(Logon.StartProbe() + "\r\n");
            return;
        }
        Take(Logon.Handle(*reply, Credentials));
        LastReply = *reply;
    }

    void Take(const ProbeAndLogon::Step &step)
    {
        if (step.What == ProbeAndLogon::Outcome::Send) {
            Socket.write(step.Command + "\r\n");
            return;
        }
        Outcome = step.What;
        Ended = true;
    }

    LogonCredentials Credentials;
    QTcpSocket Socket;
    ReplyGatherer Gatherer;
    ProbeAndLogon Logon;
    bool Greeted = false;
    bool Ended = false;
    ProbeAndLogon::Outcome Outcome = ProbeAndLogon::Outcome::Send;
    QByteArray LastReply;
};

} // namespace

class TestProbeAndLogon final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void conversation_data();
    void conversation();
    void logonWithoutProbe();
    void portIsClamped();
};

void TestProbeAndLogon::conversation_data()
{
    using Outcome = ProbeAndLogon::Outcome;
    QTest::addColumn<bool>("logon");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QByteArray>("endingReply");

    const QByteArrayList probe = {"S:200 ready", "C:GROUP varnox.rulez"};
    const QByteArrayList challenge = probe + QByteArrayList{"S:480 auth", "C:AUTHINFO USER jo"};
    const QString user = QStringLiteral("jo");
    const QString pass = QStringLiteral("pass word");

    QTest::newRow("no logon: the probe's reply answers")
        << false << user << pass << probe + QByteArrayList{"S:411 no such group"}
        << Outcome::Answered << QByteArray("411 no such group\r\n");
    QTest::newRow("no logon: even a 480 is the caller's to judge")
        << false << user << pass << probe + QByteArrayList{"S:480 auth"} << Outcome::Answered
        << QByteArray("480 auth\r\n");
    QTest::newRow("logon wanted, none asked for")
        << true << user << pass << probe + QByteArrayList{"S:411 no"} << Outcome::NotChallenged
        << QByteArray("411 no\r\n");
    QTest::newRow("user and password")
        << true << user << pass
        << challenge + QByteArrayList{"S:381 more", "C:AUTHINFO PASS pass word", "S:281 ok"}
        << Outcome::Answered << QByteArray("281 ok\r\n");
    QTest::newRow("password refused: the caller judges 481")
        << true << user << pass
        << challenge + QByteArrayList{"S:381 more", "C:AUTHINFO PASS pass word", "S:481 no"}
        << Outcome::Answered << QByteArray("481 no\r\n");
    QTest::newRow("user name alone (RFC 4643)")
        << true << user << pass << challenge + QByteArrayList{"S:281 welcome"} << Outcome::Answered
        << QByteArray("281 welcome\r\n");
    QTest::newRow("user name refused")
        << true << user << pass << challenge + QByteArrayList{"S:481 who"} << Outcome::UserRefused
        << QByteArray("481 who\r\n");
    QTest::newRow("UTF-8 on the wire")
        << true << QStringLiteral("jö") << QStringLiteral("pä ß")
        << probe + QByteArrayList{"S:480 auth", "C:AUTHINFO USER j\xc3\xb6", "S:381 more",
                                  "C:AUTHINFO PASS p\xc3\xa4 \xc3\x9f", "S:281 ok"}
        << Outcome::Answered << QByteArray("281 ok\r\n");
    QTest::newRow("LF in the password: nothing sent")
        << true << user << QStringLiteral("pw\nQUIT") << probe + QByteArrayList{"S:480 auth"}
        << Outcome::LineBreak << QByteArray("480 auth\r\n");
    QTest::newRow("CR in the user name: nothing sent")
        << true << QStringLiteral("jo\r") << pass << probe + QByteArrayList{"S:480 auth"}
        << Outcome::LineBreak << QByteArray("480 auth\r\n");
}

void TestProbeAndLogon::conversation()
{
    QFETCH(bool, logon);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QByteArrayList, steps);
    QFETCH(ProbeAndLogon::Outcome, outcome);
    QFETCH(QByteArray, endingReply);

    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, steps);
    Conversation talk({logon, username, password});
    talk.Socket.connectToHost(QStringLiteral("127.0.0.1"), server.Port());
    QVERIFY(QTest::qWaitFor([&] { return talk.Ended; }, 5000));
    QVERIFY(server.WaitForFinished());
    QCOMPARE(server.Failures(), QStringList());
    QCOMPARE(talk.Outcome, outcome);
    QCOMPARE(talk.LastReply, endingReply);
    QVERIFY(!talk.Logon.Running());
    // Nothing beyond the script went out: a refused logon sends no AUTHINFO.
    QTest::qWait(50);
    const qsizetype clientLines = std::count_if(
        steps.cbegin(), steps.cend(), [](const QByteArray &step) { return step.startsWith("C:"); });
    QCOMPARE(server.ReceivedLines().size(), clientLines);
}

// A logon asked for later (480 to POST) starts at AUTHINFO USER.
void TestProbeAndLogon::logonWithoutProbe()
{
    ProbeAndLogon logon;
    const LogonCredentials credentials{false, QStringLiteral("jo"), QStringLiteral("pw")};
    ProbeAndLogon::Step step = logon.StartLogon(credentials);
    QCOMPARE(step.What, ProbeAndLogon::Outcome::Send);
    QCOMPARE(step.Command, QByteArray("AUTHINFO USER jo"));
    step = logon.Handle("381 more\r\n", credentials);
    QCOMPARE(step.Command, QByteArray("AUTHINFO PASS pw"));
    QCOMPARE(logon.Handle("281 ok\r\n", credentials).What, ProbeAndLogon::Outcome::Answered);
    // The password is read again when it is sent.
    logon.StartLogon(credentials);
    const LogonCredentials changed{false, QStringLiteral("jo"), QStringLiteral("p\nw")};
    QCOMPARE(logon.Handle("381 more\r\n", changed).What, ProbeAndLogon::Outcome::LineBreak);
}

void TestProbeAndLogon::portIsClamped()
{
    QCOMPARE(NntpPort(119), quint16(119));
    QCOMPARE(NntpPort(-5), quint16(0));
    QCOMPARE(NntpPort(65536 + 119), quint16(65535));
}

QTEST_GUILESS_MAIN(TestProbeAndLogon)
#include "tst_ProbeAndLogon.moc"
