// Runs the built quillet-post against the scripted fake NNTP server.
#include <cerrno>
#include <cstring>

#include <QTcpServer>
#include <QtTest>

#include "AccountStore.h"
#include "UserFolders.h"
#include "FakeNntpServer.h"
#include "FullFileSystem.h"
#include "NzbDocument.h"
#include "ServerScript.h"
#include "PosterProcess.h"
#include "RegistryKey.h"
#include "TestData.h"

// Each private slot is a QtTest test function, and a slot with a _data twin runs once per row that
// twin adds. Every test starts the quillet-post binary as a child process against a FakeNntpServer
// scripted with the dialogue it must hold. It then checks the exit status, the stderr text, the
// articles the server recorded, the journal folder and the error log. As these tests use them,
// status 0 means all posted, 1 means not every file posted or canceled, 2 means refused before
// posting, and 3 means posted but the check or the NZB failed.
class TestQuilletPost final : public QObject
{
    Q_OBJECT

    QStringList ServerArguments(quint16 port) const;
    // Writes a.bin (three parts of 1 KiB) and b.bin (10 bytes, last) and
    // returns the command that posts them with no retry.
    QStringList TwoFileBatch(quint16 port, quint32 salt) const;

    // Replaced in init before each test function and each data row, so the files, registry,
    // journals and error log of one run never reach the next. Resetting the pointer destroys the
    // old sandbox.
    std::unique_ptr<PosterSandbox> Sandbox;

private Q_SLOTS:
    void initTestCase();
    void init();
    void helpAndVersion();
    void usageErrors_data();
    void usageErrors();
    void postsBatch_data();
    void postsBatch();
    void namesFilesLeftOut();
    void userTextReachesHeadersSafely_data();
    void userTextReachesHeadersSafely();
    void checkDecidesExitStatus_data();
    void checkDecidesExitStatus();
    void unreachableServer_data();
    void unreachableServer();
    void continuesBatchAfterCut();
    void continuesJournaledBatch_data();
    void continuesJournaledBatch();
    void changedFileRefusedUntilNewBatch();
    void secondRunOfABatchIsRefused_data();
    void secondRunOfABatchIsRefused();
    void journalCannotBeKept_data();
    void journalCannotBeKept();
    void nzbOnAFullDiskIsNoSuccess();
    void passwordNeverShown_data();
    void passwordNeverShown();
    void interruptCancels_data();
    void interruptCancels();
};

namespace {

// The tests search stdout, stderr and the error log for this exact text, and the fake server
// expects it verbatim after AUTHINFO PASS.
const char Password[] = "Pa55 w0rd-zq";

// The opening of a dialogue without logon, and a connection closed while the
// article it took waits for its answer.
const QByteArrayList Greeting = {"S:200 ready", "C:GROUP varnox.rulez", "S:411 no"};
const QByteArrayList CutInPost = {"C:POST", "S:340 go", "A", "X"};

// Subject headers in the order the server recorded the articles. A part sent twice shows up twice,
// which is how the continuation tests count re-sent parts.
QList<QByteArray> Subjects(const FakeNntpServer &server)
{
    QList<QByteArray> subjects;
    for (const QByteArray &article : server.Articles())
        subjects << HeaderValue(article, "Subject");
    return subjects;
}

// The journals of unfinished batches in the sandbox's data folder.
QStringList Journals()
{
    const QDir folder(UserFolders().DataFolder() + QStringLiteral("journals"));
    QStringList paths;
    // Only regular files matching *.journal count. Full paths are returned so tests can open,
    // compare or truncate them.
    for (const QString &name : folder.entryList({QStringLiteral("*.journal")}, QDir::Files))
        paths << folder.filePath(name);
    return paths;
}

// A free port on loopback where nothing listens.
quint16 ClosedPort()
{
    // QTcpServer picks a free loopback port. When probe goes out of scope at the return, its
    // destructor closes the listener, so a connection to that port is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

void TestQuilletPost::initTestCase()
{
    // Stops the whole run at once if the binary is missing under QUILLET_BINARY_DIR, rather than
    // failing every test on its own.
    QVERIFY(QFile::exists(qEnvironmentVariable("QUILLET_BINARY_DIR") +
                          QStringLiteral("/cli/quillet-post")));
}

void TestQuilletPost::init()
{
    Sandbox = std::make_unique<PosterSandbox>();
    QVERIFY(Sandbox->IsValid());
}

QStringList TestQuilletPost::ServerArguments(quint16 port) const
{
    return {QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port),
            QStringLiteral("--from"),   QStringLiteral("Jo Bloggs <jo@example.net>"),
            QStringLiteral("--groups"), QStringLiteral("alt.binaries.test,alt.test")};
}

QStringList TestQuilletPost::TwoFileBatch(quint16 port, quint32 salt) const
{
    // b.bin goes last on purpose: changedFileRefusedUntilNewBatch takes arguments.last() as its
    // path. With --retries=0, a cut connection ends the run with status 1 and leaves its journal,
    // which the continuation tests rely on. The salts differ so the two files get different
    // content. At split size 1, a.bin's 2500 bytes make three parts.
    return ServerArguments(port) << QStringLiteral("--split-size=1")
                                 << QStringLiteral("--retries=0")
                                 << Sandbox->WriteFile(QStringLiteral("a.bin"), 2500, salt)
                                 << Sandbox->WriteFile(QStringLiteral("b.bin"), 10, salt + 1);
}

void TestQuilletPost::helpAndVersion()
{
    const PosterRun help = RunPoster(Sandbox->Environment(), {QStringLiteral("--help")});
    QCOMPARE(help.ExitCode, 0);
    // Usage text goes to stdout with status 0.
    QVERIFY(help.Output.startsWith("Usage: quillet-post [options] FILE..."));
    QVERIFY(help.Output.contains("Example:"));
    const PosterRun version = RunPoster(Sandbox->Environment(), {QStringLiteral("--version")});
    QCOMPARE(version.ExitCode, 0);
    // The version line is compared whole, trailing newline included.
    QCOMPARE(version.Output, QByteArray("Quillet V3.0\n"));
}

void TestQuilletPost::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    const QString from = QStringLiteral("--from=Jo <jo@example.net>");
    const QString server = QStringLiteral("--server=127.0.0.1");
    const QString groups = QStringLiteral("--groups=alt.test");
    // Each row stops the run before any connection. The message is a prefix of the first stderr
    // line after "quillet-post: ". The file f never exists, yet each row expects its own message,
    // so these checks come before the files are looked at.
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--frm=x"), groups, QStringLiteral("f")}
        << QByteArray("Unknown option 'frm'.");
    QTest::newRow("no files") << QStringList{from, server, groups} << QByteArray("no files given");
    QTest::newRow("no groups") << QStringList{from, server, QStringLiteral("f")}
                               << QByteArray("--groups is required");
    // Only --server is given, so account 1 of a fresh sandbox is reported as lacking name and
    // e-mail but not the server.
    QTest::newRow("account not configured")
        << QStringList{server, groups, QStringLiteral("f")}
        << QByteArray("Your news account is not fully configured yet. Account 1 has no name, "
                      "e-mail; give --from or --server, or set it up in Quillet.");
    // Nothing is stored for account 5 and no option fills it in, so name, e-mail and server are
    // all named as missing.
    QTest::newRow("stored account not configured")
        << QStringList{QStringLiteral("--account=5"), groups, QStringLiteral("f")}
        << QByteArray("Your news account is not fully configured yet. Account 5 has no name, "
                      "e-mail, server;");
    // The message stops at ": " because the system's reason follows, which the prefix comparison
    // in usageErrors leaves unchecked.
    QTest::newRow("password file missing")
        << QStringList{from, server, groups, QStringLiteral("--password-file=/nonexistent/pw"),
                       QStringLiteral("f")}
        << QByteArray("cannot read the password file /nonexistent/pw: ");
    // The NZB file is checked before a byte is posted, not after an hour of upload.
    QTest::newRow("nzb is a folder")
        << QStringList{from, server, groups, QStringLiteral("--nzb=/tmp"), QStringLiteral("f")}
        << QByteArray("--nzb names a folder, not a file: /tmp");
    QTest::newRow("nzb folder missing")
        << QStringList{from, server, groups, QStringLiteral("--nzb=/nonexistent/b.nzb"),
                       QStringLiteral("f")}
        << QByteArray("--nzb: the folder /nonexistent does not exist");
    // --nzb=f names the same path as the only file to post.
    QTest::newRow("nzb is a posted file")
        << QStringList{from, server, groups, QStringLiteral("--nzb=f"), QStringLiteral("f")}
        << QByteArray("--nzb names one of the files to be posted: f");
}

