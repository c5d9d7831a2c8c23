#include "PostingEngine.h"

#include "ArticleCheck.h"
#include "ArticleComposer.h"
#include "BatchJournal.h"
#include "IndependentDecoder.h"
#include "NzbRecorder.h"
#include "EngineFixture.h"

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

class TestPostingConnections final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fourConnectionsOneReset();
    void serverTakesTwoOfFour();
    void everySessionFailsThenResume_data();
    void everySessionFailsThenResume();
    void stopWithFourSessions();
    void preparedPartsStayBounded_data();
    void preparedPartsStayBounded();
    void fileChangedWhilePosted();
    void partsBeforeDescriptionInNzbAndCheck();
    void journaledBatchContinuesInANewProcess();
    void editsDuringRunChangeNoArticle();
};

namespace {

// An NNTP server that answers any number of connections on its own, for runs
// whose spread of articles over connections is not known in advance:
//   200 ready; GROUP -> 411; POST -> 340, article -> 240; QUIT -> 205.
// It can take only so many connections at once (the rest get "502 too many
// connections"), reset one connection in the middle of an article, or turn
// every connection away.
class AutoServer final : public QObject
{
public:
    AutoServer() { connect(&Server, &QTcpServer::newConnection, this, &AutoServer::Accept); }

    bool Listen() { return Server.listen(QHostAddress::LocalHost); }
    quint16 Port() const { return Server.serverPort(); }

    int MaxConnections = 1000;
    bool RefuseAll = false;
    // Reset the connection that carries an article once this many articles
    // were stored and half of it arrived; -1: never.
    int ResetAfter = -1;
    // After this many articles, every later connection and article fails; -1: never.
    int FailAfter = -1;
    // The 240 for the description waits until this many other articles were
    // stored; 0: at once.
    int DescriptionAcceptedAfter = 0;

    QList<QByteArray> Articles;
    int Accepted = 0;
    int MostOpen = 0;
    int Resets = 0;

private:
    struct Peer
    {
        QTcpSocket *Socket = nullptr;
        QByteArray Buffer;
        bool InArticle = false;
    };

    bool Failing() const { return FailAfter >= 0 && Articles.size() >= FailAfter; }

    void Accept()
    {
        while (QTcpSocket *socket = Server.nextPendingConnection()) {
            ++Accepted;
            if (RefuseAll || Failing() || Open >= MaxConnections) {
                socket->write("502 too many connections\r\n");
                socket->disconnectFromHost();
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                continue;
            }
            ++Open;
            MostOpen = qMax(MostOpen, Open);
            auto peer = std::make_shared<Peer>();
            peer->Socket = socket;
            connect(socket, &QTcpSocket::readyRead, this, [this, peer] { Read(*peer); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                --Open;
                socket->deleteLater();
            });
            socket->write("200 ready\r\n");
        }
    }

    void Read(Peer &peer)
    {
        peer.Buffer += peer.Socket->readAll();
        for (;;) {
            if (peer.InArticle) {
                // Decided at the article's first bytes, before its end can
                // have arrived: the client never sees its 240.
                const bool resetNow =
                    !peer.Buffer.isEmpty() &&
                    ((ResetAfter >= 0 && Articles.size() >= ResetAfter && Resets == 0) ||
                     Failing());
                if (resetNow) {
                    ++Resets;
                    peer.Socket->abort();
                    return;
                }
                const qsizetype end = peer.Buffer.indexOf("\r\n.\r\n");
                if (end < 0)
                    return;
                const QByteArray article = peer.Buffer.left(end + 2);
                peer.Buffer.remove(0, end + 5);
                peer.InArticle = false;
                if (const QByteArray id = MessageIdOf(article);
                    !id.isEmpty() &&
                    std::any_of(Articles.cbegin(), Articles.cend(),
                                [&](const QByteArray &a) { return MessageIdOf(a) == id; })) {
                    peer.Socket->write("441 435 Duplicate\r\n");
                    continue;
                }
                Articles.append(article);
                if (DescriptionAcceptedAfter > 0 && article.contains("- Post Description")) {
                    HeldDescription = peer.Socket;
                } else {
                    peer.Socket->write("240 ok\r\n");
                    if (HeldDescription && Articles.size() > DescriptionAcceptedAfter) {
                        HeldDescription->write("240 ok\r\n");
                        HeldDescription = nullptr;
                    }
                }
                continue;
            }
            const qsizetype end = peer.Buffer.indexOf("\r\n");
            if (end < 0)
                return;
            const QByteArray line = peer.Buffer.left(end);
            peer.Buffer.remove(0, end + 2);
            if (line.startsWith("GROUP")) {
                peer.Socket->write("411 no such group\r\n");
            } else if (line == "POST") {
                peer.InArticle = true;
                peer.Socket->write("340 send it\r\n");
            } else if (line.startsWith("STAT <")) {
                const bool held =
                    std::any_of(Articles.cbegin(), Articles.cend(),
                                [&](const QByteArray &a) { return MessageIdOf(a) == line.mid(5); });
                peer.Socket->write(held ? "223 0 " + line.mid(5) + "\r\n"
                                        : QByteArray("430 no such article\r\n"));
            } else if (line == "QUIT") {
                peer.Socket->write("205 bye\r\n");
                peer.Socket->disconnectFromHost();
                return;
            } else {
                peer.Socket->write("500 what\r\n");
            }
        }
    }

