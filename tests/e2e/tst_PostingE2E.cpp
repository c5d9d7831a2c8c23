/*
 * Posts batches through PostingEngine to a real INN server on its anonymous, logon and TLS ports,
 * and through a proxy that cuts a connection. It then reads the stored articles back and checks
 * their headers, their count and that two independent decoders rebuild every file byte for byte.
 * Each test builds a Run (temporary folder, RecordingHost, engine watched by the host), adds files
 * to the host's list, starts posting and waits on the host's finish count. All tests share one
 * group on one server, so each one filters by its own subject followed by a space. initTestCase
 * must run first: it points the program at the test authority and starts INN.
 */
#include "ArticleCheck.h"
#include "CuttingProxy.h"
#include "IndependentDecoder.h"
#include "InnTestServer.h"
#include "NzbRecorder.h"
#include "PostingEngine.h"
#include "RecordingHost.h"
#include "TestCertificates.h"
#include "TestData.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Every test posts to this group and reads it back.
const QString Group = QStringLiteral("alt.binaries.test");

// Bytes whose yEnc form is always escaped: they encode to NUL, LF, CR and "=".
QByteArray AllEscapeBytes(qint64 size)
{
    // Each of these becomes an escaped pair in yEnc, so the encoded body is about twice the file's
    // size.
    static const char critical[] = {char(0xD6), char(0xE0), char(0xE3), char(0x13)};
    // Left uninitialised because the loop writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = critical[i % 4];
    return bytes;
}

// One article of a batch, told apart by file and part: "name (p/n)", or
// "description". Empty for a subject this batch never writes.
QString ArticleKey(const QByteArray &subject)
{
    // Captures the quoted name, the part number and the part count at the end of the subject.
    static const QRegularExpression part(QStringLiteral("\"(.+)\" yEnc \\((\\d+)/(\\d+)\\)$"));
    // Checked first, because a description's subject has no quoted name.
    if (subject.contains("] - Post Description (1/1)"))
        return QStringLiteral("description");
    const QRegularExpressionMatch match = part.match(QString::fromUtf8(subject));
    if (!match.hasMatch())
        return {};
    // Numbers read as numbers: a subject pads them to the width of the count.
    return QStringLiteral("%1 (%2/%3)")
        .arg(match.captured(1))
        .arg(match.captured(2).toLongLong())
        .arg(match.captured(3).toLongLong());
}

// The engine-side key, so signals and stored subjects can be compared.
QString ArticleKey(const ArticleRecord &article)
{
    // The label is "name (p/n)" for names as short as the test's.
    return article.Kind == ArticleKind::Description ? QStringLiteral("description")
                                                    : ArticleLabel(article);
}

} // namespace

class TestPostingE2E final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void AnonymousBatchOfThreeFiles();
    void LogonPort();
    void TlsWithLogon();
    void CutConnectionResumes();
    void FourConnectionsCutOnce();
    void CheckPostsALostArticleAgain();

private: // NOLINT(readability-redundant-access-specifiers): Q_SLOTS is a moc marker
    // Host is declared before Engine, so the engine, which is built from the host, is destroyed
    // before it.
    struct Run
    {
        QTemporaryDir Dir;
        RecordingHost Host;
        std::unique_ptr<PostingEngine> Engine;
        // Keyed by the UTF-8 file name, the name the decoders report.
        QMap<QByteArray, QByteArray> Originals;
    };
    std::unique_ptr<Run> MakeRun(quint16 port, const QString &subject);
    void AddFile(Run &run, const QString &name, const QByteArray &bytes);
    bool PostAndWait(Run &run, int finishCount = 1);
    QList<QByteArray> ArticlesWithSubject(const QString &subject);
    void CheckDecodes(const QList<QByteArray> &articles,
                      const QMap<QByteArray, QByteArray> &originals);

    TestCertificates Certificates;
    InnTestServer Inn;
};