void TestQuilletPost::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    const PosterRun run = RunPoster(Sandbox->Environment(), arguments);
    // Every usage error gives status 2 and writes nothing to stdout.
    QCOMPARE(run.ExitCode, 2);
    QVERIFY(run.Output.isEmpty());
    const QList<QByteArray> lines = run.Errors.split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the final line break
    // On mismatch QVERIFY2 prints the whole stderr.
    QVERIFY2(lines[0].startsWith(QByteArray("quillet-post: " + message)), run.Errors.constData());
    QCOMPARE(lines[1], QByteArray("Run 'quillet-post --help' for usage."));
}

void TestQuilletPost::postsBatch_data()
{
    // Quiet off gives progress lines on stderr and Message-IDs made by the poster. Quiet on gives
    // no stderr at all and leaves the IDs to the server.
    QTest::addColumn<bool>("quiet");
    QTest::newRow("progress lines") << false;
    QTest::newRow("quiet, the server's Message-IDs") << true;
}

void TestQuilletPost::postsBatch()
{
    QFETCH(bool, quiet);
    // 2500 bytes at --split-size 1 come out as three parts, (1/3) to (3/3) in the subjects. The
    // 100 bytes of b.bin fit in one part.
    const QString a = Sandbox->WriteFile(QStringLiteral("a.bin"), 2500, 1);
    const QString b = Sandbox->WriteFile(QStringLiteral("b.bin"), 100, 2);
    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, BatchDialogue(5)); // description, a.bin in three parts, b.bin

    const QString notes = Sandbox->FilePath(QStringLiteral("notes.txt"));
    QFile notesFile(notes);
    QVERIFY(notesFile.open(QIODevice::WriteOnly));
    // The expected body tail below has CRLF line ends and no empty line between the two note
    // lines.
    notesFile.write("Photos from the coast.\n\nTaken in May.\n");
    notesFile.close();

    QStringList arguments = ServerArguments(server.Port());
    arguments << QStringLiteral("--description-file") << notes << QStringLiteral("--subject")
              << QStringLiteral("Holiday") << QStringLiteral("--split-size") << QStringLiteral("1")
              << a << b;
    if (quiet)
        arguments << QStringLiteral("--quiet") << QStringLiteral("--no-message-ids");
    PosterProcess poster(Sandbox->Environment());
    poster.Start(arguments);
    // The poster must finish before the script is checked, so the server has seen the whole
    // dialogue.
    QVERIFY(poster.WaitForFinished());
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    QVERIFY2(poster.ExitCode() == 0, poster.Transcript().constData());

    // With --subject, the given text leads every subject. The description is [0/2], and each file
    // carries its place as [n/2].
    QCOMPARE(Subjects(server), (QList<QByteArray>{"Holiday [0/2] - Post Description (1/1)",
                                                  "Holiday [1/2]  - \"a.bin\" yEnc (1/3)",
                                                  "Holiday [1/2]  - \"a.bin\" yEnc (2/3)",
                                                  "Holiday [1/2]  - \"a.bin\" yEnc (3/3)",
                                                  "Holiday [2/2]  - \"b.bin\" yEnc (1/1)"}));
    // Message-IDs of our own unless left to the server: a continued batch asks for them.
    for (const QByteArray &article : server.Articles()) {
        // Every article must begin with its From header.
        QVERIFY2(article.startsWith("From: "), article.left(40).constData());
        QCOMPARE(HeaderValue(article, "Message-ID").endsWith("@quillet.invalid>"), !quiet);
    }
    const QByteArray first = server.Articles().first();
    QCOMPARE(HeaderValue(first, "From"), QByteArray("\"Jo Bloggs\" <jo@example.net>"));
    QCOMPARE(HeaderValue(first, "Newsgroups"), QByteArray("alt.binaries.test,alt.test"));
    QVERIFY(ArticleBody(first).endsWith(
        "Description:\r\nPhotos from the coast.\r\nTaken in May.\r\n\r\n\r\n\r\n"));

    if (quiet) {
        // In quiet mode stderr stays empty even on success, without the closing summary.
        QCOMPARE(poster.Errors(), QByteArray());
        return;
    }
    // Not a terminal: one plain line per accepted article, no CR or escapes.
    const QList<QByteArray> lines = poster.Errors().trimmed().split('\n');
    // Five "posted" lines, one per accepted article, plus the closing summary.
    QCOMPARE(lines.size(), 6);
    const QList<QByteArray> starts{"posted description  ", "posted a.bin (1/3)  ",
                                   "posted a.bin (2/3)  ", "posted a.bin (3/3)  ",
                                   "posted b.bin (1/1)  "};
    for (qsizetype i = 0; i < starts.size(); ++i)
        QVERIFY2(lines[i].startsWith(starts[i]), lines[i].constData());
    // b.bin's single part is the last article, so its line shows 100%.
    QVERIFY(lines[4].contains("100%"));
    QCOMPARE(lines[5], QByteArray("Posted every file."));
    QVERIFY(!poster.Errors().contains('\r') && !poster.Errors().contains('\x1b'));
    // All progress goes to stderr, and stdout stays empty.
    QVERIFY(poster.Output().isEmpty());
}