    static QByteArray MessageIdOf(const QByteArray &article)
    {
        const qsizetype at = article.indexOf("\r\nMessage-ID: ");
        if (at < 0)
            return {};
        const qsizetype from = at + 14;
        return article.mid(from, article.indexOf("\r\n", from) - from);
    }

    QTcpServer Server;
    int Open = 0;
    QPointer<QTcpSocket> HeldDescription;
};

// Three files of 10 parts of 4 KiB each, over four connections.
struct Fixture
{
    explicit Fixture(int connections = 4)
    {
        QVERIFY(Server.Listen());
        Host.Settings = LoopbackAccount(Server.Port());
        Host.Settings.SSize = 4;
        Host.Settings.Connections = connections;
        Host.TimeoutSeconds = 20;
        for (int file = 0; file < 3; ++file) {
            QByteArray bytes(qsizetype(40) * 1024, Qt::Uninitialized);
            for (qsizetype i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 7 + qsizetype(file) * 13) & 0xFF);
            const QString path = WriteTestFile(Dir, QStringLiteral("file%1.bin").arg(file), bytes);
            QVERIFY(!path.isEmpty());
            Files.append(bytes);
            Host.List.AddFile(path);
        }
        NewEngine();
    }

    // The engine of a new process: one that never saw the batch's runs.
    void NewEngine()
    {
        Engine = std::make_unique<PostingEngine>(Host);
        Host.Watch(*Engine);
        Engine->SetWatchdogInterval(ScaledMilliseconds(50));
        QObject::connect(
            Engine.get(), &PostingEngine::ArticleAccepted, Engine.get(),
            [this](const ArticleRecord &article) { Accepted.append(ArticleLabel(article)); });
        QObject::connect(Engine.get(), &PostingEngine::RunFinished, Engine.get(),
                         [this](RunOutcome outcome) { Outcomes.append(outcome); });
        QObject::connect(Engine.get(), &PostingEngine::SessionEnded, Engine.get(),
                         [this] { ++Ended; });
    }

    bool Run()
    {
        const int before = Outcomes.size();
        if (Engine->StartPosting() != StartResult::Started)
            return false;
        return QTest::qWaitFor([&] { return Outcomes.size() > before && Ended > before; }, 20000);
    }

    // The subject of every stored article: "file1.bin (3/10)" and so on.
    QStringList StoredSubjects() const
    {
        static const QRegularExpression subject(QStringLiteral("^Subject: (.*)\\r$"),
                                                QRegularExpression::MultilineOption);
        QStringList subjects;
        for (const QByteArray &article : Server.Articles)
            subjects.append(subject.match(QString::fromUtf8(article)).captured(1));
        return subjects;
    }

    QTemporaryDir Dir;
    QList<QByteArray> Files;
    AutoServer Server;
    RecordingHost Host;
    std::unique_ptr<PostingEngine> Engine;
    QStringList Accepted;
    QList<RunOutcome> Outcomes;
    int Ended = 0;
};

