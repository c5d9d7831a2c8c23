// The engine against hostile servers, files that change while they are posted
// and a list edited during a run.
#include "PostingEngine.h"

#include "EngineFixture.h"
#include "ServerScript.h"
#include "ServerText.h"
#include "SourceFile.h"
#include "TestData.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Builds the server's side of `count` article exchanges, one `PostOne` step each. For example,
// `Posts(7)` covers a description plus three parts of each of two files.
QByteArrayList Posts(int count)
{
    QByteArrayList steps;
    for (int i = 0; i < count; ++i)
        steps += PostOne;
    return steps;
}

// Collects the Subject header of each article in the order the server received them, so tests can
// check both posting order and part numbering.
QList<QByteArray> Subjects(const QList<QByteArray> &articles)
{
    QList<QByteArray> subjects;
    for (const QByteArray &article : articles)
        subjects.append(HeaderValue(article, "Subject"));
    return subjects;
}

// The four user edits tried against a locked list. The `Q_DECLARE_METATYPE` below lets `QTest`
// data columns and `QFETCH` carry them.
enum class ListEdit { Sort, Remove, Clear, Add };

} // namespace

Q_DECLARE_METATYPE(ListEdit)

class TestPostingEngineFaults final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ListRefusesEditsDuringRun_data();
    void ListRefusesEditsDuringRun();
    void ListChangedUnderTheEngine();
    void HostileReplies_data();
    void HostileReplies();
    void ReplyWhileArticleIsSent();
    void FileChangesWhilePosted_data();
    void FileChangesWhilePosted();
    void RefusedBeforeConnecting_data();
    void RefusedBeforeConnecting();
    void ControlCharactersInNameNeverReachHeaders();
    void ReadErrorFailsTheFile();
};

// Crosses each edit with five status texts, giving 4 × 5 = 20 rows such as "sort at b.bin (2/3)".
// The stages are the first, middle and last part of the first file, then the first and last part
// of the second.
void TestPostingEngineFaults::ListRefusesEditsDuringRun_data()
{
    QTest::addColumn<ListEdit>("edit");
    QTest::addColumn<QString>("stage"); // the status text at which the user edits
    const QList<std::pair<const char *, ListEdit>> edits = {{"sort", ListEdit::Sort},
                                                            {"remove", ListEdit::Remove},
                                                            {"clear", ListEdit::Clear},
                                                            {"add", ListEdit::Add}};
    const QStringList stages = {QStringLiteral("b.bin (1/3)"), QStringLiteral("b.bin (2/3)"),
                                QStringLiteral("b.bin (3/3)"), QStringLiteral("a.bin (1/3)"),
                                QStringLiteral("a.bin (3/3)")};
    for (const auto &[name, edit] : edits) {
        for (const QString &stage : stages)
            QTest::addRow("%s at %s", name, qPrintable(stage)) << edit << stage;
    }
}