// A name and an organisation from the account store, or a name given with
// --from, reach the headers as one well-formed line each.
void TestQuilletPost::userTextReachesHeadersSafely_data()
{
    QTest::addColumn<QString>("fromOption"); // empty: the stored account's name
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("organization");
    QTest::newRow("stored account")
        << QString() << QByteArray("\"Jo \\\"JB\\\" Bloggs\\\\\" <jo@example.net>")
        << QByteArray("Acme Ltd ");
    // --from overrides the stored name, but the organization still comes from the stored account.
    // The backslash before the address is escaped the same way.
    QTest::newRow("--from with a backslash")
        << QStringLiteral("Jo Bloggs\\ <jo@example.net>")
        << QByteArray("\"Jo Bloggs\\\\\" <jo@example.net>") << QByteArray("Acme Ltd ");
}

void TestQuilletPost::userTextReachesHeadersSafely()
{
    QFETCH(QString, fromOption);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, organization);
    FakeNntpServer server;
    QVERIFY(server.Listen());
    // Two articles: the description and the single part of a 100-byte a.bin.
    Script(server, BatchDialogue(2));
    Account account;
    account.Name = QStringLiteral("Jo \"JB\" Bloggs\\");
    account.Email = QStringLiteral("jo@example.net");
    account.Server = QStringLiteral("127.0.0.1");
    account.Port = server.Port();
    account.Organization = QStringLiteral("Acme\x01Ltd\x7f");
    // Saved as account 1 and made the default, so the run needs neither --server nor --from. The
    // account's port points at the fake server.
    SaveAccount(RegistryFileStore(), AccountKeyName(1), account);
    WriteDefaultAccountName(RegistryFileStore(), AccountKeyName(1));
    QStringList arguments{QStringLiteral("--groups=alt.test")};
    if (!fromOption.isEmpty())
        arguments << QStringLiteral("--from") << fromOption;
    arguments << Sandbox->WriteFile(QStringLiteral("a.bin"), 100, 4);
    const PosterRun run = RunPoster(Sandbox->Environment(), arguments);
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    QVERIFY2(run.ExitCode == 0, run.Errors.constData());
    // Both articles, the description included, must carry the same two headers.
    QCOMPARE(server.Articles().size(), 2);
    for (const QByteArray &article : server.Articles()) {
        QCOMPARE(HeaderValue(article, "From"), from);
        QCOMPARE(HeaderValue(article, "Organization"), organization);
    }
}