constexpr int ArticleCount = 31; // the description and 3 x 10 parts

void VerifyEachOnce(const Fixture &fixture)
{
    const QStringList subjects = fixture.StoredSubjects();
    QCOMPARE(subjects.size(), ArticleCount);
    QCOMPARE(QSet<QString>(subjects.cbegin(), subjects.cend()).size(), ArticleCount);
    QCOMPARE(subjects.filter(QStringLiteral("[0/3] - Post Description")).size(), 1);
}

// The stored articles, put in batch order by their subjects, decode to the
// files byte for byte with a decoder that shares no code with the poster.
void VerifyDecodes(const Fixture &fixture)
{
    QMap<QString, QByteArray> bySubject;
    const QStringList subjects = fixture.StoredSubjects();
    for (qsizetype i = 0; i < subjects.size(); ++i)
        bySubject.insert(subjects.at(i), fixture.Server.Articles.at(i));
    const DecodeResult result = IndependentDecoder::DecodeWithSabyenc(bySubject.values());
    QVERIFY2(result.Ran, qPrintable(result.Failure));
    QCOMPARE(result.Files.size(), fixture.Files.size());
    for (qsizetype i = 0; i < result.Files.size(); ++i) {
        QVERIFY2(result.Files.at(i).Errors.isEmpty(),
                 qPrintable(result.Files.at(i).Errors.join(u'\n')));
        QVERIFY(result.Files.at(i).Bytes == fixture.Files.at(i));
    }
}

} // namespace

// A connection reset in the middle of an article: that article goes again on
// a connection, every other part once, and the run ends done.
void TestPostingConnections::fourConnectionsOneReset()
{
    Fixture fixture;
    fixture.Server.ResetAfter = 8;
    QVERIFY(fixture.Run());
    QCOMPARE(fixture.Outcomes, QList<RunOutcome>{RunOutcome::Done});
    QCOMPARE(fixture.Server.Resets, 1);
    QVERIFY(fixture.Server.MostOpen > 1);
    VerifyEachOnce(fixture);
    VerifyDecodes(fixture);
    QCOMPARE(fixture.Accepted.size(), ArticleCount);
    QVERIFY(fixture.Host.List.IsEmpty());
    QVERIFY(fixture.Host.Errors.join(QString()).contains(QStringLiteral("Connection closed")));
}

void TestPostingConnections::serverTakesTwoOfFour()
{
    Fixture fixture;
    fixture.Server.MaxConnections = 2;
    QVERIFY(fixture.Run());
    QCOMPARE(fixture.Outcomes, QList<RunOutcome>{RunOutcome::Done});
    QCOMPARE(fixture.Server.MostOpen, 2);
    VerifyEachOnce(fixture);
    QVERIFY(fixture.Host.Errors.join(QString()).contains(QStringLiteral("502 too many")));
    // The progress is the sum over the connections and ends at the gauge's
    // maximum (which, as with one connection, leaves out the description).
    const qsizetype description = fixture.StoredSubjects().indexOf(
        QRegularExpression(QStringLiteral(".*Post Description.*")));
    QVERIFY(description >= 0);
    QCOMPARE(fixture.Host.BytesSent, fixture.Host.BatchMaximums.last() +
                                         fixture.Server.Articles.at(description).size() + 3);
}

void TestPostingConnections::everySessionFailsThenResume_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("4 then 4") << 4 << 4;
    QTest::newRow("4 then 1") << 4 << 1;
    QTest::newRow("1 then 4") << 1 << 4;
}

