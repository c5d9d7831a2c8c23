#include "EngineFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Account LoopbackAccount(quint16 port)
{
    Account account;
    account.Name = QStringLiteral("Jo Bloggs");
    account.Email = QStringLiteral("jo@example.org");
    account.Server = QStringLiteral("127.0.0.1");
    account.Port = port;
    return account;
}

QString WriteTestFile(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    QString path = folder.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    if (!QTest::qVerify(written, "written", qPrintable(path), __FILE__, __LINE__))
        return {};
    return path;
}

int LoopbackListener(int backlog, quint16 &port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

EngineFixture::EngineFixture(int timeoutSeconds, int watchdogInterval)
{
    // QVERIFY here would only return from the constructor, and the test
    // would go on to an engine that does not exist. The failure is recorded
    // instead and everything made all the same: the test goes on against a
    // port nothing listens on, fails at its next check, and stops there.
    if (!Server.Listen())
        QTest::qFail("the scripted server does not listen on loopback", __FILE__, __LINE__);
    Host.Settings = LoopbackAccount(Server.Port());
    Host.TimeoutSeconds = timeoutSeconds;
    Engine = std::make_unique<PostingEngine>(Host);
    Engine->SetWatchdogInterval(ScaledMilliseconds(watchdogInterval));
    Host.Watch(*Engine);
}

QString EngineFixture::Write(const QString &name, const QByteArray &bytes)
{
    return WriteTestFile(Dir, name, bytes);
}

QString EngineFixture::AddFile(const QString &name, const QByteArray &bytes)
{
    QString path = Write(name, bytes);
    Host.List.AddFile(path);
    return path;
}

bool EngineFixture::WaitForFinish(int count)
{
    return QTest::qWaitFor([&] { return Host.FinishCount >= count; }, ScaledMilliseconds(20000));
}
