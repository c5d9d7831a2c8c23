#include "SingleInstance.h"

#include "LogCategories.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

const char MutexName[] = "QUILLET.MUTEX";
const char RestoreCommand[] = "RESTORE ";
constexpr int ConnectWaitMilliseconds = 1000;
constexpr int LockWaitMilliseconds = 5000;
// A request is one short line; anything longer is not ours.
constexpr qint64 MaxRequestLength = 64;

// The user's private runtime folder keeps other users from taking or
// blocking the name; without one the name carries the user id instead.
QString PerUserServerName()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && QDir().mkpath(runtime))
        return QDir(runtime).filePath(QLatin1String(MutexName));
#ifdef Q_OS_WIN
    return QLatin1String(MutexName) + QLatin1Char('.') + qEnvironmentVariable("USERNAME");
#else
    return QLatin1String(MutexName) + QLatin1Char('.') + QString::number(::getuid());
#endif
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent), Name(PerUserServerName()) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Acquire()
{
    // Two starts at the same moment must not both find nobody and both listen.
    QLockFile lock(Name + QStringLiteral(".lock"));
    const bool locked = lock.tryLock(LockWaitMilliseconds);

    QLocalSocket probe;
    probe.connectToServer(Name);
    if (probe.waitForConnected(ConnectWaitMilliseconds)) {
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answers: whatever is left under the name belongs to a copy that ended.
    QLocalServer::removeServer(Name);
    Server = std::make_unique<QLocalServer>();
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!Server->listen(Name)) {
        qCWarning(LogInstance) << "Cannot listen on" << Name << ":" << Server->errorString();
        Server.reset();
        return true;
    }
    connect(Server.get(), &QLocalServer::newConnection, this, &SingleInstance::ServerNewConnection);
    if (locked)
        lock.unlock();
    qCDebug(LogInstance) << "Listening on" << Name;
    return true;
}

bool SingleInstance::RequestRestore(quint32 winId)
{
    QLocalSocket socket;
    socket.connectToServer(Name);
    if (!socket.waitForConnected(ConnectWaitMilliseconds))
        return false;
    socket.write(QByteArray(RestoreCommand) + QByteArray::number(winId) + '\n');
    const bool written = socket.waitForBytesWritten(ConnectWaitMilliseconds);
    socket.disconnectFromServer();
    return written;
}

void SingleInstance::ServerNewConnection()
{
    while (QLocalSocket *socket = Server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > MaxRequestLength)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(MaxRequestLength).trimmed();
            socket->disconnectFromServer();
            if (!line.startsWith(RestoreCommand))
                return;
            bool ok = false;
            const quint32 winId = line.mid(int(sizeof(RestoreCommand)) - 1).toUInt(&ok);
            if (ok && winId != 0) {
                qCDebug(LogInstance) << "Restore requested for window" << winId;
                Q_EMIT RestoreRequested(winId);
            }
        });
    }
}
