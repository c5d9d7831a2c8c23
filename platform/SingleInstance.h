#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One running copy per user. The first copy listens on a local socket whose
// name comes from "QUILLET.MUTEX" and lives in the user's private runtime
// folder; a later start finds it there, may ask it to bring its window back
// (RequestRestore) and exits. A copy that crashed or was killed leaves only a
// socket file nobody answers on: the next start removes it and takes over.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // true when no other copy runs: this one now listens for restore
    // requests. A listening failure for any other reason also gives true, so
    // the program still starts.
    bool Acquire();
    // Second copy: asks the running copy to restore the window whose handle
    // the running copy stored as WinID. Does not wait for an answer.
    bool RequestRestore(quint32 winId);

    // The full name of the socket, for diagnostics and tests.
    QString ServerName() const { return Name; }

Q_SIGNALS:
    // The running copy: a second start asked to restore the window winId.
    void RestoreRequested(quint32 winId);

private:
    void ServerNewConnection();

    QString Name;
    std::unique_ptr<QLocalServer> Server;
};
