/*
 * Covers the text an article is built from: file-part and description subjects, the post-size
 * text, the header block, the description body, dot-stuffing and the Lines count. The tests chain
 * these pieces the way a post is put together. FilePartSubject feeds ArticleHeaders, and
 * LinesValueOf counts the body for the Lines header. ComposeArticle joins headers and body and
 * adds the end marker. Several cases check that anything a user typed ends up as one header line
 * with no stray control bytes. Others check that bracketed numbers are zero-padded to the width of
 * their total.
 */
#include "ArticleComposer.h"

#include <QTest>

class TestArticleComposer final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void FilePartSubjects_data();
    void FilePartSubjects();
    void DescriptionSubjects_data();
    void DescriptionSubjects();
    void PostSizes_data();
    void PostSizes();
    void WholeFilePartArticle();
    void HeadersLeaveOutEmptyFieldsAndNeutraliseLineBreaks();
    void UserTextInHeaders_data();
    void UserTextInHeaders();
    void DescriptionBodySplit();
    void DescriptionBodyNotSplitWithMemo();
    void DescriptionArticleIsDotStuffed();
    void LinesValues_data();
    void LinesValues();
};

void TestArticleComposer::FilePartSubjects_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<qint64>("fileIndex");
    QTest::addColumn<qint64>("fileTotal");
    QTest::addColumn<qint64>("part");
    QTest::addColumn<qint64>("partCount");
    QTest::addColumn<bool>("multiPart");
    QTest::addColumn<QByteArray>("expected");

    // With a subject, the brackets follow it and a two-space " - " comes before the quoted name;
    // index and part are padded to the digits of 12 and 25, giving 02 and 03.
    QTest::newRow("file 2 of 12, part 3 of 25")
        << QStringLiteral("Holiday") << 2LL << 12LL << 3LL << 25LL << true
        << QByteArray("Holiday [02/12]  - \"pics.rar\" yEnc (03/25)");
    // With no subject the text starts at the bracket and the " - " separator is left out.
    QTest::newRow("empty subject, one part") << QString() << 1LL << 1LL << 1LL << 1LL << false
                                             << QByteArray("[1/1] \"pics.rar\" yEnc (1/1)");
    QTest::newRow("nine files unpadded") << QString() << 3LL << 9LL << 1LL << 1LL << false
                                         << QByteArray("[3/9] \"pics.rar\" yEnc (1/1)");
    QTest::newRow("ten files pad to two") << QString() << 3LL << 10LL << 1LL << 1LL << false
                                          << QByteArray("[03/10] \"pics.rar\" yEnc (1/1)");
    QTest::newRow("150 parts pad to three")
        << QStringLiteral("S") << 1LL << 1LL << 7LL << 150LL << true
        << QByteArray("S [1/1]  - \"pics.rar\" yEnc (007/150)");
    // A file total and a part count of zero drop both bracket groups, leaving the subject, the
    // separator and yEnc.
    QTest::newRow("no parts, no files") << QStringLiteral("S") << 1LL << 0LL << 1LL << 0LL << false
                                        << QByteArray("S  - \"pics.rar\" yEnc");
    // CR and LF each become a space, so the CR LF pair turns into two spaces.
    QTest::newRow("line breaks become spaces")
        << QStringLiteral("a\r\nb") << 1LL << 1LL << 1LL << 1LL << false
        << QByteArray("a  b [1/1]  - \"pics.rar\" yEnc (1/1)");
}

void TestArticleComposer::FilePartSubjects()
{
    QFETCH(QString, subject);
    QFETCH(qint64, fileIndex);
    QFETCH(qint64, fileTotal);
    QFETCH(qint64, part);
    QFETCH(qint64, partCount);
    QFETCH(bool, multiPart);
    QFETCH(QByteArray, expected);
    QCOMPARE(FilePartSubject(subject, fileIndex, fileTotal, "pics.rar", part, partCount, multiPart),
             expected);
}

void TestArticleComposer::DescriptionSubjects_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<qint64>("fileTotal");
    QTest::addColumn<QByteArray>("expected");
    // The description counts as file 0, padded like a file index: 00 of 12, 000 of 150.
    QTest::newRow("12 files") << QStringLiteral("Holiday") << 12LL
                              << QByteArray("Holiday [00/12] - Post Description (1/1)");
    QTest::newRow("150 files, no subject")
        << QString() << 150LL << QByteArray("[000/150] - Post Description (1/1)");
    QTest::newRow("one file") << QString() << 1LL << QByteArray("[0/1] - Post Description (1/1)");
}