// With `SSize` 1, both the 3000-byte `b.bin` and the 2100-byte `a.bin` are posted as three parts,
// as the expected subjects below show.
void TestPostingEngineFaults::ListRefusesEditsDuringRun()
{
    QFETCH(ListEdit, edit);
    QFETCH(QString, stage);
    EngineFixture f;
    f.Host.Settings.SSize = 1;
    // Listed b first: a name sort would put a first.
    f.AddFile(QStringLiteral("b.bin"), RandomBytes(3000, 1));
    f.AddFile(QStringLiteral("a.bin"), RandomBytes(2100, 2));
    const QString extra = f.Write(QStringLiteral("c.bin"), RandomBytes(10, 3));
    // The seven posts are the description plus three parts of each file; the run must then end
    // with `QUIT`.
    Script(f.Server, Opening + Posts(7) + QByteArrayList{"C:QUIT", "S:205 bye"});
    QList<AddFileResult> addResults;
    bool edited = false;
    // The edit is queued once, at the row's stage. `edited` keeps a repeated status text from
    // queueing it a second time.
    f.Host.OnStatusText = [&](const QString &text) {
        if (text != stage || edited)
            return;
        edited = true;
        // As a user would: from the event loop, while the engine waits.
        QMetaObject::invokeMethod(
            f.Engine.get(),
            [&] {
                // This snapshot is what the locked list must still hold after the edit, whichever
                // edit it was.
                const QList<FileEntry> before = f.Host.List.Entries();
                switch (edit) {
                case ListEdit::Sort:
                    f.Host.List.sort(FileListModel::NameColumn);
                    break;
                case ListEdit::Remove:
                    f.Host.List.RemoveRows({0, 1});
                    break;
                case ListEdit::Clear:
                    f.Host.List.Clear();
                    break;
                case ListEdit::Add:
                    addResults = f.Host.List.AddFiles({extra});
                    break;
                }
                // A failing `QCOMPARE` here returns only from the lambda, but `QTest` still
                // records the failure for the row.
                QCOMPARE(f.Host.List.Entries(), before);
            },
            Qt::QueuedConnection);
    };
    QCOMPARE(f.Engine->StartPosting(), StartResult::Started);
    QVERIFY(f.WaitForFinish());
    QVERIFY2(f.Server.WaitForFinished(),
             qPrintable((f.Server.Failures() + f.Host.Errors).join(u'\n')));
    // Proves the stage was reached, so the edit was really tried and the checks below are not
    // passing vacuously.
    QVERIFY(edited);
    QCOMPARE(f.Host.Errors, QStringList());
    QCOMPARE(f.Server.Failures(), QStringList());
    QVERIFY(f.Host.List.IsEmpty());
    // `mid(1)` skips the description. Seeing b before a shows the sort had no effect. All six
    // parts going out shows that remove and clear had none either.
    QCOMPARE(Subjects(f.Server.Articles()).mid(1),
             (QList<QByteArray>{"[1/2] \"b.bin\" yEnc (1/3)", "[1/2] \"b.bin\" yEnc (2/3)",
                                "[1/2] \"b.bin\" yEnc (3/3)", "[2/2] \"a.bin\" yEnc (1/3)",
                                "[2/2] \"a.bin\" yEnc (2/3)", "[2/2] \"a.bin\" yEnc (3/3)"}));
    // Only the Add case fills `addResults`; the other edits leave it empty.
    if (edit == ListEdit::Add)
        QCOMPARE(addResults, QList<AddFileResult>{AddFileResult::ListLocked});
    // Once the run is over the list takes changes again.
    QCOMPARE(f.Host.List.AddFile(extra), AddFileResult::Added);
}

void TestPostingEngineFaults::ListChangedUnderTheEngine()
{
    // Should the list change anyway, the engine notices before it posts a
    // part of another file or removes a row it did not post.
    EngineFixture f;
    f.Host.Settings.SSize = 1;
    const QString b = f.AddFile(QStringLiteral("b.bin"), RandomBytes(3000, 4));
    f.AddFile(QStringLiteral("a.bin"), RandomBytes(3000, 5));
    // The script accepts only three articles: the description and parts 1 and 2 of b. A third part
    // of b or any part of a would not match it.
    Script(f.Server, Opening + Posts(3));
    f.Host.OnStatusText = [&](const QString &text) {
        if (text != QLatin1String("b.bin (2/3)"))
            return;
        // Unlocking by hand stands in for a lock that failed, so the name sort really moves a.bin
        // to the first row.
        f.Host.List.SetLocked(false);
        f.Host.List.sort(FileListModel::NameColumn);
    };
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    QCOMPARE(f.Host.Errors,
             QStringList{QStringLiteral("The file list changed during the run: %1 is no longer "
                                        "its first row. Nothing more was posted.")
                             .arg(b)});
    // Neither row is removed: b was not posted in full and a was never started.
    QCOMPARE(f.Host.List.Count(), 2);
    QCOMPARE(f.Server.Articles().size(), 3); // the description and parts 1 and 2 of b
    // The progress kept for b (two parts done, last file b) is what a later run would resume from.
    QCOMPARE(f.Engine->Parts().PartsDone, 2);
    QCOMPARE(f.Engine->LastFilePath(), b);
    // The error path still releases the list lock.
    QVERIFY(!f.Host.List.Locked());
}