void TestPostingE2E::initTestCase()
{
    // INN's own TLS, with a certificate from the test's throwaway authority.
    QVERIFY2(Certificates.Valid(), qPrintable(Certificates.ErrorText()));
    // The program is handed the authority's file through this variable before any run is made;
    // INN's certificate is issued by that authority.
    qputenv("QUILLET_EXTRA_CA_FILE", QFile::encodeName(Certificates.AuthorityFile()));
    Inn.SetTlsCertificate(Certificates.Certificate(TestCertificates::Kind::Trusted),
                          Certificates.ServerKey());
    QVERIFY2(Inn.Start(), qPrintable(Inn.ErrorText()));
}

std::unique_ptr<TestPostingE2E::Run> TestPostingE2E::MakeRun(quint16 port, const QString &subject)
{
    auto run = std::make_unique<Run>();
    run->Host.Settings.Name = QStringLiteral("Jo Bloggs");
    run->Host.Settings.Email = QStringLiteral("jo@example.test");
    run->Host.Settings.Server = QStringLiteral("127.0.0.1");
    run->Host.Settings.Port = port;
    run->Host.Settings.SSize = 100; // 102,400-byte parts
    run->Host.Newsgroups = Group;
    run->Host.Subject = subject;
    // A line holding only "." checks that the description survives NNTP's end-of-article marker.
    run->Host.Description = QStringLiteral("End-to-end batch.\n.\nLast line.");
    run->Host.TimeoutSeconds = 30;
    run->Engine = std::make_unique<PostingEngine>(run->Host);
    // The host records the engine's errors, its finish count and its file list.
    run->Host.Watch(*run->Engine);
    return run;
}

void TestPostingE2E::AddFile(Run &run, const QString &name, const QByteArray &bytes)
{
    const QString path = run.Dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    // Only a file the list accepts is expected back from the decoders.
    QCOMPARE(run.Host.List.AddFile(path), AddFileResult::Added);
    run.Originals.insert(name.toUtf8(), bytes);
}

// finishCount counts runs finished on this host so far, so a second run waits for 2; false if the
// engine does not start or 120 seconds pass.
bool TestPostingE2E::PostAndWait(Run &run, int finishCount)
{
    if (run.Engine->StartPosting() != StartResult::Started)
        return false;
    return QTest::qWaitFor([&] { return run.Host.FinishCount >= finishCount; }, 120000);
}

QList<QByteArray> TestPostingE2E::ArticlesWithSubject(const QString &subject)
{
    QList<QByteArray> matching;
    for (const QByteArray &article : Inn.Articles(Group)) {
        // The space keeps "Cut run" from matching a subject such as "Cut runner".
        if (HeaderValue(article, "Subject").startsWith(QByteArray(subject.toUtf8() + ' ')))
            matching.append(article);
    }
    return matching;
}

void TestPostingE2E::CheckDecodes(const QList<QByteArray> &articles,
                                  const QMap<QByteArray, QByteArray> &originals)
{
    for (const bool sabyenc : {true, false}) {
        const DecodeResult decoded = sabyenc ? IndependentDecoder::DecodeWithSabyenc(articles)
                                             : IndependentDecoder::DecodeWithUudeview(articles);
        QVERIFY2(decoded.Ran, qPrintable(decoded.Failure));
        QCOMPARE(decoded.Files.size(), originals.size());
        for (const DecodedFile &file : decoded.Files) {
            // A decoded name not among the originals is reported by name.
            QVERIFY2(originals.contains(file.Name), file.Name.constData());
            QVERIFY2(file.Errors.isEmpty(), qPrintable(file.Errors.join(QLatin1Char('\n'))));
            QVERIFY2(file.Bytes == originals.value(file.Name), file.Name.constData());
        }
    }
}