void TestArticleComposer::DescriptionSubjects()
{
    QFETCH(QString, subject);
    QFETCH(qint64, fileTotal);
    QFETCH(QByteArray, expected);
    QCOMPARE(DescriptionSubject(subject, fileTotal), expected);
}

void TestArticleComposer::PostSizes_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QByteArray>("expected");
    // Up to 1024 bytes show as plain bytes and up to 1048576 as kB with two decimals (3000 / 1024
    // = 2.93); above that the unit is MB with no larger unit, so 5 GiB shows as 5120.00 MB.
    QTest::newRow("0") << 0LL << QByteArray("0 B");
    QTest::newRow("1 KiB exactly") << 1024LL << QByteArray("1024 B");
    QTest::newRow("3000") << 3000LL << QByteArray("2.93 kB");
    QTest::newRow("1 MiB exactly") << 1048576LL << QByteArray("1024.00 kB");
    QTest::newRow("1 MiB + 1") << 1048577LL << QByteArray("1.00 MB");
    QTest::newRow("5 GiB") << 5LL * 1024 * 1024 * 1024 << QByteArray("5120.00 MB");
    // Exact halves round as C's printf does: to the even digit.
    QTest::newRow("1.125 kB") << 1152LL << QByteArray("1.12 kB");
    QTest::newRow("1.625 kB") << 1664LL << QByteArray("1.62 kB");
    QTest::newRow("1.375 kB") << 1408LL << QByteArray("1.38 kB");
    QTest::newRow("1.125 MB") << 1179648LL << QByteArray("1.12 MB");
}

void TestArticleComposer::PostSizes()
{
    QFETCH(qint64, total);
    QFETCH(QByteArray, expected);
    QCOMPARE(PostSizeText(total), expected);
}

// An account with only a name and an e-mail address; the tests fill in or blank the other fields.
static ArticlePoster JoBloggs()
{
    ArticlePoster account;
    account.Name = QStringLiteral("Jo Bloggs");
    account.Email = QStringLiteral("jo@example.org");
    return account;
}

void TestArticleComposer::WholeFilePartArticle()
{
    ArticlePoster account = JoBloggs();
    account.ReplyTo = QStringLiteral("reply@example.org");
    account.Organization = QStringLiteral("Example Org");
    const QByteArray body = "=ybegin line=128 size=3 name=a.bin\r\nabc\r\n=yend size=3 "
                            "crc32=352441C2\r\n";
    const QByteArray subject =
        FilePartSubject(QStringLiteral("Holiday"), 1, 1, "a.bin", 1, 1, false);
    // The body's three CR LF lines give Lines: 4, and ComposeArticle adds CR LF and a lone dot
    // line after the body even though the body already ends in CR LF.
    const QByteArray article = ComposeArticle(
        ArticleHeaders(account, QStringLiteral("alt.binaries.test,alt.test"), subject,
                       "Sat, 16 May 2009 16:44:01 +0200", LinesValueOf(body)),
        body);
    QCOMPARE(article, QByteArray("From: \"Jo Bloggs\" <jo@example.org>\r\n"
                                 "Newsgroups: alt.binaries.test,alt.test\r\n"
                                 "Subject: Holiday [1/1]  - \"a.bin\" yEnc (1/1)\r\n"
                                 "Date: Sat, 16 May 2009 16:44:01 +0200\r\n"
                                 "Reply-To: reply@example.org\r\n"
                                 "Organization: Example Org\r\n"
                                 "Lines: 4\r\n"
                                 "X-Newsposter: Quillet V3.0 (quillet.example.invalid)\r\n"
                                 "\r\n"
                                 "=ybegin line=128 size=3 name=a.bin\r\n"
                                 "abc\r\n"
                                 "=yend size=3 crc32=352441C2\r\n"
                                 "\r\n.\r\n"));
}