// Every connection fails (refused, or cut mid-article): the run fails with the
// rows kept; the next run posts only what is missing, whatever its number of
// connections, and the description never twice.
void TestPostingConnections::everySessionFailsThenResume()
{
    QFETCH(int, first);
    QFETCH(int, second);
    Fixture fixture(first);
    fixture.Server.FailAfter = 12;
    QVERIFY(fixture.Run());
    QCOMPARE(fixture.Outcomes, QList<RunOutcome>{RunOutcome::Failed});
    QVERIFY(fixture.Host.ListRed);
    QVERIFY(!fixture.Host.List.IsEmpty());
    QVERIFY(fixture.Accepted.size() <= 12);
    QCOMPARE(fixture.Server.Articles.size(), 12);
    QVERIFY(fixture.Engine->DescriptionPosted());
    // What quillet-post names as the first part not accepted: every part
    // before it was accepted, and it was not.
    const PartState parts = fixture.Engine->Parts();
    const QString name = fixture.Host.List.First().Name;
    QCOMPARE(fixture.Engine->LastFilePath(), fixture.Host.List.First().Path);
    QCOMPARE(parts.PartCount, 10);
    for (qint64 part = 1; part <= parts.PartsDone; ++part)
        QVERIFY(fixture.Accepted.contains(QStringLiteral("%1 (%2/10)").arg(name).arg(part)));
    QVERIFY(!fixture.Accepted.contains(
        QStringLiteral("%1 (%2/10)").arg(name).arg(parts.PartsDone + 1)));

    fixture.Server.FailAfter = -1;
    fixture.Host.Settings.Connections = second;
    QVERIFY(fixture.Run());
    QCOMPARE(fixture.Outcomes.last(), RunOutcome::Done);
    VerifyEachOnce(fixture);
    VerifyDecodes(fixture);
    QCOMPARE(fixture.Accepted.size(), ArticleCount);
    QVERIFY(fixture.Host.List.IsEmpty());
}

void TestPostingConnections::stopWithFourSessions()
{
    Fixture fixture;
    QObject::connect(
        fixture.Engine.get(), &PostingEngine::ArticleAccepted, fixture.Engine.get(), [&fixture] {
            if (fixture.Accepted.size() == 5)
                QMetaObject::invokeMethod(
                    fixture.Engine.get(), [&fixture] { fixture.Engine->CancelPosting(); },
                    Qt::QueuedConnection);
        });
    QVERIFY(fixture.Run());
    QCOMPARE(fixture.Outcomes, QList<RunOutcome>{RunOutcome::Cancelled});
    QVERIFY(!fixture.Engine->ConnectionOpen());
    QVERIFY(fixture.Host.Errors.contains(QStringLiteral("Posting canceled.")));
    // Nothing counted that the server did not store (it may have stored an
    // article whose 240 came after the stop: that one is posted again).
    QVERIFY(fixture.Accepted.size() < ArticleCount);
    QVERIFY(fixture.Accepted.size() <= fixture.Server.Articles.size());
    QVERIFY(!fixture.Host.List.IsEmpty());
}

void TestPostingConnections::preparedPartsStayBounded_data()
{
    QTest::addColumn<int>("connections");
    QTest::newRow("1") << 1;
    QTest::newRow("4") << 4;
    QTest::newRow("8") << 8;
}

// Parts are read and encoded ahead, but never more than one per connection
// and two more are held at a time, those on the wire included.
void TestPostingConnections::preparedPartsStayBounded()
{
    QFETCH(int, connections);
    Fixture fixture(connections);
    QVERIFY(fixture.Run());
    QCOMPARE(fixture.Outcomes, QList<RunOutcome>{RunOutcome::Done});
    VerifyEachOnce(fixture);
    QCOMPARE(fixture.Engine->PreparedArticleLimit(), connections + 2);
    QVERIFY(fixture.Engine->PeakPreparedArticles() <= connections + 2);
    // Ahead means more than the connections carry.
    QVERIFY(fixture.Engine->PeakPreparedArticles() > 1);
}

