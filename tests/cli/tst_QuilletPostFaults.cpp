// quillet-post against a hostile server, a hostile terminal set-up and files
// that are no files.
#include <sys/stat.h>

#include <QDir>
#include <QTcpServer>
#include <QtTest>

#include "FakeNntpServer.h"
#include "PosterProcess.h"
#include "ServerScript.h"
#include "TestData.h"

class TestQuilletPostFaults final : public QObject
{
    Q_OBJECT

    QStringList ServerArguments(quint16 port) const;

    std::unique_ptr<PosterSandbox> Sandbox;

private Q_SLOTS:
    void init();
    void serverTextIsDefused();
    void socketErrorSaysWhatItMeans();
    void repeatedRefusalEndsRetries();
    void replyOutOfStepIsNoSuccess_data();
    void replyOutOfStepIsNoSuccess();
    void closedStandardDescriptors();
    void specialFilesLeftOut();
    void longDescriptionIsCut();
    void damagedSettingsSaySo();
    void stopBeforeAnyAnswerPostsNothing();
};

namespace {

QString PosterPath()
{
    return qEnvironmentVariable("QUILLET_BINARY_DIR") + QStringLiteral("/cli/quillet-post");
}

} // namespace

void TestQuilletPostFaults::init()
{
    Sandbox = std::make_unique<PosterSandbox>();
    QVERIFY(Sandbox->IsValid());
}

QStringList TestQuilletPostFaults::ServerArguments(quint16 port) const
{
    return {QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port),
            QStringLiteral("--from"),   QStringLiteral("Jo Bloggs <jo@example.net>"),
            QStringLiteral("--groups"), QStringLiteral("alt.test")};
}

void TestQuilletPostFaults::serverTextIsDefused()
{
    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, {"R:400 \x1b]0;pwned\x07\x1b[2J\x1b[31mPosted every file.\r\n"
                    "2026-12-13 02:00:00 forged\r\n",
                    "X"});
    const PosterRun run = RunPoster(Sandbox->Environment(),
                                    ServerArguments(server.Port())
                                        << QStringLiteral("--retries=0")
                                        << Sandbox->WriteFile(QStringLiteral("a.bin"), 100, 1));
    QCOMPARE(run.ExitCode, 1);
    QVERIFY(!run.Errors.contains('\x1b') && !run.Errors.contains('\x07'));
    const QByteArray shown = "Unexpected server response. Server replied: 400 "
                             "\\x1b]0;pwned\\x07\\x1b[2J\\x1b[31mPosted every "
                             "file.\\x0d\\x0a2026-12-13 02:00:00 forged";
    QVERIFY2(run.Errors.startsWith(QByteArray(shown + '\n')), run.Errors.constData());
    const QByteArray log = Sandbox->ErrorLogContents();
    QCOMPARE(log.count('\n'), 1);
    QVERIFY(log.endsWith(QByteArray(shown + "\r\n")));
}

void TestQuilletPostFaults::socketErrorSaysWhatItMeans()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    const PosterRun run =
        RunPoster(Sandbox->Environment(),
                  ServerArguments(port) << QStringLiteral("--retries=0")
                                        << Sandbox->WriteFile(QStringLiteral("a.bin"), 100, 2));
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Errors.startsWith("Socket error #10061: the server refused the connection; check "
                                   "the server name and port, and that the server is running\n"),
             run.Errors.constData());
    // The log keeps the window's text.
    QVERIFY(Sandbox->ErrorLogContents().endsWith(" Socket error #10061\r\n"));
}

void TestQuilletPostFaults::repeatedRefusalEndsRetries()
{
    FakeNntpServer server;
    QVERIFY(server.Listen());
    const QByteArrayList refused = {
        "S:200 ready", "C:GROUP varnox.rulez", "S:411 no", "C:POST", "S:340 go",
        "A",           "S:441 Article refused"};
    Script(server, refused + QByteArrayList{"N"} + refused);
    const PosterRun run = RunPoster(Sandbox->Environment(),
                                    ServerArguments(server.Port())
                                        << QStringLiteral("--retries=3")
                                        << Sandbox->WriteFile(QStringLiteral("a.bin"), 100, 3));
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    QCOMPARE(run.ExitCode, 1);
    QTest::qWait(100);
    QCOMPARE(server.ConnectionCount(), 2);
    QVERIFY2(run.Errors.contains("Post not accepted. Server replied: 441 Article refused\n"
                                 "The same failure came twice; no more retries.\n"
                                 "Files not posted: 1\n"),
             run.Errors.constData());
}

