#include "ArticleCheck.h"

#include "ArticleRebuild.h"
#include "Crc32.h"
#include "EngineFixture.h"
#include "ServerScript.h"
#include "FileCrc.h"
#include "NzbRecorder.h"
#include "PostingEngine.h"
#include "TestData.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The article with its Date line taken out: a rebuilt article differs from
// the first only there.
QByteArray WithoutDate(const QByteArray &article)
{
    static const QRegularExpression date(QStringLiteral("\r\nDate: [^\r]*"));
    return QString::fromLatin1(article).remove(date).toLatin1();
}

// A batch of three articles posted by the engine (to Server) with an NZB
// recorder attached: the description, a.bin in two parts, b.bin in one. The
// check then runs against a second scripted server.
struct Fixture : EngineFixture
{
    Fixture() : EngineFixture(3)
    {
        QVERIFY(Checker.Listen());
        Host.Settings.SSize = 8; // 8,192-byte parts
        Host.Subject = QStringLiteral("Holiday");
        Host.Description = QStringLiteral(".dotted\nline");
        Recorder = std::make_unique<NzbRecorder>(*Engine);
        QVERIFY(!AddFile(QStringLiteral("a.bin"), RandomBytes(10000, 1)).isEmpty());
        QVERIFY(!AddFile(QStringLiteral("b.bin"), RandomBytes(300, 2)).isEmpty());

        QByteArrayList steps = Opening;
        for (int i = 0; i < 4; ++i)
            steps += PostOne;
        steps += {"C:QUIT", "S:205 bye"};
        Script(Server, steps);
        QCOMPARE(Engine->StartPosting(), StartResult::Started);
        QVERIFY(QTest::qWaitFor([&] { return Host.FinishCount == 1; }, 10000));
        QVERIFY(Server.WaitForFinished());
        QCOMPARE(Recorder->Ledger()->RecordCount(), 4);
        Original = Server.Articles();

        Host.Settings.Port = Checker.Port();
        Check = std::make_unique<ArticleCheck>(Host, *Recorder);
        Check->SetWaitSeconds(0);
        Check->SetWatchdogInterval(ScaledMilliseconds(100));
    }

    QByteArray Id(int article) const { return Recorder->Ledger()->Record(article).MessageId; }

    // STAT of every article, pipelined, then the replies given.
    QByteArrayList StatAll(const QByteArrayList &replies) const
    {
        QByteArrayList steps = Opening;
        for (int i = 0; i < 4; ++i)
            steps += "C:STAT " + Id(i);
        for (const QByteArray &reply : replies)
            steps += reply.startsWith('X') ? reply : "S:" + reply;
        return steps;
    }

    // Runs the check to its end.
    CheckOutcome Run()
    {
        QSignalSpy finished(Check.get(), &ArticleCheck::Finished);
        Check->Start();
        if (!finished.wait(10000))
            return CheckOutcome::Cancelled;
        return finished.at(0).at(0).value<CheckOutcome>();
    }

    QStringList ResultLines() const
    {
        QStringList lines;
        for (const CheckedFile &file : Check->Results())
            lines += file.Name + QStringLiteral(": ") + file.Text();
        return lines;
    }

    FakeNntpServer Checker;
    std::unique_ptr<NzbRecorder> Recorder;
    std::unique_ptr<ArticleCheck> Check;
    QList<QByteArray> Original;
};

QByteArray Found(const QByteArray &id)
{
    return "223 0 " + id;
}

} // namespace

class TestArticleCheck final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ResultTexts_data();
    void ResultTexts();
    void RebuildsTheArticlesAsPosted();
    void StatReplies_data();
    void StatReplies();
    void AnswersMustFitTheirQuestions_data();
    void AnswersMustFitTheirQuestions();
    void ConnectionRefused();
    void MissingArticleIsPostedAgain_data();
    void MissingArticleIsPostedAgain();
    void DuplicateOnRepostGetsANewMessageId();
    void FileChangedInPlaceIsNotPostedAgain();
};

void TestArticleCheck::ResultTexts_data()
{
    QTest::addColumn<qint64>("articles");
    QTest::addColumn<QList<qint64>>("missing");
    QTest::addColumn<QString>("text");
    QTest::newRow("one found") << qint64(1) << QList<qint64>() << QStringLiteral("1 article found");
    QTest::newRow("thousands found")
        << qint64(1498) << QList<qint64>() << QStringLiteral("all 1,498 articles found");
    QTest::newRow("millions found")
        << qint64(1234567) << QList<qint64>() << QStringLiteral("all 1,234,567 articles found");
    QTest::newRow("two missing") << qint64(1498) << QList<qint64>{17, 250}
                                 << QStringLiteral("2 of 1,498 articles missing: parts 17, 250");
    QTest::newRow("one missing") << qint64(1498) << QList<qint64>{1017}
                                 << QStringLiteral("1 of 1,498 articles missing: part 1,017");
    QTest::newRow("the only one missing")
        << qint64(1) << QList<qint64>{1} << QStringLiteral("1 of 1 article missing: part 1");
}

