#include "NzbDocument.h"

#include "ArticleComposer.h"
#include "DialogueTexts.h"
#include "FullFileSystem.h"

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

void AddPart(NzbDocument &document, const QByteArray &subject, qint64 part, const QByteArray &id,
             qint64 date, qint64 bytes = 1000)
{
    document.Add(subject, "\"Jo & <Bloggs>\" <jo@example.org>",
                 QStringLiteral("alt.binaries.test,alt.test"), date, {part, bytes, id});
}

// A batch with the characters XML and file names make trouble with.
NzbDocument Batch(const QByteArray &token)
{
    NzbDocument document(token);
    document.SetTitle(QStringLiteral("Holiday & <friends>"));
    const QByteArray split = "Holiday [1/2]  - \"a & b <c> 'd' \xc3\xa9t\xc3\xa9.rar\" yEnc (1/3)";
    AddPart(document, split, 2, "<p2@x>", 1242485042);
    AddPart(document, split, 1, "<p1@x>", 1242485043);
    AddPart(document, "Holiday [2/2]  - \"with\x01control.txt\" yEnc (1/1)", 1, "<w@x>",
            1242485044);
    return document;
}

} // namespace

class TestNzbDocument final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void WritesValidEscapedNzb();
    void ListsEachPartOnceInOrder();
    void SaveMergesOnlyTheSameBatch();
    void SaveFailureLeavesTheOldFile();
    void FullDiskKeepsTheOldList_data();
    void FullDiskKeepsTheOldList();
    void ReadsTextsAsItWritesThem();
    void MessageIdsAreRandomAndSafe();
    void DuplicateReplies_data();
    void DuplicateReplies();
    void MessageIdHeaderOnlyWhenGiven();
};

void TestNzbDocument::WritesValidEscapedNzb()
{
    const QByteArray xml = Batch("tok").ToXml();
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE nzb PUBLIC "
                           "\"-//newzBin//DTD NZB 1.1//EN\" "
                           "\"http://www.newzbin.com/DTD/nzb/nzb-1.1.dtd\">\n"));
    QVERIFY(xml.contains("<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">"));
    QVERIFY(xml.contains("poster=\"&quot;Jo &amp; &lt;Bloggs>&quot; &lt;jo@example.org>\"") ||
            xml.contains("poster=\"&quot;Jo &amp; &lt;Bloggs&gt;&quot; &lt;jo@example.org&gt;\""));
    QVERIFY(xml.contains("\xc3\xa9t\xc3\xa9.rar"));
    QVERIFY(!xml.contains('\x01'));
    QVERIFY(xml.contains("<segment bytes=\"1000\" number=\"1\">p1@x</segment>"));
    QVERIFY(xml.contains("<group>alt.binaries.test</group>"));
    QVERIFY(xml.contains("date=\"1242485042\""));
    // The description is no file a downloader could fetch: the subject is the title.
    QVERIFY(!xml.contains("Post Description"));
    QVERIFY(xml.contains("<head>\n  <meta type=\"title\">Holiday &amp; &lt;friends></meta>") ||
            xml.contains("<meta type=\"title\">Holiday &amp; &lt;friends&gt;</meta>"));

    const std::optional<NzbDocument> back = NzbDocument::FromXml(xml);
    QVERIFY(back);
    QCOMPARE(back->BatchToken(), QByteArray("tok"));
    QCOMPARE(back->Files(), Batch("tok").Files());
    QCOMPARE(back->Title(), QStringLiteral("Holiday & <friends>"));

    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty())
        QSKIP("xmllint (libxml2-utils) is not installed");
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("batch.nzb")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(xml);
    file.close();
    QProcess lint;
    lint.start(
        xmllint,
        {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--dtdvalid"),
         qEnvironmentVariable("QUILLET_SOURCE_DIR") + QStringLiteral("/tests/support/nzb-1.1.dtd"),
         file.fileName()});
    QVERIFY(lint.waitForFinished());
    QVERIFY2(lint.exitCode() == 0, lint.readAllStandardError().constData());
}

void TestNzbDocument::ListsEachPartOnceInOrder()
{
    NzbDocument document = Batch("tok");
    QCOMPARE(document.Files().size(), 2);
    const NzbFile &split = document.Files().at(0);
    QCOMPARE(split.Segments.size(), 2);
    QCOMPARE(split.Segments.at(0).Number, 1);
    QCOMPARE(split.Segments.at(1).MessageId, QByteArray("p2@x"));
    // The file's date is that of its first accepted article.
    QCOMPARE(split.Date, 1242485042);
    QCOMPARE(split.Groups,
             QStringList({QStringLiteral("alt.binaries.test"), QStringLiteral("alt.test")}));
    // A part posted again lists its newest article.
    AddPart(document, split.Subject.toUtf8(), 2, "<p2new@x>", 1242485050);
    QCOMPARE(document.Files().at(0).Segments.size(), 2);
    QCOMPARE(document.Files().at(0).Segments.at(1).MessageId, QByteArray("p2new@x"));
    // Articles without our own Message-ID are not listed.
    AddPart(document, "other", 1, QByteArray(), 1);
    QCOMPARE(document.Files().size(), 2);
}