void TestPostingE2E::AnonymousBatchOfThreeFiles()
{
    const QString subject = QStringLiteral("Anonymous batch");
    auto run = MakeRun(Inn.AnonymousPort(), subject);
    // 350,000 / 102,400 ≈ 3.42, rounded up to four parts.
    AddFile(*run, QStringLiteral("multi.bin"), RandomBytes(350000, 1)); // four parts
    AddFile(*run, QStringLiteral("escapes.bin"), AllEscapeBytes(60000));
    AddFile(*run, QStringLiteral("small.bin"), RandomBytes(1000, 2));
    QVERIFY(PostAndWait(*run));
    QCOMPARE(run->Host.Errors, QStringList());
    QVERIFY(run->Host.List.IsEmpty());

    const QList<QByteArray> articles = ArticlesWithSubject(subject);
    // Description, four parts of multi.bin, one each of escapes.bin and small.bin.
    QCOMPARE(articles.size(), 1 + 4 + 1 + 1);
    const QList<QByteArray> subjects = {
        "Anonymous batch [0/3] - Post Description (1/1)",
        "Anonymous batch [1/3]  - \"multi.bin\" yEnc (1/4)",
        "Anonymous batch [1/3]  - \"multi.bin\" yEnc (2/4)",
        "Anonymous batch [1/3]  - \"multi.bin\" yEnc (3/4)",
        "Anonymous batch [1/3]  - \"multi.bin\" yEnc (4/4)",
        "Anonymous batch [2/3]  - \"escapes.bin\" yEnc (1/1)",
        "Anonymous batch [3/3]  - \"small.bin\" yEnc (1/1)",
    };
    // Compared by index, so the articles are expected in posting order.
    for (qsizetype i = 0; i < articles.size(); ++i) {
        const QByteArray &article = articles[i];
        QCOMPARE(HeaderValue(article, "Subject"), subjects[i]);
        QCOMPARE(HeaderValue(article, "From"), QByteArray("\"Jo Bloggs\" <jo@example.test>"));
        QCOMPARE(HeaderValue(article, "Newsgroups"), Group.toUtf8());
        QCOMPARE(HeaderValue(article, "X-Newsposter"),
                 QByteArray("Quillet V3.0 (quillet.example.invalid)"));
        QVERIFY(!HeaderValue(article, "Date").isEmpty());
        // The body starts after the first blank line; + 4 skips its CRLF CRLF.
        const QByteArray body = article.mid(article.indexOf("\r\n\r\n") + 4);
        // Lines must equal the body's line-feed count; a body of three CRLF-ended lines gives 3.
        QCOMPARE(HeaderValue(article, "Lines").toLongLong(), 1 + body.count('\n') - 1);
    }
    // The description's lone "." line arrived as a line (stuffed on the wire).
    QVERIFY(articles[0].contains("Description:\r\nEnd-to-end batch.\r\n.\r\nLast line.\r\n"));
    CheckDecodes(articles, run->Originals);
}

void TestPostingE2E::LogonPort()
{
    const QString subject = QStringLiteral("Logon run");
    // The logon port, with the server's own user and password.
    auto run = MakeRun(Inn.LogonPort(), subject);
    run->Host.Settings.Logon = true;
    run->Host.Settings.Username = Inn.User();
    run->Host.Settings.Password = Inn.Password();
    AddFile(*run, QStringLiteral("logon.bin"), RandomBytes(250000, 3));
    QVERIFY(PostAndWait(*run));
    QCOMPARE(run->Host.Errors, QStringList());
    const QList<QByteArray> articles = ArticlesWithSubject(subject);
    // 250,000 bytes make three parts, plus the description.
    QCOMPARE(articles.size(), 1 + 3);
    CheckDecodes(articles, run->Originals);
}