void TestArticleCheck::ResultTexts()
{
    QFETCH(qint64, articles);
    QFETCH(QList<qint64>, missing);
    CheckedFile file;
    file.Articles = articles;
    file.MissingParts = missing;
    QTEST(file.Text(), "text");
}

// What the recorder keeps is enough to make every article again byte for
// byte, but for its Date: the parts of a split file, a single part and the
// dot-stuffed description.
void TestArticleCheck::RebuildsTheArticlesAsPosted()
{
    Fixture f;
    if (QTest::currentTestFailed())
        return;
    Crc32 crc;
    const ArticleLedger &ledger = *f.Recorder->Ledger();
    for (int i = 0; i < 4; ++i) {
        const ArticleRecord &article = ledger.Record(i);
        // The whole file's checksum, put together from the parts as they
        // were read, is the file's as read apart.
        if (article.NamesFileCrc())
            QCOMPARE(article.FileCrc,
                     ComputeFileCrc(crc, article.FilePath, [] { return true; }).Crc);
        QString error;
        const QByteArray rebuilt = RebuildArticle(ledger, article, article.MessageId, crc, &error);
        QCOMPARE(error, QString());
        QCOMPARE(WithoutDate(rebuilt), WithoutDate(f.Original.at(i) + ".\r\n"));
    }

    // A file changed since it was posted cannot give the same article.
    QFile file(ledger.Record(3).FilePath);
    QVERIFY(file.open(QIODevice::Append));
    file.write("more");
    file.close();
    QString error;
    QVERIFY(RebuildArticle(ledger, ledger.Record(3), "<x@y>", crc, &error).isEmpty());
    QVERIFY(error.contains(QStringLiteral("b.bin")));
}

void TestArticleCheck::StatReplies_data()
{
    QTest::addColumn<QByteArray>("lastReply"); // to the STAT of b.bin; "X": the server closes
    QTest::addColumn<CheckOutcome>("outcome");
    QTest::addColumn<QString>("expected"); // b.bin's result, or the failure's text

    QTest::newRow("223 found") << QByteArray("223 0 {id}") << CheckOutcome::AllFound
                               << QStringLiteral("b.bin: 1 article found");
    QTest::newRow("430 missing") << QByteArray("430 No such article") << CheckOutcome::Missing
                                 << QStringLiteral("b.bin: 1 of 1 article missing: part 1");
    QTest::newRow("other code") << QByteArray("480 Authentication required") << CheckOutcome::Failed
                                << QStringLiteral("Server replied: 480 Authentication required");
    QTest::newRow("code run on") << QByteArray("2230 x") << CheckOutcome::Failed
                                 << QStringLiteral("Server replied: 2230 x");
    QTest::newRow("garbage") << QByteArray("\x01hello") << CheckOutcome::Failed
                             << QStringLiteral("Unexpected server response to STAT <");
    QTest::newRow("disconnect") << QByteArray("X") << CheckOutcome::Failed
                                << QStringLiteral("Connection closed by server.");
}

// Only 223 counts as there and only 430 as missing; any other reply ends the
// check as failed with the reply named, and no article is posted again.
void TestArticleCheck::StatReplies()
{
    QFETCH(QByteArray, lastReply);
    QFETCH(CheckOutcome, outcome);
    QFETCH(QString, expected);
    Fixture f;
    if (QTest::currentTestFailed())
        return;
    f.Check->SetTries(0);
    QByteArrayList steps = f.StatAll({Found(f.Id(0)), Found(f.Id(1)), Found(f.Id(2)), lastReply});
    if (outcome != CheckOutcome::Failed)
        steps += {"C:QUIT", "S:205 bye"};
    Script(f.Checker, steps);

    QCOMPARE(f.Run(), outcome);
    QVERIFY(f.Checker.WaitForFinished());
    QCOMPARE(f.Checker.ConnectionCount(), 1);
    if (outcome == CheckOutcome::Failed) {
        QVERIFY2(f.Check->FailureText().contains(expected), qPrintable(f.Check->FailureText()));
        QCOMPARE(f.Host.Errors.size(), 1);
        return;
    }
    QCOMPARE(f.ResultLines(),
             QStringList({QStringLiteral("description: 1 article found"),
                          QStringLiteral("a.bin: all 2 articles found"), expected}));
    QCOMPARE(f.Host.Errors,
             outcome == CheckOutcome::Missing ? QStringList{expected} : QStringList());
}

