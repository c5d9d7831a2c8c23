#include "RegistryLastUpdateDay.h"

#include "AccountStore.h"
#include "RegistryKey.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// HOME points into a temporary folder, so the keys live in a throw-away
// per-user file and no real setting is seen.
class TestRegistryLastUpdateDay final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void accountWithoutKeyRecordsNothing();
    void exchangesTheDay();
    void valueOfAnotherTypeIsReplaced();
    void keyPathIgnoresCase();

private:
    QTemporaryDir Home;
};

void TestRegistryLastUpdateDay::initTestCase()
{
    qputenv("HOME", QFile::encodeName(Home.path()));
    QStandardPaths::setTestModeEnabled(true);
}

void TestRegistryLastUpdateDay::accountWithoutKeyRecordsNothing()
{
    RegistryLastUpdateDay record;
    QCOMPARE(record.Exchange(4, 46000), 0);
    RegistryKey key;
    QVERIFY(!key.OpenKeyReadOnly(AccountKeyPath(4)));
}

void TestRegistryLastUpdateDay::exchangesTheDay()
{
    {
        RegistryKey key;
        QVERIFY(key.OpenKey(AccountKeyPath(3), true));
        QVERIFY(key.WriteString(QStringLiteral("Server"), QStringLiteral("news.example")));
    }
    RegistryLastUpdateDay record;
    QCOMPARE(record.Exchange(3, 46000), 0);
    QCOMPARE(record.Exchange(3, 46001), 46000);
    RegistryKey key;
    QVERIFY(key.OpenKeyReadOnly(AccountKeyPath(3)));
    QCOMPARE(key.ReadInteger(QStringLiteral("LUD")), 46001);
    QCOMPARE(key.ReadString(QStringLiteral("Server")), QStringLiteral("news.example"));
}

void TestRegistryLastUpdateDay::valueOfAnotherTypeIsReplaced()
{
    {
        RegistryKey key;
        QVERIFY(key.OpenKey(AccountKeyPath(5), true));
        QVERIFY(key.WriteString(QStringLiteral("LUD"), QStringLiteral("yesterday")));
    }
    RegistryLastUpdateDay record;
    QCOMPARE(record.Exchange(5, 46000), 0);
    QCOMPARE(record.Exchange(5, 46000), 46000);
}

void TestRegistryLastUpdateDay::keyPathIgnoresCase()
{
    {
        RegistryKey key;
        QVERIFY(key.OpenKey(QStringLiteral("Software\\varnox quillet\\ACCOUNTS\\07"), true));
        QVERIFY(key.WriteInteger(QStringLiteral("lud"), 45999));
    }
    RegistryLastUpdateDay record;
    QCOMPARE(record.Exchange(7, 46000), 45999);
}

QTEST_GUILESS_MAIN(TestRegistryLastUpdateDay)
#include "tst_RegistryLastUpdateDay.moc"