// Each greeting is a hostile server's first reply, and `error` is the single log line expected.
// Control bytes inside the reply, including a CR LF in its middle, must appear as `\x` escapes.
// Only the reply's final line end stays literal.
void TestPostingEngineFaults::HostileReplies_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QString>("error");
    QTest::newRow("escape sequences")
        << QByteArray("400 \x1b]0;title\x07\x1b[2J\x1b[31mPosted every file.\r\n")
        << QStringLiteral("Unexpected server response. Server replied: 400 "
                          "\\x1b]0;title\\x07\\x1b[2J\\x1b[31mPosted every file.\r\n");
    QTest::newRow("forged log line")
        << QByteArray("400 no\r\n2026-12-13 02:00:00 Posted.\r\n")
        << QStringLiteral("Unexpected server response. Server replied: 400 "
                          "no\\x0d\\x0a2026-12-13 02:00:00 Posted.\r\n");
    // The reply is cut to `ServerTextShownLength` characters and followed by "...". "400 " uses
    // four of them, which leaves `ServerTextShownLength - 4` x's. A line end after 100000 bytes
    // does not help, since 4096 bytes went by without one.
    QTest::newRow("long line with an end")
        << "400 " + QByteArray(100000, 'x') + "\r\n"
        << QStringLiteral("Server reply line too long (more than 4096 bytes without a line "
                          "end). Server replied: 400 ") +
               QString(ServerTextShownLength - 4, QLatin1Char('x')) + QStringLiteral("...");
    // 3 × 1024 × 1024 = 3145728 bytes with no line end at all. Only the length limit can end this
    // row.
    QTest::newRow("endless line")
        << "200 " + QByteArray(qsizetype(3) * 1024 * 1024, 'x')
        << QStringLiteral("Server reply line too long (more than 4096 bytes without a line "
                          "end). Server replied: 200 ") +
               QString(ServerTextShownLength - 4, QLatin1Char('x')) + QStringLiteral("...");
}

void TestPostingEngineFaults::HostileReplies()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QString, error);
    EngineFixture f;
    f.AddFile(QStringLiteral("one.bin"), RandomBytes(300, 6));
    // The endless line is never followed by anything: the run must end on the
    // length, not on the reply time-out.
    f.Host.TimeoutSeconds = 60;
    Script(f.Server, {"R:" + greeting, "Q"});
    f.Engine->StartPosting();
    // The scaled 4000 ms wait is far shorter than the 60 s reply time-out, so finishing in time
    // shows the length check ended the run.
    QVERIFY(QTest::qWaitFor([&] { return f.Host.FinishCount >= 1; }, ScaledMilliseconds(4000)));
    QCOMPARE(f.Host.Errors, QStringList{error});
    // Nothing was posted, so the file stays listed.
    QCOMPARE(f.Host.List.Count(), 1);
}

