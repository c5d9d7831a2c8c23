/*
 * Checks how Qt socket errors are turned into numbered messages with advice. Every
 * QAbstractSocket::SocketError value is mapped by WindowsSocketErrorNumber, and the resulting
 * number must have both a meaning and an advice text. WithSocketErrorAdvice must append that
 * advice after a quoted "Socket error #N". Text with no number, or with a number the mapping never
 * gives, must come back unchanged.
 */
#include "SocketErrors.h"

#include <QMetaEnum>
#include <QTest>

class TestSocketErrors final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyNumberIsExplained_data();
    void everyNumberIsExplained();
    void adviceFollowsTheQuotedNumber_data();
    void adviceFollowsTheQuotedNumber();
};

// Whatever Qt reports, the user reads what it means and what to check.
void TestSocketErrors::everyNumberIsExplained_data()
{
    QTest::addColumn<int>("error");
    // Rows come from Qt's meta-enum, so any enumerator the Qt in use defines gets a row without
    // this list being edited; each row is named by the enumerator's key.
    const QMetaEnum errors = QMetaEnum::fromType<QAbstractSocket::SocketError>();
    for (int i = 0; i < errors.keyCount(); ++i)
        QTest::newRow(errors.key(i)) << errors.value(i);
}

void TestSocketErrors::everyNumberIsExplained()
{
    QFETCH(int, error);
    const int number = WindowsSocketErrorNumber(QAbstractSocket::SocketError(error));
    QVERIFY(!SocketErrorMeaning(number).isEmpty());
    const QString advice = SocketErrorAdvice(number);
    // Advice is expected as what happened, then "; ", then what to check, as the expected texts
    // below show; the advice itself is printed if the check fails.
    QVERIFY2(advice.contains(QStringLiteral("; ")), qPrintable(advice));
    // The advice holds no '#', so in the shown text only the quoted number carries one.
    QVERIFY(!advice.contains(QStringLiteral("#")));
}

void TestSocketErrors::adviceFollowsTheQuotedNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // The advice goes right after the number, joined by ": ", and the text before "Socket error"
    // is kept as it was.
    QTest::newRow("posting") << QStringLiteral("Socket error #10061")
                             << QStringLiteral("Socket error #10061: the server refused the "
                                               "connection; check the server name and port, "
                                               "and that the server is running");
    QTest::newRow("group list")
        << QStringLiteral("Error loading list. Socket error #11001")
        << QStringLiteral("Error loading list. Socket error #11001: the server name was not "
                          "found; check its spelling and the network connection");
    QTest::newRow("no number") << QStringLiteral("Timeout waiting connection.")
                               << QStringLiteral("Timeout waiting connection.");
    // 1 is a number the mapping never gives, so there is no advice to add and the text is returned
    // untouched.
    QTest::newRow("number never given")
        << QStringLiteral("Socket error #1") << QStringLiteral("Socket error #1");
}

void TestSocketErrors::adviceFollowsTheQuotedNumber()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(WithSocketErrorAdvice(text), shown);
}

QTEST_APPLESS_MAIN(TestSocketErrors)
#include "tst_SocketErrors.moc"
