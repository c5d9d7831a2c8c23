/*
 * Tests loading and saving the window settings through a RegistryKey backed by a file store, along
 * with the helpers that keep a frame inside a work area and centre a size in a rectangle. Each
 * settings test starts from a registry file that does not exist. It writes values directly or
 * through the save functions, then reads them back with LoadWindowSettings. It checks both the
 * loaded struct and the raw stored values.
 */
#include "WindowSettings.h"

#include <QtTest>

#include "AccountStore.h"
#include "RegistryFileStore.h"
#include "RegistryKey.h"

class TestWindowSettings final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void firstStartCentresAndLogs();
    void roundTrip();
    void missingLeftCentres();
    void wrongTypeKeepsTheRest();
    void keptInWorkArea_data();
    void keptInWorkArea();
    void centredHalvesRoundTowardZero();

private: // NOLINT(readability-redundant-access-specifiers): Q_SLOTS is a moc marker
    QTemporaryDir Folder;
    QString Path;
};

// Runs before every test; Folder lives as long as the test object, so the file is removed to give
// each test an empty registry.
void TestWindowSettings::init()
{
    QVERIFY(Folder.isValid());
    Path = Folder.filePath(QStringLiteral("registry.reg"));
    QFile::remove(Path);
}

void TestWindowSettings::firstStartCentresAndLogs()
{
    RegistryKey key{RegistryFileStore(Path)};
    const LoadedWindowSettings settings = LoadWindowSettings(key);
    QVERIFY(settings.LogErrors);
    QVERIFY(!settings.WriteNzb);
    QVERIFY(settings.Centre);
    QCOMPARE(settings.Position, QPoint(504, 220));
    QVERIFY(settings.Error.isEmpty());
}

void TestWindowSettings::roundTrip()
{
    {
        // This key's life ends with the block before a second key opens the same file, so the
        // later reads come from what was stored.
        RegistryKey key{RegistryFileStore(Path)};
        WriteWindowId(key, 0x1234);
        QVERIFY(key.OpenKeyReadOnly(ProgramKeyPath()));
        QCOMPARE(key.ReadInteger(QStringLiteral("WinID")), 0x1234);
        key.CloseKey();
        SaveWindowSettings(key, QPoint(-200, 35), false);
        QVERIFY(SaveWriteNzb(key, true));
    }
    RegistryKey key{RegistryFileStore(Path)};
    const LoadedWindowSettings settings = LoadWindowSettings(key);
    QVERIFY(!settings.LogErrors);
    QVERIFY(settings.WriteNzb);
    QVERIFY(!settings.Centre);
    QCOMPARE(settings.Position, QPoint(-200, 35));
    QVERIFY(key.OpenKeyReadOnly(ProgramKeyPath()));
    // After SaveWindowSettings no WinID value is left, though WriteWindowId had stored one.
    QVERIFY(!key.ValueExists(QStringLiteral("WinID")));
    QCOMPARE(key.ReadInteger(QStringLiteral("Left")), -200);
    QCOMPARE(key.ReadInteger(QStringLiteral("LogErrors")), 0);
    QCOMPARE(key.ReadInteger(QStringLiteral("WriteNzb")), 1);
}

void TestWindowSettings::missingLeftCentres()
{
    RegistryKey key{RegistryFileStore(Path)};
    QVERIFY(key.OpenKey(ProgramKeyPath(), true));
    QVERIFY(key.WriteInteger(QStringLiteral("Top"), 100));
    key.CloseKey();
    const LoadedWindowSettings settings = LoadWindowSettings(key);
    QVERIFY(settings.Centre);
    QVERIFY(settings.LogErrors);
    // With Left missing the window is centred, x keeps the default 504, and y comes from the
    // stored Top.
    QCOMPARE(settings.Position, QPoint(504, 100));
}

void TestWindowSettings::wrongTypeKeepsTheRest()
{
    RegistryKey key{RegistryFileStore(Path)};
    QVERIFY(key.OpenKey(ProgramKeyPath(), true));
    QVERIFY(key.WriteString(QStringLiteral("Top"), QStringLiteral("high")));
    QVERIFY(key.WriteInteger(QStringLiteral("Left"), 12));
    QVERIFY(key.WriteBool(QStringLiteral("LogErrors"), false));
    key.CloseKey();
    const LoadedWindowSettings settings = LoadWindowSettings(key);
    // The string in Top is reported as one error and Top falls back to its default, while the
    // valid Left and LogErrors values are still used and Centre stays set.
    QCOMPARE(settings.Error, QStringLiteral("Invalid data type for 'Top'"));
    QVERIFY(settings.Centre);
    QVERIFY(!settings.LogErrors);
    QCOMPARE(settings.Position, QPoint(12, 220));
}

void TestWindowSettings::keptInWorkArea_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("kept");
    QTest::newRow("inside") << QRect(100, 100, 433, 600) << QPoint(100, 100);
    QTest::newRow("left of it") << QRect(-50, 100, 433, 600) << QPoint(0, 100);
    QTest::newRow("above, under the panel") << QRect(100, 10, 433, 600) << QPoint(100, 40);
    // 1900 puts the frame past the right edge at x 1280, so it moves to 1280 - 433 = 847.
    QTest::newRow("old second monitor on the right")
        << QRect(1900, 300, 433, 600) << QPoint(1280 - 433, 300);
    QTest::newRow("below") << QRect(100, 900, 433, 600) << QPoint(100, 1024 - 600);
    // Taller than the work area: the bottom rule comes last and wins.
    QTest::newRow("taller than the area") << QRect(100, 100, 433, 1100) << QPoint(100, -76);
}

void TestWindowSettings::keptInWorkArea()
{
    QFETCH(QRect, frame);
    const QRect kept = KeptInWorkArea(frame, QRect(0, 40, 1280, 984));
    QTEST(kept.topLeft(), "kept");
    QCOMPARE(kept.size(), frame.size());
}

void TestWindowSettings::centredHalvesRoundTowardZero()
{
    // (1280 - 433) / 2 = 423.5 gives 423 and (1024 - 600) / 2 = 212; in the second case (300 -
    // 433) / 2 = -66.5 gives -66, so x = 100 - 66 = 34, and (300 - 301) / 2 gives 0, not -1.
    QCOMPARE(CentredIn(QRect(0, 0, 1280, 1024), QSize(433, 600)), QPoint(423, 212));
    QCOMPARE(CentredIn(QRect(100, 0, 300, 300), QSize(433, 301)), QPoint(34, 0));
}

QTEST_APPLESS_MAIN(TestWindowSettings)
#include "tst_WindowSettings.moc"