void TestQuilletPost::namesFilesLeftOut()
{
    const QString a = Sandbox->WriteFile(QStringLiteral("a.bin"), 300, 3);
    // Four candidates, one per outcome: a good file, a zero-byte file, a second a.bin in another
    // folder, and a path never written.
    const QString empty = Sandbox->WriteFile(QStringLiteral("empty.bin"), 0, 4);
    const QString twin = Sandbox->WriteFile(QStringLiteral("other/a.bin"), 300, 5);
    const QString missing = Sandbox->FilePath(QStringLiteral("missing.bin"));
    FakeNntpServer server;
    QVERIFY(server.Listen());
    // Only the description and a.bin's single 300-byte part are expected.
    Script(server, BatchDialogue(2));

    const PosterRun run = RunPoster(Sandbox->Environment(), ServerArguments(server.Port())
                                                                << a << empty << twin << missing);
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    // The good file went out, but not every file: the run did not post all.
    QCOMPARE(run.ExitCode, 1);
    const auto leftOut = [](const QString &path, const char *reason) {
        return QByteArray("Left out " + path.toUtf8() + ": " + reason + "\n");
    };
    QVERIFY(run.Errors.contains(leftOut(empty, "empty file")));
    // Duplicates are judged by file name, not path: other/a.bin is refused because an a.bin was
    // listed first.
    QVERIFY(run.Errors.contains(leftOut(twin, "a file with the same name is already listed")));
    QVERIFY(run.Errors.contains(leftOut(missing, "no such file")));
    // Three of the four files are counted as not posted.
    QVERIFY(run.Errors.contains("Files not posted: 3\n"));
    // The description was accepted, so no first-part failure is reported.
    QVERIFY(!run.Errors.contains("First part not accepted"));
}

void TestQuilletPost::checkDecidesExitStatus_data()
{
    QTest::addColumn<QByteArray>("reply"); // to the STAT of a.bin's article
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArrayList>("lines");
    // A found a.bin gives status 0. A 430 or any other reply gives status 3, each with its own
    // closing line.
    QTest::newRow("found") << QByteArray("223 0 {id:2}") << 0
                           << QByteArrayList{"a.bin: 1 article found\n", "Posted every file.\n"};
    QTest::newRow("missing") << QByteArray("430 No such article") << 3
                             << QByteArrayList{"a.bin: 1 of 1 article missing: part 1\n",
                                               "Articles are missing on the server.\n"};
    QTest::newRow("odd reply") << QByteArray("500 What?") << 3
                               << QByteArrayList{"Server replied: 500 What?\n",
                                                 "The posted articles could not be checked.\n"};
}

// --check: the batch counts as posted only when the server holds every article.
void TestQuilletPost::checkDecidesExitStatus()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, exitCode);
    QFETCH(QByteArrayList, lines);
    const QString a = Sandbox->WriteFile(QStringLiteral("a.bin"), 300, 6);
    FakeNntpServer server;
    QVERIFY(server.Listen());
    // This step holds a regular expression: 32 lowercase hex digits, then @quillet.invalid. So the
    // check must use the poster's own Message-IDs.
    const QByteArray stat = "M:STAT <[0-9a-f]{32}@quillet\\.invalid>";
    QByteArrayList steps = BatchDialogue(2);
    // The check's dialogue follows the batch's. Both STAT commands, one per posted article, come
    // before their answers. The description's is found, and a.bin's gets the row's reply.
    steps += {"N",
              "S:200 news.example.test ready",
              "C:GROUP varnox.rulez",
              "S:411 No such group",
              stat,
              stat,
              "S:223 0 {id:1}",
              "S:" + reply};
    // Only a definite found or missing answer is followed by QUIT. After the odd reply the script
    // expects nothing more.
    if (reply.startsWith("223") || reply.startsWith("430"))
        steps += {"C:QUIT", "S:205 bye"};
    Script(server, steps);

    const PosterRun run = RunPoster(
        Sandbox->Environment(), ServerArguments(server.Port())
                                    << QStringLiteral("--check") << QStringLiteral("--check-wait=0")
                                    << QStringLiteral("--check-tries=0") << a);
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    QVERIFY2(run.ExitCode == exitCode, run.Errors.constData());
    for (const QByteArray &line : lines)
        QVERIFY2(run.Errors.contains(line), run.Errors.constData());
    // Without --nzb the check still gave every article a Message-ID of ours.
    for (const QByteArray &article : server.Articles())
        QVERIFY(HeaderValue(article, "Message-ID").endsWith("@quillet.invalid>"));
}

void TestQuilletPost::unreachableServer_data()
{
    QTest::addColumn<bool>("logErrors");
    QTest::newRow("logging on") << true;
    QTest::newRow("logging off") << false;
}

void TestQuilletPost::unreachableServer()
{
    QFETCH(bool, logErrors);
    // Only the logging-off row writes LogErrors=false under the program key. The other row relies
    // on logging being on in a fresh sandbox.
    if (!logErrors) {
        RegistryKey key;
        QVERIFY(key.OpenKey(ProgramKeyPath(), true));
        QVERIFY(key.WriteBool(QStringLiteral("LogErrors"), false));
    }
    const QString a = Sandbox->WriteFile(QStringLiteral("a.bin"), 3000, 6);
    const PosterRun run =
        RunPoster(Sandbox->Environment(), ServerArguments(ClosedPort())
                                              << QStringLiteral("--retries=0") << a);
    QCOMPARE(run.ExitCode, 1);
    // a.bin is the one file not posted. Nothing was accepted, so the description is named as the
    // first part not accepted.
    const QByteArray expected(
        "Socket error #10061: the server refused the connection; check the server name and port, "
        "and that the server is running\nFiles not posted: 1\n  " +
        a.toUtf8() + "\nFirst part not accepted: the description article\n");
    QVERIFY2(run.Errors.startsWith(expected), run.Errors.constData());
    const QByteArray log = Sandbox->ErrorLogContents();
    if (logErrors) {
        // Exactly one log line, ending with the error number and CRLF.
        QVERIFY(log.endsWith(" Socket error #10061\r\n"));
        QCOMPARE(log.count('\n'), 1);
    } else {
        // With logging off, no log file is created at all.
        QVERIFY(!QFile::exists(Sandbox->ErrorLogPath()));
    }
}