void TestArticleCheck::AnswersMustFitTheirQuestions_data()
{
    // Replies as a server sends them, "{n}" standing for "223 0" and the
    // Message-ID of article n; "X": the server closes.
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<QString>("failure");
    QTest::newRow("extra 223 before the first answer")
        << QByteArrayList{"{0}", "{0}", "{1}", "{2}", "{3}"} << QStringLiteral("answered STAT <");
    QTest::newRow("extra 223 after every answer")
        << QByteArrayList{"{0}", "{0}", "{1}", "{1}", "{2}", "{2}", "{3}", "{3}"}
        << QStringLiteral("answered STAT <");
    QTest::newRow("answer for another article")
        << QByteArrayList{"{0}", "{2}", "{1}", "{3}"} << QStringLiteral("answered STAT <");
    QTest::newRow("extra 430 shifts the answers")
        << QByteArrayList{"430 no", "{0}", "{1}", "{2}", "{3}"}
        << QStringLiteral("answered STAT <");
    QTest::newRow("extra line after the last answer")
        << QByteArrayList{"{0}", "{1}", "{2}", "{3}", "430 no"}
        << QStringLiteral("reply nothing was asked for. Server replied: 430 no");
    QTest::newRow("223 naming no article")
        << QByteArrayList{"{0}", "223 0", "{2}", "{3}"} << QStringLiteral("Server replied: 223 0");
    QTest::newRow("malformed line")
        << QByteArrayList{"{0}", "hello", "{2}", "{3}"} << QStringLiteral("Server replied: hello");
    QTest::newRow("closed mid-check")
        << QByteArrayList{"{0}", "X"} << QStringLiteral("Connection closed by server.");
}

// Two false successes come from answers matched to questions by order: an
// extra line would make "found" of a missing article. Every such answer ends
// the check as failed, and nothing is posted again on its word.
void TestArticleCheck::AnswersMustFitTheirQuestions()
{
    QFETCH(QByteArrayList, replies);
    QFETCH(QString, failure);
    Fixture f;
    if (QTest::currentTestFailed())
        return;
    QByteArrayList lines;
    for (const QByteArray &reply : std::as_const(replies)) {
        QByteArray line = reply;
        for (int i = 0; i < 4; ++i)
            line.replace(QByteArray("{" + QByteArray::number(i) + "}"), Found(f.Id(i)));
        lines += line;
    }
    QByteArrayList steps = f.StatAll(lines);
    if (!steps.endsWith("X"))
        steps += "Q"; // whatever the client says after failing
    Script(f.Checker, steps);

    QCOMPARE(f.Run(), CheckOutcome::Failed);
    QVERIFY2(f.Check->FailureText().contains(failure), qPrintable(f.Check->FailureText()));
    QCOMPARE(f.Checker.ConnectionCount(), 1);
    QVERIFY(f.Checker.Articles().isEmpty());
    QVERIFY(f.Check->Results().isEmpty());
}

void TestArticleCheck::ConnectionRefused()
{
    Fixture f;
    if (QTest::currentTestFailed())
        return;
    f.Host.Settings.Port = 1; // nothing listens there
    QCOMPARE(f.Run(), CheckOutcome::Failed);
    QVERIFY2(f.Check->FailureText().startsWith(QStringLiteral("Socket error #")),
             qPrintable(f.Check->FailureText()));
    QVERIFY(f.Check->Results().isEmpty());
}

void TestArticleCheck::MissingArticleIsPostedAgain_data()
{
    QTest::addColumn<QByteArray>("secondReply"); // to the STAT after the repost
    QTest::addColumn<CheckOutcome>("outcome");
    QTest::addColumn<QString>("aResult");
    QTest::newRow("found then") << QByteArray("223 0 {id}") << CheckOutcome::AllFound
                                << QStringLiteral("a.bin: all 2 articles found");
    QTest::newRow("still missing") << QByteArray("430 no") << CheckOutcome::Missing
                                   << QStringLiteral("a.bin: 1 of 2 articles missing: part 2");
}

// Part 2 of a.bin is missing: it is posted again as it was (same Message-ID,
// subject, body), then asked for once more; one try only.
void TestArticleCheck::MissingArticleIsPostedAgain()
{
    QFETCH(QByteArray, secondReply);
    QFETCH(CheckOutcome, outcome);
    QFETCH(QString, aResult);
    Fixture f;
    if (QTest::currentTestFailed())
        return;
    f.Check->SetTries(1);
    QByteArrayList steps =
        f.StatAll({Found(f.Id(0)), Found(f.Id(1)), "430 no such article", Found(f.Id(3))});
    steps += {"C:QUIT", "S:205 bye", "N"};
    steps += Opening + PostOne;
    steps += {"C:QUIT", "S:205 bye", "N"};
    steps += Opening;
    steps += {"C:STAT " + f.Id(2), "S:" + secondReply, "C:QUIT", "S:205 bye"};
    Script(f.Checker, steps);

    QCOMPARE(f.Run(), outcome);
    QVERIFY(f.Checker.WaitForFinished());
    QCOMPARE(f.Checker.Failures(), QStringList());
    QCOMPARE(f.Checker.Articles().size(), 1);
    QCOMPARE(WithoutDate(f.Checker.Articles().at(0)), WithoutDate(f.Original.at(2)));
    QCOMPARE(HeaderValue(f.Checker.Articles().at(0), "Message-ID"), f.Id(2));
    QCOMPARE(f.ResultLines().at(1), aResult);
    QCOMPARE(f.Check->Results().at(1).Reposted, 1);
}