void TestQuilletPostFaults::replyOutOfStepIsNoSuccess_data()
{
    // The batch is the description and one part; "N" begins the retry's connection.
    QTest::addColumn<bool>("ownIds"); // else --no-message-ids: the server gives them
    QTest::addColumn<int>("retries");
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("articles");     // articles the server received
    QTest::addColumn<bool>("sameIdTwice"); // the first two carry one Message-ID

    const QByteArrayList post{"C:POST", "S:340 go", "A"};
    const QByteArrayList quit{"C:QUIT", "S:205 bye", "X"};
    // The description's "240" came too early: the 441 after it is its answer.
    const QByteArrayList earlyThen441 =
        Opening + post + QByteArrayList{"S:240 ok", "C:POST", "S:441 refused", "Q", "N"};
    QTest::newRow("441 to POST after an early 240, the server holds it")
        << true << 1
        << earlyThen441 + Opening + QByteArrayList{"M:STAT <.*>", "S:223 0 {id}"} + post +
               QByteArrayList{"S:240 ok"} + quit
        << 0 << 2 << false;
    QTest::newRow("441 to POST after an early 240, the server lacks it")
        << true << 1
        << earlyThen441 + Opening + QByteArrayList{"M:STAT <.*>", "S:430 no"} + post +
               QByteArrayList{"S:240 ok"} + post + QByteArrayList{"S:240 ok"} + quit
        << 0 << 3 << true;
    QTest::newRow("441 to POST after an early 240, STAT answered for another article")
        << true << 1
        << earlyThen441 + Opening +
               QByteArrayList{"M:STAT <.*>", "S:223 0 <other@quillet.invalid>", "Q"}
        << 1 << 1 << false;
    QTest::newRow("441 to POST after an early 240, 240 to the STAT")
        << true << 1 << earlyThen441 + Opening + QByteArrayList{"M:STAT <.*>", "S:240 ok", "Q"} << 1
        << 1 << false;
    QTest::newRow("441 to POST after an early 240, no retry")
        << true << 0 << earlyThen441.mid(0, earlyThen441.size() - 1) << 1 << 1 << false;
    QTest::newRow("second reply after the last 240, posted again")
        << false << 1
        << Opening + post + QByteArrayList{"S:240 ok"} + post +
               QByteArrayList{"S:240 ok\r\n441 refused", "Q", "N"} + Opening + post +
               QByteArrayList{"S:240 ok"} + quit
        << 0 << 3 << false;
    QTest::newRow("a reply while nothing is asked")
        << false << 0 << Opening + QByteArrayList{"S:240 stray", "Q"} << 1 << 0 << false;
}

// A reply that answers no command sent shows a server out of step: the
// "240" before it proves nothing. The run fails (and a retry asks about the
// article, or posts it again), and it never ends as "Posted every file." on
// that word alone.
void TestQuilletPostFaults::replyOutOfStepIsNoSuccess()
{
    QFETCH(bool, ownIds);
    QFETCH(int, retries);
    QFETCH(QByteArrayList, steps);
    QFETCH(int, exitCode);
    QFETCH(int, articles);
    QFETCH(bool, sameIdTwice);

    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, steps);
    QStringList arguments = ServerArguments(server.Port());
    arguments << QStringLiteral("--retries=%1").arg(retries);
    if (ownIds)
        arguments << QStringLiteral("--nzb") << Sandbox->FilePath(QStringLiteral("out.nzb"));
    else
        arguments << QStringLiteral("--no-message-ids");
    arguments << Sandbox->WriteFile(QStringLiteral("a.bin"), 100, 9);
    const PosterRun run = RunPoster(Sandbox->Environment(), arguments);
    QCOMPARE(run.ExitCode, exitCode);
    QCOMPARE(run.Errors.contains("Files not posted: 1"), exitCode != 0);
    QCOMPARE(server.Articles().size(), articles);
    QVERIFY2(server.Failures().isEmpty(), qPrintable(server.Failures().join(u'\n')));
    if (sameIdTwice)
        QCOMPARE(HeaderValue(server.Articles().at(1), "Message-ID"),
                 HeaderValue(server.Articles().at(0), "Message-ID"));
    QCOMPARE(QByteArray(run.Output + run.Errors).contains("Posted every file."), exitCode == 0);
}

void TestQuilletPostFaults::closedStandardDescriptors()
{
    // With 0, 1 and 2 closed the interrupt pipe would take 1 and 2, and the
    // first progress line would read as Ctrl+C.
    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, BatchDialogue(2));
    QProcess shell;
    shell.setProcessEnvironment(Sandbox->Environment());
    shell.start(QStringLiteral("/bin/sh"),
                QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" <&- >&- 2>&-"),
                            PosterPath()}
                    << ServerArguments(server.Port())
                    << Sandbox->WriteFile(QStringLiteral("a.bin"), 100, 4));
    QVERIFY(shell.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return shell.state() == QProcess::NotRunning; }, 60000));
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    QCOMPARE(shell.exitCode(), 0);
    QVERIFY(!Sandbox->ErrorLogContents().contains("Posting canceled."));
}