// A file that changes while its batch is posted over several connections
// fails the run before any part of the changed file goes out; the next run
// posts it again from its first part, the others only where parts are missing.
void TestPostingConnections::fileChangedWhilePosted()
{
    Fixture fixture;
    const QString path = fixture.Host.List.At(1).Path;
    QObject::connect(fixture.Engine.get(), &PostingEngine::ArticleAccepted, fixture.Engine.get(),
                     [&fixture, &path] {
                         if (fixture.Accepted.size() != 3)
                             return;
                         QFile file(path);
                         QVERIFY(file.open(QIODevice::ReadWrite));
                         QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(10),
                                                  QFileDevice::FileModificationTime));
                     });
    QVERIFY(fixture.Run());
    QCOMPARE(fixture.Outcomes, QList<RunOutcome>{RunOutcome::Failed});
    QCOMPARE(fixture.Host.Errors,
             QStringList{QStringLiteral("The file changed while it was posted: %1 (modified since "
                                        "it was listed). Nothing more of it was posted; the next "
                                        "run posts it again from its first part.")
                             .arg(path)});
    QVERIFY(fixture.StoredSubjects().filter(QStringLiteral("file1.bin")).isEmpty());
    QVERIFY(fixture.Host.List.Count() >= 2);

    QVERIFY(fixture.Run());
    QCOMPARE(fixture.Outcomes.last(), RunOutcome::Done);
    // Parts on the wire when the run failed may have been stored then and
    // again now; none is missing.
    const QStringList subjects = fixture.StoredSubjects();
    QCOMPARE(QSet<QString>(subjects.cbegin(), subjects.cend()).size(), ArticleCount);
    QCOMPARE(subjects.filter(QStringLiteral("[0/3] - Post Description")).size(), 1);
    VerifyDecodes(fixture);
    QVERIFY(fixture.Host.List.IsEmpty());
}

// Over four connections parts are accepted before the description: the NZB
// still lists every part of every file in order and no description, and the
// check asks for every article.
void TestPostingConnections::partsBeforeDescriptionInNzbAndCheck()
{
    Fixture fixture;
    fixture.Server.DescriptionAcceptedAfter = 8;
    fixture.Host.Subject = QStringLiteral("Holiday");
    NzbRecorder recorder(*fixture.Engine);
    QVERIFY(fixture.Run());
    QCOMPARE(fixture.Outcomes, QList<RunOutcome>{RunOutcome::Done});
    VerifyEachOnce(fixture);
    QVERIFY(fixture.Accepted.indexOf(QStringLiteral("description")) >= 4);

    const NzbDocument &list = recorder.Document();
    QCOMPARE(list.Title(), QStringLiteral("Holiday"));
    QCOMPARE(list.Files().size(), 3);
    for (qsizetype file = 0; file < 3; ++file) {
        const NzbFile &listed = list.Files().at(file);
        QVERIFY2(listed.Subject.contains(QStringLiteral("\"file%1.bin\"").arg(file)),
                 qPrintable(listed.Subject));
        QCOMPARE(listed.Segments.size(), 10);
        for (qsizetype part = 0; part < 10; ++part)
            QCOMPARE(listed.Segments.at(part).Number, part + 1);
    }

    ArticleCheck check(fixture.Host, recorder);
    check.SetWaitSeconds(0);
    check.SetWatchdogInterval(ScaledMilliseconds(50));
    QSignalSpy finished(&check, &ArticleCheck::Finished);
    check.Start();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.at(0).at(0).value<CheckOutcome>(), CheckOutcome::AllFound);
    qint64 checked = 0;
    for (const CheckedFile &file : check.Results())
        checked += file.Articles;
    QCOMPARE(checked, ArticleCount);
}

