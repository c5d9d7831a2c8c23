#include "TlsSettings.h"

#include <QTest>

class TestTlsSettings final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void PortForTlsChoice_data();
    void PortForTlsChoice();
    void ParseTlsFingerprint_data();
    void ParseTlsFingerprint();
};

void TestTlsSettings::PortForTlsChoice_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("expected");
    QTest::newRow("119 on") << 119 << true << 563;
    QTest::newRow("563 off") << 563 << false << 119;
    QTest::newRow("119 off stays") << 119 << false << 119;
    QTest::newRow("563 on stays") << 563 << true << 563;
    QTest::newRow("own port on") << 443 << true << 443;
    QTest::newRow("own port off") << 8119 << false << 8119;
}

void TestTlsSettings::PortForTlsChoice()
{
    QFETCH(int, port);
    QFETCH(bool, tls);
    QFETCH(int, expected);
    QCOMPARE(::PortForTlsChoice(port, tls), expected);
}

void TestTlsSettings::ParseTlsFingerprint_data()
{
    const QByteArray digest =
        QByteArray::fromHex("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    const QString colons = QString::fromLatin1(digest.toHex(':'));
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected"); // empty: refused

    QTest::newRow("plain lower") << QString::fromLatin1(digest.toHex()) << digest;
    QTest::newRow("plain upper") << QString::fromLatin1(digest.toHex().toUpper()) << digest;
    QTest::newRow("colons") << colons << digest;
    QTest::newRow("colons upper, blanks around") << u"  "_qs + colons.toUpper() + u" "_qs << digest;
    QTest::newRow("spaces") << QString::fromLatin1(digest.toHex(' ')) << digest;
    QTest::newRow("openssl output") << u"sha256 Fingerprint="_qs + colons.toUpper() << digest;
    QTest::newRow("one digit short") << colons.chopped(1) << QByteArray();
    QTest::newRow("one digit more") << colons + u"0"_qs << QByteArray();
    QTest::newRow("sha-1 length") << QString::fromLatin1(digest.left(20).toHex()) << QByteArray();
    QTest::newRow("not hex") << QString(colons).replace(0, 1, u'g') << QByteArray();
    QTest::newRow("other label") << u"md5 Fingerprint="_qs + colons << QByteArray();
    QTest::newRow("fullwidth digit")
        << QString(colons).replace(0, 1, QChar(0xff10)) << QByteArray();
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestTlsSettings::ParseTlsFingerprint()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    const std::optional<QByteArray> parsed = ::ParseTlsFingerprint(text);
    QCOMPARE(parsed.has_value(), !expected.isEmpty());
    if (parsed) {
        QCOMPARE(*parsed, expected);
        QCOMPARE(::ParseTlsFingerprint(FormatTlsFingerprint(*parsed)), parsed);
    }
}

QTEST_APPLESS_MAIN(TestTlsSettings)
#include "tst_TlsSettings.moc"
