// Starts the built program twice, as a user would, and checks that the
// second start shows nothing and brings the first copy's window back, also
// when an earlier copy was killed without a chance to clean up.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <signal.h>

class TestSecondStart final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void SecondStartRestoresFirst();
    void KilledCopyDoesNotBlock();

private:
    std::unique_ptr<QProcess> Start();
    bool WaitForOutput(QProcess &process, const QByteArray &text, int timeout = 15000);

    std::unique_ptr<QTemporaryDir> Home;
};

void TestSecondStart::init()
{
    Home = std::make_unique<QTemporaryDir>();
    QVERIFY(Home->isValid());
}

std::unique_ptr<QProcess> TestSecondStart::Start()
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A user of our own: settings, data and the runtime folder all in Home.
    environment.insert(QStringLiteral("HOME"), Home->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Home->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), Home->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Home->filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("quillet.instance.debug=true\nquillet.window.debug=true"));
    QDir().mkpath(Home->filePath(QStringLiteral("run")));
    QFile::setPermissions(Home->filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(qEnvironmentVariable("QUILLET_BINARY_DIR") + QStringLiteral("/app/quillet"), {});
    return process;
}

bool TestSecondStart::WaitForOutput(QProcess &process, const QByteArray &text, int timeout)
{
    QByteArray seen;
    return QTest::qWaitFor(
        [&] {
            seen += process.readAll();
            return seen.contains(text);
        },
        timeout);
}

void TestSecondStart::SecondStartRestoresFirst()
{
    auto first = Start();
    QVERIFY(first->waitForStarted());
    QVERIFY(WaitForOutput(*first, "Listening on"));
    QTest::qWait(300); // the window writes WinID once it exists

    auto second = Start();
    QVERIFY(second->waitForFinished(15000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(!second->readAll().contains("Listening on"), "the second start took over");
    QVERIFY(WaitForOutput(*first, "Brought to front"));
    QCOMPARE(first->state(), QProcess::Running);

    first->terminate();
    QVERIFY(first->waitForFinished(10000));
}

void TestSecondStart::KilledCopyDoesNotBlock()
{
    auto killed = Start();
    QVERIFY(killed->waitForStarted());
    QVERIFY(WaitForOutput(*killed, "Listening on"));
    QTest::qWait(300);
    ::kill(pid_t(killed->processId()), SIGKILL);
    QVERIFY(killed->waitForFinished(10000));

    // Its socket file and WinID are left behind; the next start runs anyway.
    auto first = Start();
    QVERIFY(WaitForOutput(*first, "Listening on"));
    QTest::qWait(300);
    QCOMPARE(first->state(), QProcess::Running);

    auto second = Start();
    QVERIFY(second->waitForFinished(15000));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(WaitForOutput(*first, "Brought to front"));

    first->terminate();
    QVERIFY(first->waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestSecondStart)
#include "tst_SecondStart.moc"