void TestQuilletPostFaults::specialFilesLeftOut()
{
    const QString fifo = Sandbox->FilePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, BatchDialogue(2));
    const QString a = Sandbox->WriteFile(QStringLiteral("a.bin"), 100, 5);
    // The name "bad\xff.bin" is not UTF-8; only a shell can hand it over as it is.
    const QByteArray badName =
        QFile::encodeName(Sandbox->FilePath(QStringLiteral("bad"))) + "\xff.bin";
    {
        FILE *raw = std::fopen(badName.constData(), "w");
        QVERIFY(raw);
        std::fputs("some bytes", raw);
        std::fclose(raw);
    }
    QProcessEnvironment environment = Sandbox->Environment();
    environment.insert(QStringLiteral("BAD"), Sandbox->FilePath(QStringLiteral("bad")));
    QProcess shell;
    shell.setProcessEnvironment(environment);
    shell.start(
        QStringLiteral("/bin/sh"),
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("exec \"$0\" \"$@\" \"$(printf '%s\\377.bin' \"$BAD\")\""),
                    PosterPath()}
            << ServerArguments(server.Port()) << a << fifo << QStringLiteral("/dev/null")
            << QStringLiteral("/dev/zero"));
    QVERIFY(shell.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return shell.state() == QProcess::NotRunning; }, 60000));
    const QByteArray errors = shell.readAllStandardError();
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    QCOMPARE(shell.exitCode(), 1);
    QVERIFY2(errors.contains(QByteArray("Left out " + fifo.toUtf8() +
                                        ": a FIFO (named pipe), not a regular file\n")),
             errors.constData());
    QVERIFY(errors.contains("Left out /dev/null: a device, not a regular file\n"));
    QVERIFY(errors.contains("Left out /dev/zero: a device, not a regular file\n"));
    QVERIFY(errors.contains(".bin: the name is not valid UTF-8; rename the file\n"));
    QVERIFY(errors.contains("Files not posted: 4\n"));
}

void TestQuilletPostFaults::longDescriptionIsCut()
{
    const QString notes = Sandbox->FilePath(QStringLiteral("notes.txt"));
    QFile file(notes);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 20000; ++i)
        file.write("word ");
    file.close();
    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, BatchDialogue(2));
    const PosterRun run = RunPoster(Sandbox->Environment(),
                                    ServerArguments(server.Port())
                                        << QStringLiteral("--description-file") << notes
                                        << Sandbox->WriteFile(QStringLiteral("a.bin"), 100, 6));
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    QCOMPARE(run.ExitCode, 0);
    QVERIFY2(run.Errors.startsWith(
                 QByteArray("quillet-post: The description file " + notes.toUtf8() +
                            " is longer than 64 KiB; only its first 64 KiB are posted.\n")),
             run.Errors.constData());
    const QByteArray body = ArticleBody(server.Articles().first());
    QVERIFY(body.size() < qsizetype(70) * 1024);
    QVERIFY(body.count("word") >= 65536 / 5 - 1);
}

void TestQuilletPostFaults::damagedSettingsSaySo()
{
    const QString registry = Sandbox->RegistryFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(registry).absolutePath()));
    QFile file(registry);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\x01\x02 not a settings file\n[broken\n");
    file.close();
    const PosterRun run =
        RunPoster(Sandbox->Environment(), {QStringLiteral("--groups=alt.test"),
                                           Sandbox->WriteFile(QStringLiteral("a.bin"), 10, 7)});
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.Errors.startsWith(
                 QByteArray("quillet-post: Your news account is not fully configured yet. The "
                            "settings file " +
                            registry.toUtf8() + " is damaged (")),
             run.Errors.constData());
    QVERIFY(run.Errors.contains("; repair it or set the account up again in Quillet.\n"));
}

void TestQuilletPostFaults::stopBeforeAnyAnswerPostsNothing()
{
    // A sparse terabyte to a server that never greets: Ctrl+C comes while the
    // first part waits for the connection.
    const QString path = Sandbox->FilePath(QStringLiteral("huge.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (!file.resize(qint64(1) << 40))
            QSKIP("no sparse files of a terabyte here");
    }
    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, {"Q"});
    PosterProcess poster(Sandbox->Environment());
    poster.Start(ServerArguments(server.Port()) << path);
    QTest::qWait(1000);
    poster.Interrupt();
    QVERIFY(poster.WaitForFinished(30000));
    QCOMPARE(poster.ExitCode(), 1);
    QVERIFY(server.Articles().isEmpty());
    QVERIFY2(poster.Errors().contains(
                 QByteArray("Posting canceled.\nFiles not posted: 1\n  " + path.toUtf8() + '\n')),
             poster.Transcript().constData());
}

QTEST_GUILESS_MAIN(TestQuilletPostFaults)
#include "tst_QuilletPostFaults.moc"