void TestQuilletPost::continuesBatchAfterCut()
{
    const QString a = Sandbox->WriteFile(QStringLiteral("a.bin"), 2500, 7);
    const QString b = Sandbox->WriteFile(QStringLiteral("b.bin"), 10, 8);
    FakeNntpServer server;
    QVERIFY(server.Listen());
    // The first connection ends while part 2 of a.bin waits for its answer.
    // The second fails at once, the third finishes the batch (a.bin parts 2
    // and 3, b.bin).
    Script(server, Greeting + PostOne + PostOne + CutInPost +
                       QByteArrayList{"N", "S:400 busy", "X", "N"} + BatchDialogue(3));

    const PosterRun run =
        RunPoster(Sandbox->Environment(), ServerArguments(server.Port())
                                              << QStringLiteral("--split-size=1")
                                              << QStringLiteral("--retries=2") << a << b);
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    QVERIFY2(run.ExitCode == 0, run.Errors.constData());
    QCOMPARE(server.ConnectionCount(), 3);
    // No second description; the part not accepted comes again, then the rest.
    QCOMPARE(Subjects(server), (QList<QByteArray>{
                                   "[0/2] - Post Description (1/1)",
                                   "[1/2] \"a.bin\" yEnc (1/3)",
                                   "[1/2] \"a.bin\" yEnc (2/3)",
                                   "[1/2] \"a.bin\" yEnc (2/3)",
                                   "[1/2] \"a.bin\" yEnc (3/3)",
                                   "[2/2] \"b.bin\" yEnc (1/1)",
                               }));
    // The re-sent part carries the same body as the attempt that was cut off.
    QCOMPARE(ArticleBody(server.Articles().at(3)), ArticleBody(server.Articles().at(2)));
    QVERIFY(run.Errors.contains("Connection closed by server.\n"
                                "Continuing the batch in 1 s (retry 1 of 2).\n"));
    QVERIFY(run.Errors.contains("Unexpected server response. Server replied: 400 busy\n"
                                "Continuing the batch in 1 s (retry 2 of 2).\n"));
    const QByteArray log = Sandbox->ErrorLogContents();
    // One log line per failure: the closed connection and the 400.
    QCOMPARE(log.count('\n'), 2);
    QVERIFY(log.contains(" Connection closed by server.\r\n"));
    QVERIFY(log.endsWith(" Unexpected server response. Server replied: 400 busy\r\n"));
}

void TestQuilletPost::continuesJournaledBatch_data()
{
    QTest::addColumn<bool>("ownIds");
    QTest::addColumn<bool>("tornRecord");
    QTest::addColumn<QByteArray>("statReply");
    // The server is asked for the part whose answer never came: it holds it,
    // or it does not and the part goes again under the same Message-ID.
    QTest::newRow("held") << true << false << QByteArray("223 0 {id}\r\n");
    QTest::newRow("not held") << true << false << QByteArray("430 no such article\r\n");
    // A power cut took the record of the part's going out: it is offered
    // again, refused as a duplicate, asked for and counted, stored once.
    QTest::newRow("record torn off") << true << true << QByteArray("223 0 {id}\r\n");
    // Without Message-IDs nothing can be asked: the part goes again.
    QTest::newRow("server's Message-IDs") << false << false << QByteArray();
}

// Run again after a run cut short, the same command continues its batch from
// the journal: no second description, nothing accepted posted again.
void TestQuilletPost::continuesJournaledBatch()
{
    QFETCH(bool, ownIds);
    QFETCH(bool, tornRecord);
    QFETCH(QByteArray, statReply);
    // The journal is found by server and port: both runs use the same one.
    FakeNntpServer server;
    QVERIFY(server.Listen());
    // TwoFileBatch sets --retries=0, so the cut ends the first run at once with status 1 and a
    // journal left behind.
    QStringList arguments = TwoFileBatch(server.Port(), 11);
    if (!ownIds)
        arguments << QStringLiteral("--no-message-ids");
    // The first run has the description and a.bin 1/3 accepted, then is cut during 2/3. That is
    // the "2 of 5" the continuing message reports.
    Script(server, Greeting + PostOne + PostOne + CutInPost);
    const PosterRun first = RunPoster(Sandbox->Environment(), arguments);
    QVERIFY2(first.ExitCode == 1, first.Errors.constData());
    QCOMPARE(server.Articles().size(), 3);
    // The Message-ID the cut part went out under. When the poster chooses the IDs, the re-sent
    // part must reuse it.
    const QByteArray cutId = HeaderValue(server.Articles().at(2), "Message-ID");
    QCOMPARE(Journals().size(), 1);
    const QString journal = Journals().first();
    if (tornRecord) {
        // The last record, the part's going out, loses its last bytes.
        QFile file(journal);
        // Cuts 3 bytes off the journal's end. The second run must report the incomplete record.
        QVERIFY(file.resize(file.size() - 3));
    }

    QByteArrayList steps = QByteArrayList{"N"} + Greeting;
    if (tornRecord)
        steps += {"C:POST", "S:340 go", "A", "S:441 435 Duplicate"};
    if (tornRecord || ownIds)
        steps += {"C:STAT " + cutId, "R:" + statReply};
    const bool held = statReply.startsWith("223");
    // Worked: if held, a.bin 3/3 and b.bin remain, so 2 articles; if not held, 2/3 goes again, so
    // 3. In the torn row the refused duplicate is still recorded by the server, which is why the
    // expected subjects gain an extra 2/3 there too.
    const int articles = held ? 2 : 3;
    for (int i = 0; i < articles; ++i)
        steps += PostOne;
    steps += {"C:QUIT", "S:205 bye", "X"};
    Script(server, steps);
    const PosterRun second = RunPoster(Sandbox->Environment(), arguments);
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    QVERIFY2(second.ExitCode == 0, second.Errors.constData());

    // Three wordings. Own IDs with an intact journal mean the poster will ask. A torn record means
    // only the accepted parts are counted. Server IDs mean the unconfirmed part goes again.
    const QByteArray continuing =
        ownIds && !tornRecord
            ? "Continuing the batch: 2 of 5 articles were posted before; asking the server for 1 "
              "sent but not confirmed.\n"
        : tornRecord ? "Continuing the batch: 2 of 5 articles were posted before.\n"
                     : "Continuing the batch: 2 of 5 articles were posted before; 1 sent but "
                       "not confirmed go again.\n";
    QVERIFY2(second.Errors.startsWith(continuing), second.Errors.constData());
    QCOMPARE(second.Errors.contains("The journal's last record was incomplete ("), tornRecord);
    QList<QByteArray> expected{"[0/2] - Post Description (1/1)", "[1/2] \"a.bin\" yEnc (1/3)",
                               "[1/2] \"a.bin\" yEnc (2/3)"};
    if (tornRecord || !held)
        expected << "[1/2] \"a.bin\" yEnc (2/3)";
    expected << "[1/2] \"a.bin\" yEnc (3/3)"
             << "[2/2] \"b.bin\" yEnc (1/1)";
    QCOMPARE(Subjects(server), expected);
    // The re-sent 2/3 is at index 3, right after the first run's three articles, and reuses the
    // cut attempt's ID.
    if (ownIds && (tornRecord || !held))
        QCOMPARE(HeaderValue(server.Articles().at(3), "Message-ID"), cutId);
    // The batch is complete: nothing is left to continue.
    QCOMPARE(Journals(), QStringList());
}

