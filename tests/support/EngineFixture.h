#pragma once

#include "Account.h"
#include "FakeNntpServer.h"
#include "PostingEngine.h"
#include "RecordingHost.h"
#include "TestTimeScale.h" // for the tests that set their own watchdog ticks

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// An account that posts to a server on 127.0.0.1 at port: a name and an
// address to post as, everything else as a new account has it.
Account LoopbackAccount(quint16 port);

// Writes bytes to name in folder (made when missing); the path, or empty
// after recording a failure of the running test.
QString WriteTestFile(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes);

// A plain listening socket on loopback, for servers the scripted one cannot
// play; the port it got is written to port. -1 when it cannot be made.
int LoopbackListener(int backlog, quint16 &port);

// One scripted server, one recording host whose account posts to it and one
// engine the host watches. The server's time-out is timeoutSeconds and the
// watchdog ticks every watchdogInterval ms (times TestTimeScale()) instead of
// every second, so time-outs take a fraction of a second. A server that
// cannot listen fails the running test; Engine exists all the same.
struct EngineFixture
{
    explicit EngineFixture(int timeoutSeconds = 5, int watchdogInterval = 100);

    // Writes a file into Dir, and then adds it to the host's list.
    QString Write(const QString &name, const QByteArray &bytes);
    QString AddFile(const QString &name, const QByteArray &bytes);
    // Runs the event loop until the engine has finished count runs (false after
    // 20 s times TestTimeScale()).
    bool WaitForFinish(int count = 1);

    QTemporaryDir Dir;
    FakeNntpServer Server;
    RecordingHost Host;
    std::unique_ptr<PostingEngine> Engine;
};