void TestArticleComposer::HeadersLeaveOutEmptyFieldsAndNeutraliseLineBreaks()
{
    ArticlePoster account = JoBloggs();
    // An empty name still gives an empty quoted display name, while the empty Reply-To and
    // Organization headers are left out of the block.
    account.Name = QString();
    // CR and LF each become a space, so the text after them stays inside the From line instead of
    // starting a header of its own.
    account.Email = QStringLiteral("jo@example.org\r\nBcc: x");
    const QByteArray headers = ArticleHeaders(account, QStringLiteral("alt.test\n"), "s", "D", 2);
    QCOMPARE(headers, QByteArray("From: \"\" <jo@example.org  Bcc: x>\r\n"
                                 "Newsgroups: alt.test \r\n"
                                 "Subject: s\r\n"
                                 "Date: D\r\n"
                                 "Lines: 2\r\n"
                                 "X-Newsposter: Quillet V3.0 (quillet.example.invalid)\r\n"
                                 "\r\n"));
    // A NUL character in a field is also replaced by a space.
    account.Organization = QStringLiteral("Org") + QChar(0) + QStringLiteral("x");
    QVERIFY(ArticleHeaders(account, QStringLiteral("g"), "s", "D", 2)
                .contains("Organization: Org x\r\nLines: 2\r\n"));
}

// What a user can type into the account dialog (name, e-mail, reply address,
// organisation) and the main window (newsgroups, subject) reaches its header
// as one well-formed line: the display name quoted, control characters gone,
// UTF-8 as typed.
void TestArticleComposer::UserTextInHeaders_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("line");

    // Quotes and backslashes in the display name are escaped with a backslash, so the quoted
    // string stays closed.
    QTest::newRow("name with quotes and a backslash")
        << "Name" << QStringLiteral("Jo \"JB\" Bloggs\\")
        << QByteArray("From: \"Jo \\\"JB\\\" Bloggs\\\\\" <jo@example.org>");
    // TAB is kept; the bell becomes a space.
    QTest::newRow("name with a tab and a bell")
        << "Name" << QStringLiteral("Jo\tBloggs\a")
        << QByteArray("From: \"Jo\tBloggs \" <jo@example.org>");
    QTest::newRow("name in UTF-8") << "Name" << QStringLiteral("Zoë Ødegård")
                                   << QByteArray("From: \"Zo\xc3\xab \xc3\x98"
                                                 "deg\xc3\xa5rd\" <jo@example.org>");
    QTest::newRow("e-mail with escape") << "Email" << QStringLiteral("jo@exa\x1bmple.org")
                                        << QByteArray("From: \"Jo Bloggs\" <jo@exa mple.org>");
    QTest::newRow("organisation with a control character")
        << "Organization" << QStringLiteral("Acme\x01Ltd\x7f")
        << QByteArray("Organization: Acme Ltd ");
    // The C1 control NEL is replaced by a space as well instead of being written out as UTF-8.
    QTest::newRow("organisation with a C1 line break")
        << "Organization" << (QStringLiteral("Acme") + QChar(0x85) + QStringLiteral("Ltd"))
        << QByteArray("Organization: Acme Ltd");
    QTest::newRow("reply address with a form feed")
        << "Reply" << QStringLiteral("r@example.org\f") << QByteArray("Reply-To: r@example.org ");
    QTest::newRow("newsgroups with a vertical tab")
        << "Newsgroups" << QStringLiteral("alt.test\v,alt.b")
        << QByteArray("Newsgroups: alt.test ,alt.b");
    // Quotes in the subject are not escaped; the backspace becomes a space, which together with
    // the space before the bracket makes two.
    QTest::newRow("subject with a backspace and quotes")
        << "Subject" << QStringLiteral("Say \"hi\"\b")
        << QByteArray("Subject: Say \"hi\"  [1/1]  - \"a.bin\" yEnc (1/1)");
}

void TestArticleComposer::UserTextInHeaders()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QByteArray, line);
    ArticlePoster account = JoBloggs();
    QString newsgroups = QStringLiteral("alt.test");
    QString subject = QStringLiteral("s");
    // The row's field column picks which input gets the typed text; any other name, here Subject,
    // goes to the subject.
    if (field == QLatin1String("Name"))
        account.Name = typed;
    else if (field == QLatin1String("Email"))
        account.Email = typed;
    else if (field == QLatin1String("Organization"))
        account.Organization = typed;
    else if (field == QLatin1String("Reply"))
        account.ReplyTo = typed;
    else if (field == QLatin1String("Newsgroups"))
        newsgroups = typed;
    else
        subject = typed;
    const QByteArray headers = ArticleHeaders(
        account, newsgroups, FilePartSubject(subject, 1, 1, "a.bin", 1, 1, false), "D", 2);
    const QByteArray wholeLine = line + QByteArray("\r\n");
    // The expected text must be a whole line, found at the start of the block or right after a CR
    // LF, and must itself end in CR LF.
    QVERIFY2(headers.startsWith(wholeLine) ||
                 headers.contains(QByteArray(QByteArray("\r\n") + wholeLine)),
             headers.constData());
    // Every byte below a space but TAB is the CR LF of a line end.
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const uchar c = uchar(headers.at(i));
        const bool lineEnd = (c == '\r' && headers.at(i + 1) == '\n') ||
                             (c == '\n' && i > 0 && headers.at(i - 1) == '\r');
        QVERIFY2(c == '\t' || lineEnd || (c >= 0x20 && c != 0x7f), headers.constData());
    }
}