// A file changed since the unfinished batch posted it: the run is refused
// before any connection, until --new-batch posts the files afresh.
void TestQuilletPost::changedFileRefusedUntilNewBatch()
{
    FakeNntpServer server;
    QVERIFY(server.Listen());
    QStringList arguments = TwoFileBatch(server.Port(), 21);
    // TwoFileBatch lists b.bin last, so this is its path.
    const QString b = arguments.last();
    // The first run ends with status 1 and a journal, as in continuesJournaledBatch.
    Script(server, Greeting + PostOne + CutInPost);
    QCOMPARE(RunPoster(Sandbox->Environment(), arguments).ExitCode, 1);
    QCOMPARE(Journals().size(), 1);

    QFile file(b);
    QVERIFY(file.open(QIODevice::Append));
    // Worked: b.bin had 10 bytes, and the 4 appended bytes make 14, the sizes the refusal names.
    file.write("more");
    file.close();
    const PosterRun refused = RunPoster(Sandbox->Environment(), arguments);
    QCOMPARE(refused.ExitCode, 2);
    const QByteArray refusal =
        "The unfinished batch of these files cannot be continued: " + b.toUtf8() +
        " changed since it was posted: it had 10 bytes, now 14. Nothing "
        "was posted. Run with --new-batch to post the files as a new "
        "batch.\n";
    QVERIFY2(refused.Errors.contains(refusal), refused.Errors.constData());
    // Still the first run's single connection: the refusal came before any connection.
    QCOMPARE(server.ConnectionCount(), 1);

    Script(server, QByteArrayList{"N"} + BatchDialogue(5));
    const PosterRun fresh =
        RunPoster(Sandbox->Environment(), arguments << QStringLiteral("--new-batch"));
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    QVERIFY2(fresh.ExitCode == 0, fresh.Errors.constData());
    QVERIFY(!fresh.Errors.contains("Continuing"));
    // The first run left two recorded articles, so index 2 is the new run's first: a fresh
    // description, not a continuation.
    QCOMPARE(Subjects(server).mid(2).first(), QByteArray("[0/2] - Post Description (1/1)"));
    QCOMPARE(Journals(), QStringList());
}

void TestQuilletPost::secondRunOfABatchIsRefused_data()
{
    QTest::addColumn<bool>("newBatch");
    QTest::newRow("the same command") << false;
    QTest::newRow("--new-batch") << true;
}

// The same command started while the first run posts: the second sends
// nothing and leaves the first one's journal alone.
void TestQuilletPost::secondRunOfABatchIsRefused()
{
    QFETCH(bool, newBatch);
    FakeNntpServer server;
    QVERIFY(server.Listen());
    const QStringList arguments = TwoFileBatch(server.Port(), 31);
    // The first run waits for the answer to a.bin's first part.
    Script(server, Greeting + PostOne + QByteArrayList{"C:POST", "S:340 go", "A", "Q"});
    PosterProcess first(Sandbox->Environment());
    first.Start(arguments);
    // Two recorded articles mean the description and a.bin's first part have arrived. The first
    // run then waits for that answer while holding the batch. QTRY polls for up to 30 s,
    // processing events meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(server.Articles().size(), 2, 30000);
    QCOMPARE(Journals().size(), 1);
    const QString journal = Journals().first();
    QFile file(journal);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Snapshot of the journal bytes, to show the second run leaves them untouched.
    const QByteArray written = file.readAll();
    file.close();

    const PosterRun second =
        RunPoster(Sandbox->Environment(),
                  newBatch ? arguments + QStringList{QStringLiteral("--new-batch")} : arguments);
    QCOMPARE(second.ExitCode, 2);
    // Compared whole, naming the first run's process ID.
    QCOMPARE(second.Errors,
             QStringLiteral("Another quillet-post (process %1) is posting this batch.\n")
                 .arg(first.ProcessId())
                 .toUtf8());
    QCOMPARE(server.ConnectionCount(), 1);
    QCOMPARE(server.Articles().size(), 2);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), written);
    file.close();

    // Interrupting the waiting run gives status 1, as in interruptCancels.
    first.Interrupt();
    QVERIFY(first.WaitForFinished(30000));
    QCOMPARE(first.ExitCode(), 1);
    // The first run's batch can still be continued.
    QCOMPARE(Journals(), QStringList{journal});
}

