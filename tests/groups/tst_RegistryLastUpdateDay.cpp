/*
 * Checks the registry-backed record of each account's last update day, using a per-user settings
 * file kept in a temporary home folder. Exchange(account, day) is expected to return the stored
 * LUD value and store the new day. It returns 0 without creating anything when the account has no
 * key, and it also returns 0 when the stored LUD is not an integer.
 */
#include "RegistryLastUpdateDay.h"

#include "AccountStore.h"
#include "RegistryFileStore.h"
#include "RegistryKey.h"

#include <QDir>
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
    void exchangesTheDay_data();
    void exchangesTheDay();

private:
    // Lives as long as the test object, so the HOME folder stays valid for every test function.
    QTemporaryDir Home;
};

namespace {

// The settings file of this test, in its own home folder: never the user's.
RegistryFileStore Store()
{
    // Each call builds a new store on the same file, so a value written through one store is seen
    // by the next.
    return RegistryFileStore(QDir::homePath() + QStringLiteral("/test-registry.reg"));
}

} // namespace

void TestRegistryLastUpdateDay::initTestCase()
{
    // HOME has to be set before any store is made, because Store reads the home path each time it
    // is called.
    qputenv("HOME", QFile::encodeName(Home.path()));
    QStandardPaths::setTestModeEnabled(true);
}

void TestRegistryLastUpdateDay::accountWithoutKeyRecordsNothing()
{
    RegistryLastUpdateDay record(Store());
    // Account 4 has no key. The exchange returns 0 and must not create the key.
    QCOMPARE(record.Exchange(4, 46000), 0);
    RegistryKey key(Store());
    QVERIFY(!key.OpenKeyReadOnly(AccountKeyPath(4)));
}

void TestRegistryLastUpdateDay::exchangesTheDay_data()
{
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<QString>("valueName");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<qint64>("lastDay");
    QTest::newRow("no LUD yet") << AccountKeyPath(3) << QStringLiteral("Server")
                                << QVariant(QStringLiteral("news.example")) << qint64(0);
    QTest::newRow("LUD of another type") << AccountKeyPath(5) << QStringLiteral("LUD")
                                         << QVariant(QStringLiteral("yesterday")) << qint64(0);
    // The key and value names differ in letter case from AccountKeyPath and "LUD", yet the stored
    // 45999 is found, and afterwards the value reads back under "LUD".
    QTest::newRow("names in other letters")
        << QStringLiteral("Software\\varnox quillet\\ACCOUNTS\\07") << QStringLiteral("lud")
        << QVariant(45999) << qint64(45999);
}

void TestRegistryLastUpdateDay::exchangesTheDay()
{
    QFETCH(QString, keyPath);
    QFETCH(QString, valueName);
    QFETCH(QVariant, value);
    QFETCH(qint64, lastDay);
    {
        RegistryKey key(Store());
        QVERIFY(key.OpenKey(keyPath, true));
        // The QVariant type of the data picks an integer or a string write, so the string row
        // stores a LUD of the wrong type.
        QVERIFY(value.typeId() == QMetaType::Int ? key.WriteInteger(valueName, value.toInt())
                                                 : key.WriteString(valueName, value.toString()));
    }
    // Takes the last two characters of the key path, so every path here ends in a two-digit
    // account number.
    const int account = keyPath.right(2).toInt();
    RegistryLastUpdateDay record(Store());
    QCOMPARE(record.Exchange(account, 46000), lastDay);
    // The second exchange returns the first day, which shows the first day was stored whatever was
    // there before.
    QCOMPARE(record.Exchange(account, 46001), 46000);
    RegistryKey key(Store());
    QVERIFY(key.OpenKeyReadOnly(AccountKeyPath(account)));
    QCOMPARE(key.ReadInteger(QStringLiteral("LUD")), 46001);
}

QTEST_GUILESS_MAIN(TestRegistryLastUpdateDay)
#include "tst_RegistryLastUpdateDay.moc"