void TestPostingE2E::TlsWithLogon()
{
    const QString subject = QStringLiteral("TLS run");
    auto run = MakeRun(Inn.TlsPort(), subject);
    run->Host.Settings.Server = QStringLiteral("localhost"); // the name in the certificate
    // TLS together with logon.
    run->Host.Settings.TLS = true;
    run->Host.Settings.Logon = true;
    run->Host.Settings.Username = Inn.User();
    run->Host.Settings.Password = Inn.Password();
    AddFile(*run, QStringLiteral("tls.bin"), RandomBytes(350000, 6)); // four parts
    AddFile(*run, QStringLiteral("tls-escapes.bin"), AllEscapeBytes(120000));
    QVERIFY(PostAndWait(*run));
    QCOMPARE(run->Host.Errors, QStringList());
    QVERIFY(run->Host.List.IsEmpty());
    const QList<QByteArray> articles = ArticlesWithSubject(subject);
    // 120,000 escape bytes make two parts (120,000 / 102,400 ≈ 1.17), plus four parts and the
    // description.
    QCOMPARE(articles.size(), 1 + 4 + 2);
    CheckDecodes(articles, run->Originals);
}

void TestPostingE2E::CutConnectionResumes()
{
    CuttingProxy proxy(Inn.AnonymousPort());
    QVERIFY(proxy.Listen());
    // The proxy cuts after the third article: the description and parts 1 and 2 of first.bin.
    proxy.CutAfter(3);
    const QString subject = QStringLiteral("Cut run");
    auto run = MakeRun(proxy.Port(), subject);
    AddFile(*run, QStringLiteral("first.bin"), RandomBytes(450000, 4)); // five parts
    AddFile(*run, QStringLiteral("second.bin"), RandomBytes(5000, 5));

    // Description and parts 1 and 2 accepted, then the connection drops.
    QVERIFY(PostAndWait(*run, 1));
    // The first run ends on the cut with exactly one error.
    QCOMPARE(run->Host.Errors, QStringList{QStringLiteral("Connection closed by server.")});
    QCOMPARE(proxy.CutCount(), 1);
    QVERIFY(run->Engine->DescriptionPosted());
    QCOMPARE(run->Engine->Parts().PartsDone, 2);
    // first.bin is only partly posted, so both files stay listed.
    QCOMPARE(run->Host.List.Count(), 2);

    // A second run on the same engine; the error count stays 1, so the resumed run added none.
    QVERIFY(PostAndWait(*run, 2));
    QCOMPARE(run->Host.Errors.size(), 1);
    QVERIFY(run->Host.List.IsEmpty());

    const QList<QByteArray> articles = ArticlesWithSubject(subject);
    // One description, five parts of the first file, one of the second: none
    // missing and none twice.
    QCOMPARE(articles.size(), 1 + 5 + 1);
    for (int part = 1; part <= 5; ++part) {
        const QByteArray expected =
            "Cut run [1/2]  - \"first.bin\" yEnc (" + QByteArray::number(part) + "/5)";
        // articles[0] is the description, so indices 1 to 5 must be the five parts in order across
        // the resume.
        QCOMPARE(HeaderValue(articles[part], "Subject"), expected);
    }
    CheckDecodes(articles, run->Originals);
}

