#include "ServerText.h"

#include <QTest>

class TestServerText final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ControlsBecomeVisible_data();
    void ControlsBecomeVisible();
    void LongTextIsCut();
};

void TestServerText::ControlsBecomeVisible_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("441 no\r\n") << QStringLiteral("441 no\r\n");
    QTest::newRow("bare LF kept") << QByteArray("441 no\n") << QStringLiteral("441 no\n");
    QTest::newRow("no line break") << QByteArray("441 no") << QStringLiteral("441 no");
    QTest::newRow("terminal escapes")
        << QByteArray("441 \x1b]0;pwned\x07\x1b[2J\x1b[31mPosted every file.\r\n")
        << QStringLiteral("441 \\x1b]0;pwned\\x07\\x1b[2J\\x1b[31mPosted every file.\r\n");
    QTest::newRow("forged log line")
        << QByteArray("441 no\r\n2026-01-01 00:00:00 fake\r\n")
        << QStringLiteral("441 no\\x0d\\x0a2026-01-01 00:00:00 fake\r\n");
    QTest::newRow("tab, DEL, NUL and a C1 control")
        << QByteArray("441 a\tb\x7f"
                      "c\0d\xc2\x9b"
                      "e\r\n",
                      16)
        << QStringLiteral("441 a\\x09b\\x7fc\\x00d\\x9be\r\n");
    QTest::newRow("UTF-8 text stays")
        << QByteArray("441 caf\xc3\xa9\r\n") << QStringLiteral("441 caf\u00e9\r\n");
}

void TestServerText::ControlsBecomeVisible()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    QCOMPARE(VisibleServerText(reply), shown);
}

void TestServerText::LongTextIsCut()
{
    const QByteArray reply = "441 " + QByteArray(1024 * 1024, 'x') + "\r\n";
    const QString shown = VisibleServerText(reply);
    QCOMPARE(shown.size(), ServerTextShownLength + 3 + 2);
    QVERIFY(shown.startsWith(QStringLiteral("441 xxx")));
    QVERIFY(shown.endsWith(QStringLiteral("x...\r\n")));
    // Escapes count as one character each but may not blow the length past the cut.
    const QString escapes = VisibleServerText(QByteArray(2000, '\x1b'));
    QCOMPARE(escapes.size(), ServerTextShownLength * 4 + 3);
}

QTEST_APPLESS_MAIN(TestServerText)
#include "tst_ServerText.moc"
