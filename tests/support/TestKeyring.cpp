#include "TestKeyring.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace {

constexpr int ToolMilliseconds = 20000;

struct ToolRun
{
    bool Ok = false;
    QByteArray Output;
};

ToolRun RunTool(const QString &program, const QStringList &arguments,
                const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(ToolMilliseconds))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(ToolMilliseconds)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            process.readAllStandardOutput()};
}

QStringList Attributes(const QString &key)
{
    // QtKeychain's attributes for an entry: the service as "server", the key as "user".
    return {QStringLiteral("server"), QStringLiteral("Quillet"), QStringLiteral("user"), key};
}

bool IsLocked()
{
    const ToolRun run =
        RunTool(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--dest=org.freedesktop.secrets"),
                 QStringLiteral("--print-reply"),
                 QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                 QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                 QStringLiteral("string:org.freedesktop.Secret.Collection"),
                 QStringLiteral("string:Locked")});
    return !run.Ok || run.Output.contains("boolean true");
}

} // namespace

namespace TestKeyring {

bool InSession()
{
    return qEnvironmentVariable("QUILLET_KEYRING_SESSION") == QStringLiteral("1");
}

std::optional<QString> Lookup(const QString &key)
{
    const ToolRun run = RunTool(QStringLiteral("secret-tool"),
                                QStringList{QStringLiteral("lookup")} + Attributes(key));
    if (!run.Ok)
        return std::nullopt;
    return QString::fromUtf8(run.Output);
}

bool Store(const QString &key, const QString &secret)
{
    // Stored as QtKeychain stores it, or its lookups, bound to its schema,
    // would not find it.
    return RunTool(QStringLiteral("secret-tool"),
                   QStringList{QStringLiteral("store"), QStringLiteral("--label=Quillet test"),
                               QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"),
                               QStringLiteral("type"), QStringLiteral("plaintext")} +
                       Attributes(key),
                   secret.toUtf8())
        .Ok;
}

bool Lock()
{
    RunTool(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--dest=org.freedesktop.secrets"),
             QStringLiteral("--print-reply"), QStringLiteral("/org/freedesktop/secrets"),
             QStringLiteral("org.freedesktop.Secret.Service.Lock"),
             QStringLiteral("array:objpath:/org/freedesktop/secrets/aliases/default")});
    return IsLocked();
}

bool Unlock()
{
    RunTool(QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--replace"), QStringLiteral("--unlock"),
             QStringLiteral("--components=secrets")},
            qgetenv("QUILLET_TEST_KEYRING_PASSWORD"));
    // The new daemon takes the bus name a moment after it started.
    QElapsedTimer clock;
    clock.start();
    while (IsLocked()) {
        if (clock.elapsed() > ToolMilliseconds)
            return false;
        QThread::msleep(100);
    }
    return true;
}

} // namespace TestKeyring