// Four connections through a proxy that cuts one of them once in the middle
// of the batch. The cut session opens again by itself, or a second run
// finishes the batch; either way every file arrives whole, no part is missing,
// and only an article in flight at the cut may be stored twice.
void TestPostingE2E::FourConnectionsCutOnce()
{
    CuttingProxy proxy(Inn.AnonymousPort());
    QVERIFY(proxy.Listen());
    proxy.CutAfter(12);
    const QString subject = QStringLiteral("Four-way run");
    auto run = MakeRun(proxy.Port(), subject);
    // Four sessions post at once, so several articles can be in flight when the proxy cuts.
    run->Host.Settings.Connections = 4;
    const QList<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("medium.bin"), RandomBytes(450000, 7)},
        {QStringLiteral("large.bin"), RandomBytes(3000000, 8)},
        {QStringLiteral("escapes.bin"), AllEscapeBytes(150000)},
        {QStringLiteral("small.bin"), RandomBytes(1000, 9)},
        {QStringLiteral("tiny.bin"), RandomBytes(7, 10)},
    };
    QStringList batchOrder{QStringLiteral("description")};
    for (const auto &[name, bytes] : files) {
        AddFile(*run, name, bytes);
        // Rounds up: 3,000,000 bytes give 30 parts and 7 bytes give 1; the batch is 5 + 30 + 2 + 1
        // + 1 parts plus the description, 40 keys.
        const qint64 parts = (bytes.size() + 102399) / 102400; // 102,400-byte parts
        for (qint64 part = 1; part <= parts; ++part)
            batchOrder.append(QStringLiteral("%1 (%2/%3)").arg(name).arg(part).arg(parts));
    }

    // inFlight holds articles started but not yet accepted; inFlightAtCut is its copy taken when
    // the proxy cuts.
    QSet<QString> inFlight;
    QSet<QString> inFlightAtCut;
    QStringList accepted;
    QList<RunOutcome> outcomes;
    PostingEngine &engine = *run->Engine;
    connect(&engine, &PostingEngine::ArticleStarted, this,
            [&](const ArticleRecord &article) { inFlight.insert(ArticleKey(article)); });
    connect(&engine, &PostingEngine::ArticleAccepted, this, [&](const ArticleRecord &article) {
        inFlight.remove(ArticleKey(article));
        accepted.append(ArticleKey(article));
    });
    connect(&engine, &PostingEngine::RunFinished, this,
            [&](RunOutcome outcome) { outcomes.append(outcome); });
    connect(&proxy, &CuttingProxy::Cut, this, [&] { inFlightAtCut = inFlight; });

    QVERIFY(PostAndWait(*run, 1));
    QCOMPARE(proxy.CutCount(), 1);
    QVERIFY(!inFlightAtCut.isEmpty());
    // The cut session may reopen and finish the run; if the run failed instead, files remain and a
    // second run completes them.
    if (outcomes.constLast() != RunOutcome::Done) {
        QCOMPARE(outcomes.constLast(), RunOutcome::Failed);
        QVERIFY(!run->Host.List.IsEmpty());
        QVERIFY(PostAndWait(*run, 2));
    }
    QCOMPARE(outcomes.constLast(), RunOutcome::Done);
    QVERIFY(run->Host.List.IsEmpty());
    QCOMPARE(proxy.CutCount(), 1);
    // The cut forces at least one reconnection beyond the first sessions, so at least four
    // connections.
    QVERIFY(proxy.ConnectionCount() >= 4);

    QMap<QString, QList<QByteArray>> stored;
    for (const QByteArray &article : ArticlesWithSubject(subject)) {
        const QString key = ArticleKey(HeaderValue(article, "Subject"));
        QVERIFY2(!key.isEmpty(), HeaderValue(article, "Subject").constData());
        stored[key].append(article);
    }
    QStringList expectedKeys = batchOrder;
    std::sort(expectedKeys.begin(), expectedKeys.end());
    // QMap keys come sorted, so equality with the sorted batch order means every article is stored
    // and no unknown one is.
    QCOMPARE(stored.keys(), expectedKeys);
    // Each counted once over both runs, whatever went twice on the wire.
    std::sort(accepted.begin(), accepted.end());
    QCOMPARE(accepted, expectedKeys);
    // One connection was cut, so at most its one article can have gone twice.
    int twice = 0;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (it->size() == 1)
            continue;
        // A duplicate is allowed only for an article in flight at the cut, and only twice.
        QVERIFY2(it->size() == 2 && inFlightAtCut.contains(it.key()), qPrintable(it.key()));
        ++twice;
    }
    QVERIFY(twice <= 1);
    qInfo("%d run(s), %d connection(s), %d in flight at the cut, %d stored twice",
          int(outcomes.size()), proxy.ConnectionCount(), int(inFlightAtCut.size()), twice);

    // One copy of each, in batch order, for the decoders.
    QList<QByteArray> articles;
    // Decoders get the first copy of each key in batch order.
    for (const QString &key : std::as_const(batchOrder))
        articles.append(stored.value(key).constFirst());
    CheckDecodes(articles, run->Originals);
}

