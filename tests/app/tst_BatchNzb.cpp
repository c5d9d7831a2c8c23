#include "BatchNzb.h"

#include <QTest>

// The name an NZB file gets from the batch's subject: whatever a user types
// must give one file in the batch's folder, on every common file system.
class TestBatchNzb final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void SafeFileName_data();
    void SafeFileName();
};

void TestBatchNzb::SafeFileName_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("Holiday photos 2024")
                           << QStringLiteral("Holiday photos 2024");
    QTest::newRow("separators and Windows' refused characters")
        << QStringLiteral("a/b\\c:d*e?f\"g<h>i|j") << QStringLiteral("a_b_c_d_e_f_g_h_i_j");
    QTest::newRow("control characters")
        << QStringLiteral("a\tb\nc\x7f") << QStringLiteral("a_b_c_");
    QTest::newRow("path climbing")
        << QStringLiteral("../../etc/passwd") << QStringLiteral("_._.._etc_passwd");
    QTest::newRow("leading dot hides nothing")
        << QStringLiteral(".hidden") << QStringLiteral("_hidden");
    QTest::newRow("trailing dots and spaces")
        << QStringLiteral("  name. . ") << QStringLiteral("name");
    QTest::newRow("device name") << QStringLiteral("con") << QStringLiteral("_con");
    QTest::newRow("device name with extension")
        << QStringLiteral("LPT1.txt") << QStringLiteral("_LPT1.txt");
    QTest::newRow("not a device name") << QStringLiteral("COM10") << QStringLiteral("COM10");
    QTest::newRow("non-ASCII kept")
        << QStringLiteral("Ferien Köln — 東京") << QStringLiteral("Ferien Köln — 東京");
    // At most 200 bytes of UTF-8, never half a character.
    QTest::newRow("long name") << QString(300, QChar(0xe9)) << QString(100, QChar(0xe9));
    QTest::newRow("long name of surrogate pairs")
        << QStringLiteral("\U0001F600").repeated(60) << QStringLiteral("\U0001F600").repeated(50);
    QTest::newRow("nothing left") << QStringLiteral(" . ") << QString();
}

void TestBatchNzb::SafeFileName()
{
    QFETCH(QString, subject);
    QTEST(BatchNzb::SafeFileName(subject), "name");
}

QTEST_GUILESS_MAIN(TestBatchNzb)
#include "tst_BatchNzb.moc"
