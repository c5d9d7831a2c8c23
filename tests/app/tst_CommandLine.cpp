#include <QProcess>
#include <QTest>

// The program started from a terminal: what it answers without opening a
// window, with and without a display.
class TestCommandLine final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersWithoutWindow_data();
    void answersWithoutWindow();
};

void TestCommandLine::answersWithoutWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("errors");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0
                            << QByteArray("Usage: quillet [--help | --version]\n") << QByteArray();
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << 0 << QByteArray("Usage: quillet")
                        << QByteArray();
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0
                               << QByteArray("quillet ") << QByteArray();
    QTest::newRow("no display") << QStringList() << 1 << QByteArray()
                                << QByteArray("quillet: there is no display to open the window on");
}

void TestCommandLine::answersWithoutWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, errors);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("QUILLET_BINARY_DIR") + QStringLiteral("/app/quillet"),
                  arguments);
    QVERIFY(process.waitForFinished(15000));
    // Never Qt's abort (status 134 from a shell) for want of a display.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY2(process.readAllStandardOutput().startsWith(output),
             qPrintable(arguments.join(QLatin1Char(' '))));
    QVERIFY(process.readAllStandardError().startsWith(errors));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_CommandLine.moc"