void TestNzbDocument::SaveMergesOnlyTheSameBatch()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("batch.nzb"));
    const QByteArray subject = "S [1/1]  - \"f.bin\" yEnc (1/3)";

    NzbDocument firstRun("same");
    AddPart(firstRun, subject, 1, "<a1@x>", 10);
    AddPart(firstRun, subject, 2, "<a2@x>", 11);
    QVERIFY(firstRun.SaveTo(path));

    // A later run of the same batch, knowing only its own parts (and one again).
    NzbDocument laterRun("same");
    AddPart(laterRun, subject, 2, "<a2@x>", 20);
    AddPart(laterRun, subject, 3, "<a3@x>", 21);
    QVERIFY(laterRun.SaveTo(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    std::optional<NzbDocument> saved = NzbDocument::FromXml(file.readAll());
    file.close();
    QVERIFY(saved);
    QCOMPARE(saved->Files().size(), 1);
    const QList<NzbSegment> &segments = saved->Files().at(0).Segments;
    QCOMPARE(segments.size(), 3);
    for (qsizetype i = 0; i < segments.size(); ++i)
        QCOMPARE(segments.at(i).Number, i + 1);
    QCOMPARE(saved->Files().at(0).Date, 10);

    // Another batch replaces the file rather than joining it.
    NzbDocument other("other");
    AddPart(other, subject, 3, "<b3@x>", 30);
    QVERIFY(other.SaveTo(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    saved = NzbDocument::FromXml(file.readAll());
    QVERIFY(saved);
    QCOMPARE(saved->Files().at(0).Segments.size(), 1);
    QCOMPARE(dir.path(), QFileInfo(path).absolutePath());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("batch.nzb")});
}

void TestNzbDocument::SaveFailureLeavesTheOldFile()
{
    QTemporaryDir dir;
    QString error;
    QVERIFY(!Batch("tok").SaveTo(dir.filePath(QStringLiteral("missing/folder/batch.nzb")), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!NzbDocument::FromXml("<html/>"));
    QVERIFY(!NzbDocument::FromXml("<nzb><file date=\"x\"/></nzb>"));
}

void TestNzbDocument::FullDiskKeepsTheOldList_data()
{
    QTest::addColumn<qint64>("parts");
    // A short list reaches the disk only as the file is closed.
    QTest::newRow("short") << qint64(2);
    QTest::newRow("long") << qint64(500);
}

// A list that does not fit on the disk is no success, and the list that
// was there stays as it was, whole.
void TestNzbDocument::FullDiskKeepsTheOldList()
{
    QFETCH(qint64, parts);
    FullFileSystem disk;
    if (!disk.IsMounted())
        QSKIP(qPrintable(disk.WhyNot()));
    const QString path = disk.FilePath(QStringLiteral("batch.nzb"));
    QVERIFY(Batch("old").SaveTo(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    QVERIFY(disk.Fill());

    NzbDocument larger("new");
    for (qint64 part = 1; part <= parts; ++part)
        AddPart(larger, "Large [1/1]  - \"large.bin\" yEnc (1/500)", part,
                "<part" + QByteArray::number(part) + "@example.invalid>", 1242485041);
    QString error;
    QVERIFY(!larger.SaveTo(path, &error));
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();
    QCOMPARE(QDir(disk.Path()).entryList(QDir::Files), QStringList{QStringLiteral("batch.nzb")});

    disk.Free();
    QVERIFY2(larger.SaveTo(path, &error), qPrintable(error));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(NzbDocument::FromXml(file.readAll())->Files(), larger.Files());
}

// Qt's reader passes an undeclared entity with a control character in an
// attribute ("&qu\bt;") on as it stands, and its writer drops the character: a list merged from
// such a file must read back with the files it was merged from, not with their names changed.
void TestNzbDocument::ReadsTextsAsItWritesThem()
{
    QString error;
    const std::optional<NzbDocument> read = NzbDocument::FromXml(
        // An external DTD makes an entity it may declare no error.
        "<!DOCTYPE nzb SYSTEM \"nzb-1.1.dtd\"><nzb><file poster=\"p\" date=\"1\" subject=\"&qu\x08"
        "t;a\"><segments><segment bytes=\"1\" number=\"1\">id@x</segment></segments></file></nzb>",
        &error);
    QVERIFY2(read, qPrintable(error));
    const std::optional<NzbDocument> back = NzbDocument::FromXml(read->ToXml());
    QVERIFY(back);
    QCOMPARE(back->Files(), read->Files());
}

void TestNzbDocument::MessageIdsAreRandomAndSafe()
{
    static const QRegularExpression form(QStringLiteral("^<[0-9a-f]{32}@quillet\\.invalid>$"));
    QSet<QByteArray> seen;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray id = RandomMessageId();
        QVERIFY2(form.match(QString::fromLatin1(id)).hasMatch(), id.constData());
        seen.insert(id);
    }
    QCOMPARE(seen.size(), 2000);
}

void TestNzbDocument::DuplicateReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("duplicate");
    QTest::newRow("INN") << QByteArray("441 435 Duplicate") << true;
    QTest::newRow("text") << QByteArray("441 Duplicate message-ID") << true;
    QTest::newRow("size limit") << QByteArray("441 437 Article of 9 bytes exceeds local limit")
                                << false;
    QTest::newRow("other refusal")
        << QByteArray("441 Missing required Subject header field") << false;
}

void TestNzbDocument::DuplicateReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, duplicate);
    QCOMPARE(IsDuplicateMessageIdReply(reply), duplicate);
}

void TestNzbDocument::MessageIdHeaderOnlyWhenGiven()
{
    ArticlePoster poster;
    poster.Name = QStringLiteral("Jo");
    poster.Email = QStringLiteral("jo@example.org");
    const QByteArray with = ArticleHeaders(poster, QStringLiteral("g"), "s", "D", 2, "<i@q>");
    QVERIFY(with.contains("\r\nDate: D\r\nMessage-ID: <i@q>\r\n"));
    QVERIFY(!ArticleHeaders(poster, QStringLiteral("g"), "s", "D", 2).contains("Message-ID"));
}

QTEST_GUILESS_MAIN(TestNzbDocument)
#include "tst_NzbDocument.moc"