// The server lost the article but remembers its Message-ID: the article goes
// out once more under a new one, which the check then asks for and the NZB
// list names from then on.
void TestArticleCheck::DuplicateOnRepostGetsANewMessageId()
{
    Fixture f;
    if (QTest::currentTestFailed())
        return;
    const QByteArray oldId = f.Id(3);
    QByteArrayList steps = f.StatAll({Found(f.Id(0)), Found(f.Id(1)), Found(f.Id(2)), "430 no"});
    steps += {"C:QUIT", "S:205 bye", "N"};
    steps += Opening;
    steps += {"C:POST", "S:340 go", "A", "S:441 435 Duplicate", "N"};
    steps += Opening + PostOne;
    steps += {"C:QUIT", "S:205 bye", "N"};
    steps += Opening;
    steps += {"M:STAT <[0-9a-f]{32}@quillet\\.invalid>", "S:223 0 {id}", "C:QUIT", "S:205 bye"};
    Script(f.Checker, steps);

    QCOMPARE(f.Run(), CheckOutcome::AllFound);
    QVERIFY(f.Checker.WaitForFinished());
    QCOMPARE(f.Checker.Failures(), QStringList());
    const QList<QByteArray> posted = f.Checker.Articles();
    QCOMPARE(posted.size(), 2);
    QCOMPARE(HeaderValue(posted.at(0), "Message-ID"), oldId);
    const QByteArray newId = HeaderValue(posted.at(1), "Message-ID");
    QVERIFY(newId != oldId);
    QCOMPARE(f.Id(3), newId);
    QVERIFY(f.Checker.ReceivedLines().contains("STAT " + newId));
    const NzbFile b = f.Recorder->Document().Files().at(1);
    QCOMPARE(b.Segments.size(), 1);
    QCOMPARE(b.Segments.at(0).MessageId, newId.mid(1, newId.size() - 2));
    QCOMPARE(b.Segments.at(0).Bytes, posted.at(1).size() + 3);
    QCOMPARE(f.ResultLines().at(2), QStringLiteral("b.bin: 1 article found"));
    QCOMPARE(f.Host.Errors.size(), 1);
    QVERIFY(f.Host.Errors.at(0).contains(QStringLiteral("duplicate")));
}

// a.bin changed in place after posting (same size, same time): its lost part
// would now carry other bytes under the checksum the file was published
// with. Nothing is posted, the file fails with the reason, the check says
// missing.
void TestArticleCheck::FileChangedInPlaceIsNotPostedAgain()
{
    Fixture f;
    if (QTest::currentTestFailed())
        return;
    const QString path = f.Recorder->Ledger()->Record(2).FilePath;
    QFile file(path);
    const QDateTime modified = QFileInfo(path).lastModified();
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(9000));
    QCOMPARE(file.write("changed"), 7);
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    f.Check->SetTries(1);
    QByteArrayList steps = f.StatAll({Found(f.Id(0)), Found(f.Id(1)), "430 no", Found(f.Id(3))});
    steps += {"C:QUIT", "N"};
    steps += Opening;
    steps += {"C:QUIT", "S:205 bye", "N"};
    steps += Opening;
    steps += {"C:STAT " + f.Id(2), "S:430 no", "C:QUIT"};
    Script(f.Checker, steps);

    QCOMPARE(f.Run(), CheckOutcome::Missing);
    QVERIFY(f.Checker.WaitForFinished());
    QCOMPARE(f.Checker.Failures(), QStringList());
    QVERIFY(f.Checker.Articles().isEmpty());
    QVERIFY2(f.Host.Errors.join(u'\n').contains(
                 QStringLiteral("The file %1 changed after it was posted").arg(path)),
             qPrintable(f.Host.Errors.join(u'\n')));
    QCOMPARE(f.ResultLines().at(1), QStringLiteral("a.bin: 1 of 2 articles missing: part 2"));
}

QTEST_GUILESS_MAIN(TestArticleCheck)
#include "tst_ArticleCheck.moc"
