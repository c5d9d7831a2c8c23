#pragma once

#include "FakeNntpServer.h"
#include "GroupDialogue.h"
#include "GroupDialogueHost.h"
#include "GroupStatusLines.h"
#include "ServerScript.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// A host whose account, time-out and error log the test sets and reads.
class TestHost final : public GroupDialogueHost
{
public:
    Account CurrentAccount() const override { return Current; }
    int CurrentAccountNumber() const override { return Number; }
    int ServerTimeoutSeconds() const override { return Timeout; }
    QString DataFolder() const override { return Folder; }
    void LogError(const QString &text) override { Errors.append(text); }

    Account Current;
    int Number = 1;
    int Timeout = 60;
    QString Folder;
    QStringList Errors;
};

inline QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

inline void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A port on 127.0.0.1 where nobody listens.
inline quint16 ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// The read timer's tick in these tests: time-outs count tenths of a second
// instead of seconds.
inline constexpr int TestTickMilliseconds = 100;

// One dialogue with its host, server, status lines and signal spies.
template <typename Dialogue> struct DialogueRig
{
    DialogueRig()
    {
        Subject.SetReadTimerInterval(TestTickMilliseconds);
        Host.Folder = Folder.path() + QLatin1Char('/');
        Host.Current.Server = QStringLiteral("127.0.0.1");
        Host.Current.Username = QStringLiteral("user");
        Host.Current.Password = QStringLiteral("pass word");
        ConnectStatusLines(Subject, Lines);
        QVERIFY(Server.Listen());
        Host.Current.Port = Server.Port();
    }

    QString CachePath() const { return Host.Folder + QStringLiteral("newsgroups.01"); }

    // Waits until the script has played and the dialogue's close step ran.
    bool WaitForClose(int milliseconds = 5000)
    {
        return QTest::qWaitFor([this] { return Closes.count() > 0; }, milliseconds);
    }

    // Waits for the script and the close step, then checks what a dialogue
    // leaves behind: its error log and the cache file.
    void CheckEnd(const QString &error, const QByteArray &cache)
    {
        QVERIFY(Server.WaitForFinished());
        QVERIFY(WaitForClose());
        QCOMPARE(Server.Failures(), QStringList());
        QCOMPARE(Host.Errors, error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(FileBytes(CachePath()), cache);
    }

    QTemporaryDir Folder;
    TestHost Host;
    FakeNntpServer Server;
    Dialogue Subject{Host};
    GroupStatusLines Lines;
    QSignalSpy Reloads{&Subject, &GroupDialogue::LoadCachedListRequested};
    QSignalSpy Closes{&Subject, &GroupDialogue::StatusCleared};
    QSignalSpy Counts{&Subject, &GroupDialogue::CountShown};
};
