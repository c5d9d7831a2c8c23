// Posts batches with quillet-post --nzb to a real INN server and hands the NZB
// to nzbget, a downloader that shares no code with Quillet: what a user who
// was given the NZB would get must be exactly what was posted.
#include <algorithm>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include "CuttingProxy.h"
#include "DtdValidator.h"
#include "InnTestServer.h"
#include "NzbgetDownloader.h"
#include "PosterProcess.h"

namespace {

struct ListedSegment
{
    qint64 Number = 0;
    qint64 Bytes = 0;
    QByteArray MessageId;
};

struct ListedFile
{
    QString Poster;
    qint64 Date = 0;
    QString Subject;
    QStringList Groups;
    QList<ListedSegment> Segments; // as listed, duplicates and all
};

} // namespace

class TestQuilletPostNzb final : public QObject
{
    Q_OBJECT

    // The files of a batch, each as (path, number of parts it is posted in).
    QList<QPair<QString, int>> WriteBatch(const QString &folder, qint64 splitBytes);
    QStringList Arguments(quint16 port, const QString &group, const QString &nzbPath) const;
    // Reads the NZB with a parser of its own, so that a part listed twice shows.
    static QList<ListedFile> ReadNzb(const QString &path);
    // Every file listed once, its parts numbered 1 to its count once each,
    // every Message-ID once in all and held by the server.
    void VerifyListsEveryPartOnce(const QString &nzbPath, const QString &group,
                                  const QList<QPair<QString, int>> &files, qint64 postedFrom);
    void VerifyNzbgetFetchesBatch(const QString &nzbPath, const QList<QPair<QString, int>> &files);

    std::unique_ptr<PosterSandbox> Sandbox;
    InnTestServer Inn;

private Q_SLOTS:
    void initTestCase();
    void downloaderFetchesBatch_data();
    void downloaderFetchesBatch();
    void resumedBatchGivesOneNzb_data();
    void resumedBatchGivesOneNzb();
};

namespace {

const char From[] = "Jo Bloggs <jo@example.net>";
const char NzbPublicId[] = "-//newzBin//DTD NZB 1.1//EN";
// The split size the batches are posted with (--split-size=100).
constexpr qint64 PartBytes = qint64(100) * 1024;

QString DtdPath()
{
    return qEnvironmentVariable("QUILLET_SOURCE_DIR") +
           QStringLiteral("/tests/support/nzb-1.1.dtd");
}

QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The Message-IDs of the group's articles, without angle brackets.
QSet<QByteArray> MessageIdsOf(const QList<QByteArray> &articles)
{
    QSet<QByteArray> ids;
    for (const QByteArray &article : articles) {
        const qsizetype at = article.indexOf("\r\nMessage-ID: <");
        if (at < 0)
            continue;
        const qsizetype from = at + 15;
        ids.insert(article.mid(from, article.indexOf('>', from) - from));
    }
    return ids;
}

} // namespace

void TestQuilletPostNzb::initTestCase()
{
    if (!NzbgetDownloader::IsInstalled())
        QSKIP("nzbget is not installed (scripts/install-deps.sh installs it)");
    if (!DtdValidator::IsInstalled())
        QSKIP("xmllint is not installed (libxml2-utils; scripts/install-deps.sh installs it)");
    Sandbox = std::make_unique<PosterSandbox>();
    QVERIFY(Sandbox->IsValid());
    QVERIFY2(Inn.Start(), qPrintable(Inn.ErrorText()));
}

QList<QPair<QString, int>> TestQuilletPostNzb::WriteBatch(const QString &folder, qint64 splitBytes)
{
    const QList<QPair<QString, qint64>> files{
        {QStringLiteral("holiday video.mkv"), 1000000},
        {QStringLiteral("Ünïcödé ファイル.bin"), 250000},
        {QStringLiteral("a&b <c> \"d\" 'e'.bin"), 130000},
        {QStringLiteral("notes.txt"), 1000},
    };
    QList<QPair<QString, int>> batch;
    quint32 salt = 40;
    for (const auto &[name, size] : files) {
        const QString path = Sandbox->WriteFile(folder + u'/' + name, size, ++salt);
        const int parts = splitBytes > 0 ? int((size + splitBytes - 1) / splitBytes) : 1;
        batch.append({path, parts});
    }
    return batch;
}

QStringList TestQuilletPostNzb::Arguments(quint16 port, const QString &group,
                                          const QString &nzbPath) const
{
    return {QStringLiteral("--server=127.0.0.1:%1").arg(port),
            QStringLiteral("--from=") + QLatin1String(From), QStringLiteral("--groups=") + group,
            QStringLiteral("--subject=Holiday & <friends>"), QStringLiteral("--nzb=") + nzbPath};
}