// A batch stopped over four connections is continued by an engine that knows
// it only from its journal: every article ends on the server once, and the
// new run's NZB lists every part, the earlier run's included.
void TestPostingConnections::journaledBatchContinuesInANewProcess()
{
    Fixture fixture;
    fixture.Host.Subject = QStringLiteral("Holiday");
    const RunSnapshot run{fixture.Host.CurrentAccount(), fixture.Host.NewsgroupsText(),
                          fixture.Host.SubjectText(), fixture.Host.DescriptionText(),
                          fixture.Host.List.Entries()};
    JournalHeader header = JournalHeaderOf(run, 0);
    header.IdSalt = BatchJournal::NewIdSalt();
    const QString path = fixture.Dir.filePath(QStringLiteral("batch.journal"));
    {
        BatchJournal journal;
        QString error;
        QVERIFY2(journal.Create(path, header, &error), qPrintable(error));
        fixture.Engine->SetMessageIdSource(&RandomMessageId);
        fixture.Engine->SetJournal(&journal);
        QObject::connect(fixture.Engine.get(), &PostingEngine::ArticleAccepted,
                         fixture.Engine.get(), [&fixture] {
                             if (fixture.Accepted.size() == 9)
                                 QMetaObject::invokeMethod(
                                     fixture.Engine.get(),
                                     [&fixture] { fixture.Engine->CancelPosting(); },
                                     Qt::QueuedConnection);
                         });
        QVERIFY(fixture.Run());
        QCOMPARE(fixture.Outcomes, QList<RunOutcome>{RunOutcome::Cancelled});
        fixture.Engine.reset();
    }
    const qsizetype storedBefore = fixture.Server.Articles.size();
    QVERIFY(storedBefore < ArticleCount);

    // The new process lists the same files again and finds the journal.
    fixture.Host.List.Clear();
    for (qsizetype file = 0; file < 3; ++file)
        fixture.Host.List.AddFile(fixture.Dir.filePath(QStringLiteral("file%1.bin").arg(file)));
    fixture.Outcomes.clear();
    fixture.Accepted.clear();
    fixture.Ended = 0;
    fixture.NewEngine();
    QString error;
    const std::optional<JournalContents> contents = BatchJournal::Load(path, &error);
    QVERIFY2(contents, qPrintable(error));
    QCOMPARE(BatchJournal::Differences(contents->Header, header), QString());
    QVERIFY(!contents->Accepted.empty());
    BatchJournal journal;
    QVERIFY(journal.Continue(path, *contents, &error));
    fixture.Engine->SetMessageIdSource(&RandomMessageId);
    fixture.Engine->SetJournal(&journal);
    fixture.Engine->ContinueFrom(*contents);
    NzbRecorder recorder(*fixture.Engine);
    QVERIFY(fixture.Run());
    QCOMPARE(fixture.Outcomes, QList<RunOutcome>{RunOutcome::Done});
    // Nothing the journal names as accepted went out again.
    QCOMPARE(qsizetype(contents->Accepted.size()) + fixture.Accepted.size(), ArticleCount);
    VerifyEachOnce(fixture);
    VerifyDecodes(fixture);

    QSet<QByteArray> stored;
    for (const QByteArray &article : fixture.Server.Articles) {
        const qsizetype at = article.indexOf("\r\nMessage-ID: <") + 15;
        stored.insert(article.mid(at, article.indexOf('>', at) - at));
    }
    const NzbDocument &list = recorder.Document();
    QCOMPARE(list.Files().size(), 3);
    for (const NzbFile &file : list.Files()) {
        QCOMPARE(file.Segments.size(), 10);
        for (qsizetype part = 0; part < 10; ++part) {
            QCOMPARE(file.Segments.at(part).Number, part + 1);
            QVERIFY(stored.contains(file.Segments.at(part).MessageId));
        }
    }
}

// The window's fields edited while a batch is posted: every article still
// carries what Post was pressed with.
void TestPostingConnections::editsDuringRunChangeNoArticle()
{
    Fixture fixture;
    fixture.Host.Subject = QStringLiteral("Holiday");
    fixture.Host.Description = QStringLiteral("As posted");
    QObject::connect(fixture.Engine.get(), &PostingEngine::ArticleAccepted, fixture.Engine.get(),
                     [&fixture] {
                         if (fixture.Accepted.size() != 1)
                             return;
                         fixture.Host.Subject = QStringLiteral("Edited");
                         fixture.Host.Description = QStringLiteral("Edited");
                         fixture.Host.Newsgroups = QStringLiteral("alt.edited");
                         fixture.Host.Settings.Name = QStringLiteral("Someone Else");
                         fixture.Host.Settings.SSize = 1;
                     });
    QVERIFY(fixture.Run());
    QCOMPARE(fixture.Outcomes, QList<RunOutcome>{RunOutcome::Done});
    VerifyEachOnce(fixture);
    VerifyDecodes(fixture);
    for (const QByteArray &article : fixture.Server.Articles) {
        QVERIFY(article.startsWith("From: \"Jo Bloggs\" <jo@example.org>\r\n"));
        QVERIFY(article.contains("\r\nNewsgroups: alt.binaries.test\r\n"));
        QVERIFY(article.contains("\r\nSubject: Holiday ["));
        QVERIFY(!article.contains("Edited"));
    }
}

QTEST_GUILESS_MAIN(TestPostingConnections)
#include "tst_PostingConnections.moc"