void TestQuilletPost::journalCannotBeKept_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("journals folder cannot be made") << false;
    QTest::newRow("data folder full") << true;
}

// Without a journal a batch cut short would be posted again whole: nothing
// goes out unless --no-journal says so.
void TestQuilletPost::journalCannotBeKept()
{
    QFETCH(bool, fullDisk);
    const QString journals = UserFolders().DataFolder() + QStringLiteral("journals");
    // Held until the function ends, so the full file system stays mounted behind the link for both
    // runs.
    std::unique_ptr<FullFileSystem> disk;
    QByteArray reason;
    if (fullDisk) {
        disk = std::make_unique<FullFileSystem>();
        if (!disk->IsMounted())
            QSKIP(qPrintable(disk->WhyNot()));
        QVERIFY(disk->Fill());
        // journals becomes a symbolic link into the filled file system, so keeping the journal
        // fails with ENOSPC, whose strerror text the refusal quotes.
        QVERIFY(QFile::link(disk->Path(), journals));
        reason = std::strerror(ENOSPC);
    } else {
        QFile file(journals);
        // A plain file at the journals path keeps the folder from being made.
        QVERIFY(file.open(QIODevice::WriteOnly));
        reason = "the folder cannot be made";
    }
    FakeNntpServer server;
    QVERIFY(server.Listen());
    const QStringList arguments = TwoFileBatch(server.Port(), 41);
    const PosterRun refused = RunPoster(Sandbox->Environment(), arguments);
    QCOMPARE(refused.ExitCode, 2);
    const QByteArray refusal = "The batch's journal cannot be kept in " + journals.toUtf8() + ": " +
                               reason +
                               ". Nothing was posted. Make room there, or run with --no-journal "
                               "to post without one (a batch cut short is then posted again "
                               "from its start).\n";
    QVERIFY2(refused.Errors.contains(refusal), refused.Errors.constData());
    // No connection at all: the journal is checked before connecting.
    QCOMPARE(server.ConnectionCount(), 0);

    // With --no-journal, the whole batch of five articles goes out.
    Script(server, BatchDialogue(5));
    const PosterRun anyway =
        RunPoster(Sandbox->Environment(), arguments + QStringList{QStringLiteral("--no-journal")});
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    QVERIFY2(anyway.ExitCode == 0, anyway.Errors.constData());
    QVERIFY2(anyway.Errors.startsWith("quillet-post: No journal is kept (--no-journal): a batch "
                                      "cut short cannot be continued; the same command posts "
                                      "every file again.\n"),
             anyway.Errors.constData());
}

// An NZB file that does not fit on the disk: the run says so and fails,
// the list that was there stays, and so does the journal, so that the same
// command writes the list once there is room.
void TestQuilletPost::nzbOnAFullDiskIsNoSuccess()
{
    FullFileSystem disk;
    if (!disk.IsMounted())
        QSKIP(qPrintable(disk.WhyNot()));
    const QString nzb = disk.FilePath(QStringLiteral("batch.nzb"));
    QFile file(nzb);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written before Fill, so an older NZB exists at the path and must survive the failed write.
    file.write("the list of an earlier batch");
    file.close();
    QVERIFY(disk.Fill());
    FakeNntpServer server;
    QVERIFY(server.Listen());
    Script(server, BatchDialogue(5));
    // --nzb points into the full file system, while the journal stays in the sandbox's data
    // folder.
    const QStringList arguments = TwoFileBatch(server.Port(), 51) << QStringLiteral("--nzb") << nzb;
    const PosterRun full = RunPoster(Sandbox->Environment(), arguments);
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    // Status 3: every article was accepted, but the run did not fully succeed.
    QCOMPARE(full.ExitCode, 3);
    const QByteArray failure = "The NZB file could not be written: " + nzb.toUtf8() + ": " +
                               QByteArray(std::strerror(ENOSPC)) +
                               "\nEvery file was posted, but the NZB file was not written; "
                               "run the same command again to write it.\n";
    QVERIFY2(full.Errors.contains(failure), full.Errors.constData());
    QVERIFY(!full.Errors.contains("Posted every file."));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the list of an earlier batch"));
    file.close();
    // The journal stays, so the same command can finish the NZB later.
    QCOMPARE(Journals().size(), 1);

    disk.Free();
    // Nothing is left to post; the server is greeted and left.
    Script(server, QByteArrayList{"N"} + Greeting + QByteArrayList{"C:QUIT", "S:205 bye", "X"});
    const PosterRun again = RunPoster(Sandbox->Environment(), arguments);
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    QVERIFY2(again.ExitCode == 0, again.Errors.constData());
    QVERIFY(again.Errors.endsWith("Posted every file.\n"));
    // Still the five articles of the first run: nothing is posted again.
    QCOMPARE(server.Articles().size(), 5);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<NzbDocument> list = NzbDocument::FromXml(file.readAll());
    QVERIFY(list);
    // Two files listed, and a.bin has three segments, one per posted part.
    QCOMPARE(list->Files().size(), 2);
    QCOMPARE(list->Files().at(0).Segments.size(), 3);
    QCOMPARE(Journals(), QStringList());
}

void TestQuilletPost::passwordNeverShown_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("stored account") << QStringLiteral("account");
    QTest::newRow("environment") << QStringLiteral("environment");
    QTest::newRow("password file") << QStringLiteral("file");
}

