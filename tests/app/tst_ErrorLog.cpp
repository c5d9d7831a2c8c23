#include "ErrorLog.h"

#include <QtTest>

class TestErrorLog final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void strip_data();
    void strip();
    void lineFormat();
    void appendsAndHonoursSwitch();
};

void TestErrorLog::strip_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stripped");
    QTest::newRow("reply with CR LF")
        << QStringLiteral("Post not accepted. Server replied: 441 no\r\n")
        << QStringLiteral("Post not accepted. Server replied: 441 no");
    QTest::newRow("LF only") << QStringLiteral("a\n") << QStringLiteral("a");
    QTest::newRow("break inside stays") << QStringLiteral("a\r\nb") << QStringLiteral("a\r\nb");
    QTest::newRow("only one break goes")
        << QStringLiteral("a\r\n\r\n") << QStringLiteral("a\r\n\r\n");
    QTest::newRow("LF after CR LF inside")
        << QStringLiteral("a\r\nb\n") << QStringLiteral("a\r\nb\n");
    QTest::newRow("none") << QStringLiteral("Timeout posting.")
                          << QStringLiteral("Timeout posting.");
}

void TestErrorLog::strip()
{
    QFETCH(QString, message);
    QTEST(StripTrailingLineBreak(message), "stripped");
}

void TestErrorLog::lineFormat()
{
    const QLocale c(QLocale::C);
    const QDateTime when(QDate(2026, 12, 13), QTime(9, 5, 7));
    const QByteArray line = ErrorLogLine(c, when, QStringLiteral("Socket error #10061\r\n"));
    const QByteArray expected = (c.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                                 c.toString(when.time(), QLocale::LongFormat))
                                    .toLocal8Bit() +
                                " Socket error #10061\r\n";
    QCOMPARE(line, expected);
    QVERIFY(line.startsWith("13 Dec 2026 09:05:07 "));
}

void TestErrorLog::appendsAndHonoursSwitch()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const ErrorLog off(folder.path(), false);
    off.Append(QStringLiteral("Posting canceled."));
    QVERIFY(!QFile::exists(off.FilePath()));

    const ErrorLog on(folder.path(), true);
    QCOMPARE(on.FilePath(), folder.filePath(QStringLiteral("errors.log")));
    on.Append(QStringLiteral("Timeout posting."));
    on.Append(QString()); // nothing to say, nothing written
    on.Append(QStringLiteral("Posting canceled."));
    QFile file(on.FilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith(" Timeout posting.\r"));
    QVERIFY(lines[1].endsWith(" Posting canceled.\r"));
    QVERIFY(lines[2].isEmpty());
}

QTEST_APPLESS_MAIN(TestErrorLog)
#include "tst_ErrorLog.moc"