// 300 + 700 + 2000 = 3000 bytes, which shows as 2.93 kB.
static QList<qint64> ThreeFiles()
{
    return {300, 700, 2000};
}

static const char Notice[] =
    "Format: yEnc\r\n"
    "This message is in yEnc format. If your newsreader cannot display this message,\r\n"
    "please visit http://quillet.example.invalid and download yEnc decoder.\r\n"
    "\r\n";

void TestArticleComposer::DescriptionBodySplit()
{
    // With a split size of 1 kB, the expected four parts agree with 1024-byte parts per file: 1 +
    // 1 + 2.
    QCOMPARE(DescriptionBodyText(ThreeFiles(), true, 1, QString()),
             QByteArray("Post Size: 2.93 kB\r\n"
                        "Files: 3\r\n"
                        "Parts: 4\r\n"
                        "Split size: 1 kB\r\n") +
                 Notice);
}

void TestArticleComposer::DescriptionBodyNotSplitWithMemo()
{
    // Without splitting each file counts as one part, and the split size argument of 500 does not
    // appear in the text.
    const QByteArray body = DescriptionBodyText(ThreeFiles(), false, 500,
                                                QStringLiteral("First paragraph.\n\nSecond one."));
    // In the expected output the two paragraphs sit on consecutive CR LF lines without the empty
    // line between them, followed by two more CR LF.
    QCOMPARE(body, QByteArray("Post Size: 2.93 kB\r\n"
                              "Files: 3\r\n"
                              "Parts: 3\r\n"
                              "Split size: not splitted\r\n") +
                       Notice +
                       "Description:\r\n"
                       "First paragraph.\r\n"
                       "Second one.\r\n"
                       "\r\n\r\n");
    // With no files the Files and Parts lines are left out, and an empty memo adds no Description
    // section.
    QCOMPARE(DescriptionBodyText({}, false, 500, QString()),
             QByteArray("Post Size: 0 B\r\nSplit size: not splitted\r\n") + Notice);
}

void TestArticleComposer::DescriptionArticleIsDotStuffed()
{
    const QByteArray body = ".hidden\r\nmid.dle\r\n.\r\n..\r\n";
    // Only a dot at the start of a line gets a second dot; the dot in mid.dle is left alone.
    QCOMPARE(DotStuffed(body), QByteArray("..hidden\r\nmid.dle\r\n..\r\n...\r\n"));
    QCOMPARE(ComposeArticle("H\r\n\r\n", DotStuffed(body)),
             QByteArray("H\r\n\r\n..hidden\r\nmid.dle\r\n..\r\n...\r\n\r\n.\r\n"));
    // Lines counts the body as composed, before stuffing.
    QCOMPARE(LinesValueOf(body), 5);
}

void TestArticleComposer::LinesValues_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("lines");
    // Lines is one more than the number of LF bytes: an empty body gives 1, and the three-line
    // part below gives 4.
    QTest::newRow("empty") << QByteArray() << 1LL;
    QTest::newRow("one 40-byte part")
        << QByteArray("=ybegin line=128 size=40 name=x\r\n" + QByteArray(40, 'a') +
                      "\r\n=yend size=40 crc32=00000000\r\n")
        << 4LL;
    // A bare LF is counted; no CR is required.
    QTest::newRow("bare LF counts") << QByteArray("a\nb\n") << 3LL;
}

void TestArticleComposer::LinesValues()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, lines);
    QCOMPARE(LinesValueOf(body), lines);
}

QTEST_APPLESS_MAIN(TestArticleComposer)
#include "tst_ArticleComposer.moc"