// INN loses part 2 of a file after the batch was posted: the check finds it
// missing and posts it again (INN still knows its Message-ID, so it goes out
// under a new one), and the next check finds every article.
void TestPostingE2E::CheckPostsALostArticleAgain()
{
    const QString subject = QStringLiteral("Checked");
    auto run = MakeRun(Inn.AnonymousPort(), subject);
    // The recorder follows the engine; its ledger holds the description and three parts, four
    // records.
    NzbRecorder recorder(*run->Engine);
    AddFile(*run, QStringLiteral("checked.bin"), RandomBytes(250000, 71)); // three parts
    QVERIFY(PostAndWait(*run));
    QCOMPARE(run->Host.Errors, QStringList());
    QCOMPARE(recorder.Ledger()->RecordCount(), 4);
    // Record 2 is part 2 of the file, as the next check confirms.
    const QByteArray lostId = recorder.Ledger()->Record(2).MessageId;
    QCOMPARE(recorder.Ledger()->Record(2).PartNumber, 2);
    QByteArray lostBody;
    for (const QByteArray &article : ArticlesWithSubject(subject)) {
        if (HeaderValue(article, "Message-ID") == lostId)
            lostBody = ArticleBody(article);
    }
    QVERIFY(!lostBody.isEmpty());
    // Cancelling removes the article from the group while INN still knows its Message-ID.
    QVERIFY2(Inn.CancelArticle(lostId), qPrintable(Inn.ErrorText()));

    ArticleCheck check(run->Host, recorder);
    check.SetWaitSeconds(1);
    // The spy exists before Start so Finished is not missed; a 60-second timeout reports
    // Cancelled, which fails the comparisons.
    const auto runCheck = [&check] {
        QSignalSpy finished(&check, &ArticleCheck::Finished);
        check.Start();
        return finished.wait(60000) ? finished.at(0).at(0).value<CheckOutcome>()
                                    : CheckOutcome::Cancelled;
    };
    QCOMPARE(runCheck(), CheckOutcome::AllFound);
    // The second result is the file's; it reports one article posted again.
    QCOMPARE(check.Results().size(), 2);
    QCOMPARE(check.Results().at(1).Reposted, 1);
    const QByteArray newId = recorder.Ledger()->Record(2).MessageId;
    QVERIFY(newId != lostId);
    // INN refused the old Message-ID as a duplicate, so the article went out under a new one.
    QVERIFY(run->Host.Errors.join(u'\n').contains(QStringLiteral("duplicate")));
    QByteArray reposted;
    for (const QByteArray &article : ArticlesWithSubject(subject)) {
        if (HeaderValue(article, "Message-ID") == newId)
            reposted = article;
        // No article with the lost Message-ID is left in the group.
        QVERIFY(HeaderValue(article, "Message-ID") != lostId);
    }
    QCOMPARE(ArticleBody(reposted), lostBody);
    QVERIFY(HeaderValue(reposted, "Subject").endsWith(" (2/3)"));

    // The second check asks for the new Message-ID and finds everything.
    QCOMPARE(runCheck(), CheckOutcome::AllFound);
    QCOMPARE(check.Results().at(1).Text(), QStringLiteral("all 3 articles found"));
    QCOMPARE(check.Results().at(1).Reposted, 0);
    // The NZB stores the ID without its angle brackets: mid(1, size - 2) turns "<abc@host>" into
    // "abc@host".
    QCOMPARE(recorder.Document().Files().at(0).Segments.at(1).MessageId,
             newId.mid(1, newId.size() - 2));
}

QTEST_GUILESS_MAIN(TestPostingE2E)
#include "tst_PostingE2E.moc"