QList<ListedFile> TestQuilletPostNzb::ReadNzb(const QString &path)
{
    QList<ListedFile> files;
    QXmlStreamReader reader(Contents(path));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("file")) {
            files.append(ListedFile());
            files.last().Poster = attributes.value(QStringLiteral("poster")).toString();
            files.last().Date = attributes.value(QStringLiteral("date")).toLongLong();
            files.last().Subject = attributes.value(QStringLiteral("subject")).toString();
        } else if (reader.name() == QLatin1String("group") && !files.isEmpty()) {
            files.last().Groups += reader.readElementText();
        } else if (reader.name() == QLatin1String("segment") && !files.isEmpty()) {
            ListedSegment segment;
            segment.Number = attributes.value(QStringLiteral("number")).toLongLong();
            segment.Bytes = attributes.value(QStringLiteral("bytes")).toLongLong();
            segment.MessageId = reader.readElementText().toLatin1();
            files.last().Segments.append(segment);
        }
    }
    if (reader.hasError())
        return {};
    return files;
}

void TestQuilletPostNzb::VerifyListsEveryPartOnce(const QString &nzbPath, const QString &group,
                                                  const QList<QPair<QString, int>> &files,
                                                  qint64 postedFrom)
{
    const QList<ListedFile> listed = ReadNzb(nzbPath);
    // The posted files only: a downloader counts the description, which is
    // not yEnc, as a failed article and the whole job as failed.
    QCOMPARE(listed.size(), files.size());
    const QSet<QByteArray> held = MessageIdsOf(Inn.Articles(group));
    QVERIFY2(!held.isEmpty(), qPrintable(Inn.ErrorText()));
    QSet<QByteArray> ids;
    qsizetype segments = 0;
    QSet<QString> named;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const ListedFile &file = listed.at(i);
        QCOMPARE(file.Poster, QStringLiteral("\"Jo Bloggs\" <jo@example.net>"));
        QCOMPARE(file.Groups, QStringList{group});
        QVERIFY(file.Date >= postedFrom && file.Date <= QDateTime::currentSecsSinceEpoch());
        // The subject of a file's first part, with the counter peers write
        // (its number as wide as the count).
        const auto posted = std::find_if(files.begin(), files.end(), [&](const auto &f) {
            const QString count = QString::number(f.second);
            return file.Subject.contains(u'"' + QFileInfo(f.first).fileName() +
                                         QStringLiteral("\" yEnc (%1/%2)")
                                             .arg(1, int(count.size()), 10, QLatin1Char('0'))
                                             .arg(count));
        });
        QVERIFY2(posted != files.end(), qPrintable(file.Subject));
        QVERIFY(!named.contains(posted->first));
        named.insert(posted->first);
        const int parts = posted->second;
        QCOMPARE(file.Segments.size(), parts);
        for (qsizetype n = 0; n < file.Segments.size(); ++n) {
            const ListedSegment &segment = file.Segments.at(n);
            QCOMPARE(segment.Number, n + 1);
            QVERIFY(segment.Bytes > 0);
            QVERIFY2(held.contains(segment.MessageId), segment.MessageId.constData());
            ids.insert(segment.MessageId);
            ++segments;
        }
    }
    QCOMPARE(ids.size(), segments);
}

void TestQuilletPostNzb::VerifyNzbgetFetchesBatch(const QString &nzbPath,
                                                  const QList<QPair<QString, int>> &files)
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const NzbgetRun run = NzbgetDownloader::Download(nzbPath, Inn.AnonymousPort(), work.path());
    QVERIFY2(run.Ran, qPrintable(run.Failure));
    const QByteArray transcript = run.Log.join('\n');

    QMap<QString, QByteArray> written = run.Files;
    for (const auto &[path, parts] : files) {
        const QString name = QFileInfo(path).fileName();
        QString writtenAs;
        for (const QString &candidate : NzbgetDownloader::NamesFor(name)) {
            if (written.contains(candidate))
                writtenAs = candidate;
        }
        QVERIFY2(!writtenAs.isEmpty(), qPrintable(name + QStringLiteral(" not written\n") +
                                                  QString::fromUtf8(transcript)));
        QVERIFY2(written.take(writtenAs) == Contents(path), qPrintable(name));
        QVERIFY2(run.Log.contains("[INFO] Successfully downloaded " +
                                  (run.Collection + u'/' + writtenAs).toUtf8()),
                 qPrintable(name + u'\n' + QString::fromUtf8(transcript)));
    }

    // Nothing else was written, and nzbget complained of nothing: a list that
    // named the description (plain text, not yEnc) would fail the whole job.
    QVERIFY2(written.isEmpty(), qPrintable(written.keys().join(u' ')));
    for (const QByteArray &line : run.Log) {
        const bool complaint = line.startsWith("[ERROR]") || line.startsWith("[WARNING]") ||
                               line.contains("failed") || line.contains("missing");
        QVERIFY2(!complaint, line.constData());
    }
}