// A raw socket server is used here instead of the scripted one, because it must stop reading
// partway through an article.
void TestPostingEngineFaults::ReplyWhileArticleIsSent()
{
    // The server says 240 as soon as the article starts and then stops
    // reading: the client is still writing when the "acceptance" arrives.
    quint16 port = 0;
    // Returns a listening loopback socket, or a negative value on failure, and stores its port in
    // `port`.
    const int listener = LoopbackListener(1, port);
    QVERIFY(listener >= 0);
    std::thread server([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        // Write errors are deliberately ignored. The `(void)!` only silences the unused-result
        // warning.
        const auto say = [peer](const char *text) { (void)!::write(peer, text, strlen(text)); };
        say("200 ready\r\n");
        QByteArray received;
        char buffer[65536];
        // Counts POST commands. The first is the description, and the second is the file's only
        // article, since splitting is off.
        int posts = 0;
        for (;;) {
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0)
                break;
            // The first read after the second 340 holds the start of the article. The early 240 is
            // sent right then, before the article is complete.
            if (posts == 2) {
                say("240 early\r\n");
                // The client, blocked on full buffers, has this long to read
                // the reply before the rest of the article can leave.
                QThread::msleep(ScaledMilliseconds(500));
                // Draining until the client closes lets the client's blocked writes finish, so
                // neither side waits forever.
                while (::read(peer, buffer, sizeof buffer) > 0) {
                }
                break;
            }
            received.append(buffer, n);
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
    // At 48 MiB, sent as one article, the socket buffers fill up well before the client has
    // written it all.
    f.AddFile(QStringLiteral("big.bin"), RandomBytes(qint64(48) * 1024 * 1024, 7));
    f.Engine->StartPosting();
    const bool finished = f.WaitForFinish();
    // Joining before any `QVERIFY` matters: an early return would destroy a joinable
    // `std::thread`, which calls `std::terminate`.
    server.join();
    ::close(listener);
    QVERIFY(finished);
    QCOMPARE(f.Host.Errors,
             QStringList{QStringLiteral("Server replied before the article was sent in full. "
                                        "Server replied: 240 early\r\n")});
    // Not counted: the next run posts the file again.
    QCOMPARE(f.Host.List.Count(), 1);
    // The description counts as posted but the file's article does not, since its acceptance came
    // too early.
    QVERIFY(f.Engine->DescriptionPosted());
    QCOMPARE(f.Engine->Parts().PartsDone, 0);
}

// `partsNextRun` is how many parts the file has at the next run, at the same part size: 3500 bytes
// need four, 2000 need two, and an unchanged size keeps three.
void TestPostingEngineFaults::FileChangesWhilePosted_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("why");
    QTest::addColumn<int>("partsNextRun"); // 0: the next run fails the same way
    QTest::newRow("grown") << QStringLiteral("grow")
                           << QStringLiteral("listed with 3000 bytes, now 3500") << 4;
    QTest::newRow("shrunk") << QStringLiteral("shrink")
                            << QStringLiteral("listed with 3000 bytes, now 2000") << 2;
    QTest::newRow("rewritten, same size")
        << QStringLiteral("touch") << QStringLiteral("modified since it was listed") << 3;
    QTest::newRow("deleted") << QStringLiteral("delete") << QStringLiteral("no such file") << 0;
}

void TestPostingEngineFaults::FileChangesWhilePosted()
{
    QFETCH(QString, change);
    QFETCH(QString, why);
    QFETCH(int, partsNextRun);
    EngineFixture f;
    f.Host.Settings.SSize = 1;
    const QString path = f.AddFile(QStringLiteral("c.bin"), RandomBytes(3000, 8));
    // Parts 1 and 2 go out; the file changes once part 2 is on its way.
    QByteArrayList steps = Opening + Posts(3) + QByteArrayList{"N"} + Opening +
                           Posts(partsNextRun) + QByteArrayList{"C:QUIT", "S:205 bye"};
    Script(f.Server, steps);
    // The change is made while part 2 is under way, so the engine must notice it before it posts
    // part 3.
    f.Host.OnStatusText = [&](const QString &text) {
        if (text != QLatin1String("c.bin (2/3)"))
            return;
        QFile file(path);
        if (change == QLatin1String("grow")) {
            QVERIFY(file.open(QIODevice::Append));
            file.write(RandomBytes(500, 9));
        } else if (change == QLatin1String("shrink")) {
            QVERIFY(file.resize(2000));
        } else if (change == QLatin1String("touch")) {
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The file time is set 10 s ahead, so only the modification time differs while the
            // size stays 3000 bytes.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(10),
                                     QFileDevice::FileModificationTime));
        } else {
            QVERIFY(file.remove());
        }
    };
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    const QString error = QStringLiteral("The file changed while it was posted: %1 (%2). Nothing "
                                         "more of it was posted; the next run posts it again "
                                         "from its first part.")
                              .arg(path, why);
    QCOMPARE(f.Host.Errors, QStringList{error});
    QCOMPARE(f.Server.Articles().size(), 3);
    QCOMPARE(f.Host.List.Count(), 1);
    QVERIFY(f.Host.ListRed);

    // Cleared so the second run changes nothing and sees the file as it now is.
    f.Host.OnStatusText = nullptr;
    QCOMPARE(f.Engine->StartPosting(), StartResult::Started);
    // Waits for the second finish, counting the first run's finish.
    QVERIFY(f.WaitForFinish(2));
    if (partsNextRun == 0) {
        QCOMPARE(f.Host.Errors, (QStringList{error, error}));
        // A deleted file fails the second run before any connection, so the server still counts
        // only the first run's connection.
        QCOMPARE(f.Server.ConnectionCount(), 1);
        return;
    }
    QVERIFY2(f.Server.WaitForFinished(),
             qPrintable((f.Server.Failures() + f.Host.Errors).join(u'\n')));
    // Still one error in total: the second run added none.
    QCOMPARE(f.Host.Errors, QStringList{error});
    QVERIFY(f.Host.List.IsEmpty());
    // `mid(3)` drops the first run's three articles. The second run sends no new description, so
    // what remains is exactly the file's parts.
    const QList<QByteArray> articles = f.Server.Articles().mid(3);
    QCOMPARE(articles.size(), partsNextRun);
    // The new part count in the subject and `part=1` in the body show the file restarts from its
    // first part at its new size.
    QCOMPARE(HeaderValue(articles.first(), "Subject"),
             QByteArray("[1/1] \"c.bin\" yEnc (1/") + QByteArray::number(partsNextRun) + ")");
    QVERIFY(ArticleBody(articles.first()).startsWith("=ybegin part=1 "));
}