void TestQuilletPost::passwordNeverShown()
{
    QFETCH(QString, source);
    Account account;
    account.Name = QStringLiteral("Jo Bloggs");
    account.Email = QStringLiteral("jo@example.net");
    account.Server = QStringLiteral("127.0.0.1");
    // Logon is on with user jo. Only the account row stores a password; the others supply it
    // through QUILLET_PASSWORD or --password-file.
    account.Logon = true;
    account.Username = QStringLiteral("jo");
    if (source == QStringLiteral("account"))
        account.Password = QString::fromLatin1(Password);

    FakeNntpServer server;
    QVERIFY(server.Listen());
    account.Port = server.Port();
    SaveAccount(RegistryFileStore(), AccountKeyName(4), account);
    WriteDefaultAccountName(RegistryFileStore(), AccountKeyName(4));
    QFile registry(Sandbox->RegistryFilePath());
    QVERIFY(registry.open(QIODevice::ReadOnly));
    // Snapshot of the registry file, to show the run writes nothing back to it.
    const QByteArray storedBefore = registry.readAll();
    registry.close();

    QProcessEnvironment environment = Sandbox->Environment();
    // --retries=1 gives one retry, so the refused dialogue is scripted twice.
    QStringList arguments{QStringLiteral("--groups=alt.test"), QStringLiteral("--retries=1")};
    if (source == QStringLiteral("environment"))
        environment.insert(QStringLiteral("QUILLET_PASSWORD"), QString::fromLatin1(Password));
    if (source == QStringLiteral("file")) {
        const QString path = Sandbox->FilePath(QStringLiteral("pw"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file holds the password and a newline. The scripted AUTHINFO PASS line has no
        // newline, so the line break must not be sent as part of the password.
        file.write(QByteArray(Password) + "\n");
        file.close();
        arguments << QStringLiteral("--password-file") << path;
    }
    arguments << Sandbox->WriteFile(QStringLiteral("a.bin"), 100, 9);

    // The server takes the password, then refuses it, twice.
    const QByteArrayList refused = {"S:200 ready",
                                    "C:GROUP varnox.rulez",
                                    "S:480 Authentication required",
                                    "C:AUTHINFO USER jo",
                                    "S:381 Enter password",
                                    "C:AUTHINFO PASS " + QByteArray(Password),
                                    "S:481 Authentication failed",
                                    "X"};
    Script(server, refused + QByteArrayList{"N"} + refused);
    const PosterRun run = RunPoster(environment, arguments);
    QVERIFY2(server.ScriptDone(), qPrintable(server.Failures().join(u'\n')));
    QCOMPARE(run.ExitCode, 1);
    const QByteArray refusal("Unexpected server response or unable to authenticate. Server "
                             "replied: 481 Authentication failed");
    QVERIFY2(run.Errors.contains(QByteArray(refusal + '\n')), run.Errors.constData());
    const QByteArray log = Sandbox->ErrorLogContents();
    // Two log lines, one per refused try.
    QCOMPARE(log.count(QByteArray(refusal + "\r\n")), 2);
    // The password may appear only in the server dialogue, never in stdout, stderr or the log.
    for (const QByteArray &text : {run.Output, run.Errors, log})
        QVERIFY(!text.contains(Password));
    // Nothing is written back to the store.
    QVERIFY(registry.open(QIODevice::ReadOnly));
    QCOMPARE(registry.readAll(), storedBefore);
}

void TestQuilletPost::interruptCancels_data()
{
    QTest::addColumn<bool>("betweenTries");
    QTest::newRow("while posting") << false;
    QTest::newRow("between tries") << true;
}

void TestQuilletPost::interruptCancels()
{
    QFETCH(bool, betweenTries);
    FakeNntpServer server;
    QVERIFY(server.Listen());
    QProcessEnvironment environment = Sandbox->Environment();
    QByteArray before;
    if (betweenTries) {
        // The first try fails; Ctrl+C comes during the minute-long pause.
        Script(server, {"S:400 busy", "X", "N", "Q"});
        // 60000 ms is shown as "60 s". With no --retries given, the message counts 3 tries.
        environment.insert(QStringLiteral("QUILLET_RETRY_PAUSE_MS"), QStringLiteral("60000"));
        before = "Unexpected server response. Server replied: 400 busy\n"
                 "Continuing the batch in 60 s (retry 1 of 3).\n";
    } else {
        // The poster is greeted and sends GROUP. The interrupt follows once that line has arrived.
        Script(server, {"S:200 ready", "C:GROUP varnox.rulez", "Q"});
    }
    PosterProcess poster(environment);
    poster.Start(ServerArguments(server.Port())
                 << Sandbox->WriteFile(QStringLiteral("a.bin"), 100, 10));
    if (betweenTries)
        QTRY_VERIFY_WITH_TIMEOUT(poster.Errors().contains("Continuing"), 30000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(server.ReceivedLines().contains("GROUP varnox.rulez"), 30000);
    poster.Interrupt();
    QVERIFY(poster.WaitForFinished(30000));
    // A cancel counts as files not posted, so status 1.
    QCOMPARE(poster.ExitCode(), 1);
    QVERIFY2(
        poster.Errors().startsWith(QByteArray(before + "Posting canceled.\nFiles not posted: 1\n")),
        poster.Transcript().constData());
    // A cancel during the pause starts no further try.
    QCOMPARE(poster.Errors().count("Continuing"), betweenTries ? 1 : 0);
    QVERIFY(Sandbox->ErrorLogContents().endsWith(" Posting canceled.\r\n"));
    // Between tries, the log holds the 400 and the cancel; otherwise only the cancel.
    QCOMPARE(Sandbox->ErrorLogContents().count('\n'), betweenTries ? 2 : 1);
}

// Runs the tests with a QCoreApplication and no GUI. The QTRY macros process its events while they
// poll.
QTEST_GUILESS_MAIN(TestQuilletPost)
#include "tst_QuilletPost.moc"