void TestQuilletPostNzb::downloaderFetchesBatch_data()
{
    QTest::addColumn<bool>("split");
    // In parts of 100 KB: many parts, and a file smaller than one part.
    QTest::newRow("split") << true;
    // Every file in one article, the largest of about a megabyte.
    QTest::newRow("unsplit") << false;
}

void TestQuilletPostNzb::downloaderFetchesBatch()
{
    QFETCH(bool, split);
    const QString group = split ? QStringLiteral("alt.binaries.nzb.split")
                                : QStringLiteral("alt.binaries.nzb.unsplit");
    QVERIFY(Inn.CreateGroup(group));
    const QString folder = QString::fromLatin1(QTest::currentDataTag());
    const QList<QPair<QString, int>> files = WriteBatch(folder, split ? PartBytes : 0);
    const QString nzbPath = Sandbox->FilePath(folder + QStringLiteral("/batch.nzb"));
    QStringList arguments = Arguments(Inn.AnonymousPort(), group, nzbPath);
    arguments << (split ? QStringLiteral("--split-size=100") : QStringLiteral("--no-split"));
    for (const auto &file : files)
        arguments << file.first;

    const qint64 postedFrom = QDateTime::currentSecsSinceEpoch();
    const PosterRun run = RunPoster(Sandbox->Environment(), arguments);
    QVERIFY2(run.ExitCode == 0, run.Errors.constData());
    QVERIFY(run.Errors.endsWith("Posted every file.\n"));

    const QString invalid = DtdValidator::Validate(nzbPath, NzbPublicId, DtdPath());
    QVERIFY2(invalid.isEmpty(), qPrintable(invalid));
    VerifyListsEveryPartOnce(nzbPath, group, files, postedFrom);
    VerifyNzbgetFetchesBatch(nzbPath, files);
}

void TestQuilletPostNzb::resumedBatchGivesOneNzb_data()
{
    QTest::addColumn<bool>("rerun");
    // quillet-post continues the batch itself after the cut.
    QTest::newRow("continued") << false;
    // It gives up at once, and the user gives the same command again.
    QTest::newRow("run again") << true;
}

void TestQuilletPostNzb::resumedBatchGivesOneNzb()
{
    QFETCH(bool, rerun);
    const QString folder = rerun ? QStringLiteral("again") : QStringLiteral("continued");
    const QString group = QStringLiteral("alt.binaries.nzb.") + folder;
    QVERIFY(Inn.CreateGroup(group));
    const QList<QPair<QString, int>> files = WriteBatch(folder, PartBytes);
    const QString nzbPath = Sandbox->FilePath(folder + QStringLiteral("/batch.nzb"));
    // Cut once, after the description and three parts.
    CuttingProxy proxy(Inn.AnonymousPort());
    QVERIFY(proxy.Listen());
    proxy.CutAfter(4);
    QStringList arguments = Arguments(proxy.Port(), group, nzbPath);
    arguments << QStringLiteral("--split-size=100")
              << (rerun ? QStringLiteral("--retries=0") : QStringLiteral("--retries=2"));
    for (const auto &file : files)
        arguments << file.first;

    const qint64 postedFrom = QDateTime::currentSecsSinceEpoch();
    PosterProcess first(Sandbox->Environment());
    first.Start(arguments);
    QVERIFY(first.WaitForFinished());
    QCOMPARE(proxy.CutCount(), 1);
    if (rerun) {
        QVERIFY2(first.ExitCode() == 1, first.Transcript().constData());
        // What the failed run did post is listed, and only that.
        const QList<ListedFile> partial = ReadNzb(nzbPath);
        QVERIFY(!partial.isEmpty());
        qsizetype partialSegments = 0;
        for (const ListedFile &file : partial)
            partialSegments += file.Segments.size();
        QCOMPARE(partialSegments, 3);

        PosterProcess second(Sandbox->Environment());
        second.Start(arguments);
        QVERIFY(second.WaitForFinished());
        QVERIFY2(second.ExitCode() == 0, second.Transcript().constData());
        QCOMPARE(proxy.CutCount(), 1);
    } else {
        QVERIFY2(first.ExitCode() == 0, first.Transcript().constData());
        QCOMPARE(proxy.ConnectionCount(), 2);
    }

    const QString invalid = DtdValidator::Validate(nzbPath, NzbPublicId, DtdPath());
    QVERIFY2(invalid.isEmpty(), qPrintable(invalid));
    VerifyListsEveryPartOnce(nzbPath, group, files, postedFrom);
    VerifyNzbgetFetchesBatch(nzbPath, files);
}

QTEST_GUILESS_MAIN(TestQuilletPostNzb)
#include "tst_QuilletPostNzb.moc"