void TestPostingEngineFaults::RefusedBeforeConnecting_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<bool>("split");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("subjectLength");
    QTest::addColumn<QString>("error"); // %1: the file's path
    for (const int connections : {1, 4}) {
        // 64 MiB plus one byte is the smallest size over the unsplit limit.
        QTest::addRow("unsplit above 64 MiB, %d connections", connections)
            << connections << false << qint64(64) * 1024 * 1024 + 1 << 0
            << QStringLiteral("%1 is larger than 64 MiB, more than one article can carry; turn "
                              "splitting on to post it.");
        // The header is 9 bytes of "Subject: " plus 10000 subject characters plus the 30-character
        // suffix, which gives 10039. The text shown is cut after 60 characters (those 9 plus 51 of
        // the subject) and followed by "...".
        QTest::addRow("subject of 10,000 characters, %d connections", connections)
            << connections << true << qint64(1000)
            << 10000
            // "Subject: " + the subject + " [1/1]  - \"big.bin\" yEnc (1/1)"
            << QStringLiteral("The Subject header would be 10039 bytes long, more than the 998 a "
                              "header line may have; nothing was posted: Subject: ") +
                   QString(51, QLatin1Char('s')) + QStringLiteral("...");
    }
}

void TestPostingEngineFaults::RefusedBeforeConnecting()
{
    QFETCH(int, connections);
    QFETCH(bool, split);
    QFETCH(qint64, size);
    QFETCH(int, subjectLength);
    QFETCH(QString, error);
    EngineFixture f;
    f.Host.Settings.Connections = connections;
    f.Host.Settings.Split = split;
    // A length of 0 gives the size rows an empty subject.
    f.Host.Subject = QString(subjectLength, QLatin1Char('s'));
    const QString path = f.Dir.filePath(QStringLiteral("big.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size)); // sparse: nothing is read before the refusal
    }
    QCOMPARE(f.Host.List.AddFile(path), AddFileResult::Added);
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    QCOMPARE(f.Host.Errors,
             QStringList{error.contains(QLatin1String("%1")) ? error.arg(path) : error});
    // The short wait would let a late connection attempt show up in the count before it is
    // checked.
    QTest::qWait(50);
    QCOMPARE(f.Server.ConnectionCount(), 0);
    // A refused file stays listed.
    QCOMPARE(f.Host.List.Count(), 1);
}

namespace {

// A file whose reads fail (EIO) from byte FailFrom on, as a bad sector would.
class FailingFile final : public SourceFile
{
public:
    // `failFrom` is the first byte offset that cannot be read.
    FailingFile(QByteArray bytes, qint64 failFrom) : Bytes(std::move(bytes)), FailFrom(failFrom) {}
    // Returns an empty text whatever the offsets, so this source reports no change and the read
    // error is the only fault.
    QString ChangeSince(qint64, qint64) const override { return {}; }

protected:
    // A read fails with `EIO` if any byte of it would reach `FailFrom`. With `FailFrom` 1500, a
    // read of 1024 bytes at 0 ends at 1024 and succeeds. A read of 1024 bytes at 1024 would end at
    // 2048, so it fails.
    qint64 ReadSome(qint64 offset, char *into, qint64 length) override
    {
        if (offset + length > FailFrom) {
            errno = EIO;
            return -1;
        }
        // Successful reads are whole: all `length` bytes are copied from the in-memory bytes at
        // `offset`.
        std::memcpy(into, Bytes.constData() + offset, std::size_t(length));
        return length;
    }

private:
    QByteArray Bytes;
    qint64 FailFrom = 0;
};

} // namespace

// The second part cannot be read: the first went out, nothing more of the
// file does, and the run fails naming it (a checksum of what could be read
// would have gone out in the trailer before).
void TestPostingEngineFaults::ReadErrorFailsTheFile()
{
    EngineFixture f;
    f.Host.Settings.SSize = 1;
    const QByteArray bytes = RandomBytes(3000, 21);
    const QString path = f.AddFile(QStringLiteral("bad.bin"), bytes);
    // Every open the engine makes gets a fresh `FailingFile` over the same bytes. The path and the
    // error-text pointer are ignored.
    f.Engine->SetSourceOpener([&](const QString &, QString *) -> std::unique_ptr<SourceFile> {
        return std::make_unique<FailingFile>(bytes, 1500);
    });
    // Only the description and part 1 are expected before `QUIT`.
    Script(f.Server, Opening + Posts(2) + QByteArrayList{"C:QUIT", "S:205 bye"});
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    QCOMPARE(
        f.Host.Errors,
        QStringList{QStringLiteral("The file could not be read: %1 (reading 1024 bytes at byte "
                                   "1024 failed: %2). Nothing more of it was posted; the next "
                                   "run posts it again from its first part.")
                        .arg(path, QString::fromLocal8Bit(std::strerror(EIO)))});
    // The second article is part 1, and no article follows it.
    QCOMPARE(f.Server.Articles().size(), 2);
    QVERIFY(ArticleBody(f.Server.Articles().last()).startsWith("=ybegin part=1 "));
    QCOMPARE(f.Host.List.Count(), 1);
    QVERIFY(f.Host.ListRed);
}

void TestPostingEngineFaults::ControlCharactersInNameNeverReachHeaders()
{
    EngineFixture f;
    // The name holds an escape, a tab and a delete character around ordinary text.
    f.AddFile(QStringLiteral("a\x1b[2J\tb\x7f.bin"), RandomBytes(300, 10));
    // The two posts are the description and the single 300-byte part.
    Script(f.Server, Opening + Posts(2) + QByteArrayList{"C:QUIT", "S:205 bye"});
    f.Engine->StartPosting();
    QVERIFY(f.WaitForFinish());
    QVERIFY2(f.Server.WaitForFinished(),
             qPrintable((f.Server.Failures() + f.Host.Errors).join(u'\n')));
    QCOMPARE(f.Host.Errors, QStringList());
    const QByteArray article = f.Server.Articles().last();
    // Escape and delete each become '_', while the tab and the printable "[2J" are kept as they
    // are.
    QCOMPARE(HeaderValue(article, "Subject"), QByteArray("[1/1] \"a_[2J\tb_.bin\" yEnc (1/1)"));
    QVERIFY(ArticleBody(article).startsWith("=ybegin line=128 size=300 name=a_[2J\tb_.bin\r\n"));
}

QTEST_GUILESS_MAIN(TestPostingEngineFaults)
#include "tst_PostingEngineFaults.moc"
