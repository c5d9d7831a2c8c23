#include "CCRC32.h"

#include <QtTest>

class TestCCRC32 final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkValue();
};

void TestCCRC32::checkValue()
{
    CCRC32 crc;
    QCOMPARE(crc.Calculate("123456789", 9, false), 0xCBF43926U);
    QCOMPARE(CrcText(0xCBF43926U), QByteArray("CBF43926"));
}

QTEST_APPLESS_MAIN(TestCCRC32)
#include "tst_CCRC32.moc"
