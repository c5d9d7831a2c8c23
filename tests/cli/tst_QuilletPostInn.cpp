// Runs the built quillet-post against a real INN server and reads the batch
// back with decoders that share no code with Quillet.
#include <QFile>
#include <QtTest>

#include "CuttingProxy.h"
#include "IndependentDecoder.h"
#include "InnTestServer.h"
#include "NzbDocument.h"
#include "PosterProcess.h"

class TestQuilletPostInn final : public QObject
{
    Q_OBJECT

    // Three files: three parts, one part, two parts at a split size of 500 KB.
    QStringList WriteBatch(quint32 salt);
    void VerifyGroupHoldsBatch(const QString &group, const QStringList &files);

    std::unique_ptr<PosterSandbox> Sandbox;
    InnTestServer Inn;

private Q_SLOTS:
    void initTestCase();
    void postsBatch_data();
    void postsBatch();
    void finishesBatchCutMidway();
    void checksBatchAfterPosting();
};

namespace {
const char SplitSize[] = "--split-size=500";
constexpr int BatchArticles = 7; // the description and six parts

QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

void TestQuilletPostInn::initTestCase()
{
    Sandbox = std::make_unique<PosterSandbox>();
    QVERIFY(Sandbox->IsValid());
    QVERIFY2(Inn.Start(), qPrintable(Inn.ErrorText()));
}

QStringList TestQuilletPostInn::WriteBatch(quint32 salt)
{
    const QString folder = QStringLiteral("batch%1/").arg(salt);
    return {Sandbox->WriteFile(folder + QStringLiteral("holiday.rar"), 1300000, salt),
            Sandbox->WriteFile(folder + QStringLiteral("notes.txt"), 1000, salt + 1),
            Sandbox->WriteFile(folder + QStringLiteral("holiday.par2"), 700000, salt + 2)};
}

void TestQuilletPostInn::VerifyGroupHoldsBatch(const QString &group, const QStringList &files)
{
    const QList<QByteArray> articles = Inn.Articles(group);
    QVERIFY2(articles.size() == BatchArticles, qPrintable(Inn.ErrorText()));
    QCOMPARE(articles.count(QByteArray()), 0);
    QVERIFY(articles.first().contains("Post Description (1/1)\r\n"));
    for (const auto decode :
         {&IndependentDecoder::DecodeWithSabyenc, &IndependentDecoder::DecodeWithUudeview}) {
        const DecodeResult result = decode(articles);
        QVERIFY2(result.Ran, qPrintable(result.Failure));
        QCOMPARE(result.Files.size(), files.size());
        for (qsizetype i = 0; i < files.size(); ++i) {
            const DecodedFile &decoded = result.Files.at(i);
            QCOMPARE(decoded.Name, QFileInfo(files.at(i)).fileName().toUtf8());
            QVERIFY(decoded.Bytes == Contents(files.at(i)));
            QVERIFY2(decoded.Errors.isEmpty(), qPrintable(decoded.Errors.join(u'\n')));
        }
    }
}

void TestQuilletPostInn::postsBatch_data()
{
    QTest::addColumn<bool>("logon");
    QTest::newRow("anonymous") << false;
    QTest::newRow("log on") << true;
}

void TestQuilletPostInn::postsBatch()
{
    QFETCH(bool, logon);
    const QString group = logon ? QStringLiteral("alt.binaries.cli.logon")
                                : QStringLiteral("alt.binaries.cli.anonymous");
    QVERIFY(Inn.CreateGroup(group));
    const QStringList files = WriteBatch(logon ? 10 : 20);

    QProcessEnvironment environment = Sandbox->Environment();
    QStringList arguments{QStringLiteral("--from=Jo Bloggs <jo@example.net>"),
                          QStringLiteral("--groups=") + group, QStringLiteral("--subject=Holiday"),
                          QLatin1String(SplitSize)};
    if (logon) {
        arguments << QStringLiteral("--server=127.0.0.1:%1").arg(Inn.LogonPort())
                  << QStringLiteral("--user=") + Inn.User();
        environment.insert(QStringLiteral("QUILLET_PASSWORD"), Inn.Password());
    } else {
        arguments << QStringLiteral("--server=127.0.0.1:%1").arg(Inn.AnonymousPort());
    }
    const PosterRun run = RunPoster(environment, arguments + files);
    QVERIFY2(run.ExitCode == 0, run.Errors.constData());
    QCOMPARE(run.Errors.count("\nposted "), BatchArticles - 1);
    QVERIFY(run.Errors.endsWith("Posted every file.\n"));
    VerifyGroupHoldsBatch(group, files);
    if (logon) {
        const QByteArray password = Inn.Password().toUtf8();
        QVERIFY(!run.Errors.contains(password) && !run.Output.contains(password));
    }
}

void TestQuilletPostInn::finishesBatchCutMidway()
{
    const QString group = QStringLiteral("alt.binaries.cli.cut");
    QVERIFY(Inn.CreateGroup(group));
    const QStringList files = WriteBatch(30);
    // Cut after the description and the first two parts of holiday.rar.
    CuttingProxy proxy(Inn.AnonymousPort());
    QVERIFY(proxy.Listen());
    proxy.CutAfter(3);
    const QString nzbPath = QFileInfo(files.first()).absolutePath() + QStringLiteral("/batch.nzb");

    PosterProcess poster(Sandbox->Environment());
    poster.Start(QStringList{QStringLiteral("--server=127.0.0.1:%1").arg(proxy.Port()),
                             QStringLiteral("--from=Jo Bloggs <jo@example.net>"),
                             QStringLiteral("--groups=") + group, QLatin1String(SplitSize),
                             QStringLiteral("--retries=2"), QStringLiteral("--nzb=") + nzbPath} +
                 files);
    QVERIFY(poster.WaitForFinished());
    QVERIFY2(poster.ExitCode() == 0, poster.Transcript().constData());
    QCOMPARE(proxy.CutCount(), 1);
    QCOMPARE(proxy.ConnectionCount(), 2);
    QVERIFY(poster.Errors().contains("Connection closed by server.\n"
                                     "Continuing the batch in 1 s (retry 1 of 2).\n"));
    QVERIFY(Sandbox->ErrorLogContents().endsWith(" Connection closed by server.\r\n"));
    // Nothing twice, nothing missing: every file decodes intact.
    VerifyGroupHoldsBatch(group, files);

    // One NZB for both runs, each article listed once, by the IDs the server holds.
    QFile nzb(nzbPath);
    QVERIFY(nzb.open(QIODevice::ReadOnly));
    const std::optional<NzbDocument> list = NzbDocument::FromXml(nzb.readAll());
    QVERIFY(list);
    // The posted files only: the description is no file to download.
    QCOMPARE(list->Files().size(), files.size());
    QSet<QByteArray> ids;
    for (const NzbFile &file : list->Files()) {
        for (qsizetype i = 0; i < file.Segments.size(); ++i) {
            QCOMPARE(file.Segments.at(i).Number, i + 1);
            ids.insert(file.Segments.at(i).MessageId);
        }
    }
    QCOMPARE(ids.size(), BatchArticles - 1);
    for (const QByteArray &article : Inn.Articles(group)) {
        if (article.contains("Post Description (1/1)\r\n"))
            continue;
        const qsizetype at = article.indexOf("\r\nMessage-ID: <");
        QVERIFY(at >= 0);
        const qsizetype from = at + 15;
        QVERIFY(ids.contains(article.mid(from, article.indexOf('>', from) - from)));
    }
}

// --check asks INN for every article after the batch and reports per file;
// the NZB is written after it.
void TestQuilletPostInn::checksBatchAfterPosting()
{
    const QString group = QStringLiteral("alt.binaries.cli.check");
    QVERIFY(Inn.CreateGroup(group));
    const QStringList files = WriteBatch(40);
    const QString nzbPath = QFileInfo(files.first()).absolutePath() + QStringLiteral("/batch.nzb");
    const PosterRun run =
        RunPoster(Sandbox->Environment(),
                  QStringList{QStringLiteral("--server=127.0.0.1:%1").arg(Inn.AnonymousPort()),
                              QStringLiteral("--from=Jo Bloggs <jo@example.net>"),
                              QStringLiteral("--groups=") + group, QLatin1String(SplitSize),
                              QStringLiteral("--check"), QStringLiteral("--check-wait=1"),
                              QStringLiteral("--nzb=") + nzbPath} +
                      files);
    QVERIFY2(run.ExitCode == 0, run.Errors.constData());
    for (const char *line : {"Checking 7 articles...\n", "description: 1 article found\n",
                             "holiday.rar: all 3 articles found\n", "notes.txt: 1 article found\n",
                             "holiday.par2: all 2 articles found\n"})
        QVERIFY2(run.Errors.contains(line), run.Errors.constData());
    QVERIFY(run.Errors.endsWith("Posted every file.\n"));
    QVERIFY(QFile::exists(nzbPath));
    VerifyGroupHoldsBatch(group, files);
}

QTEST_GUILESS_MAIN(TestQuilletPostInn)
#include "tst_QuilletPostInn.moc"
