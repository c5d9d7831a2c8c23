#include "SystemKeychain.h"

#include <memory>
#include <utility>

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#endif

namespace {

// Long enough for a Secret Service that is started on demand, short enough
// that a script never seems to hang.
constexpr int UnattendedWaitMilliseconds = 10000;

VaultStatus StatusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return VaultStatus::Done;
    case QKeychain::EntryNotFound:
        return VaultStatus::NotFound;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
    case QKeychain::CouldNotDeleteEntry:
        return VaultStatus::Refused;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        return VaultStatus::Unavailable;
    }
    return VaultStatus::Unavailable;
}

// What the finished job left, kept apart from the job: a job given up on
// finishes later and deletes itself.
struct JobOutcome
{
    bool Finished = false;
    QKeychain::Error Error = QKeychain::NoError;
    QString Reason;
    QString Password;
};

} // namespace

SystemKeychain::SystemKeychain(QString service, bool mayPrompt)
    : Service(std::move(service)), MayPrompt(mayPrompt)
{}

VaultResult SystemKeychain::Read(const QString &key)
{
    if (VaultResult usable = CheckUnlocked(); usable.Status != VaultStatus::Done)
        return usable;
    auto *job = new QKeychain::ReadPasswordJob(Service);
    job->setKey(key);
    QString password;
    VaultResult result = Run(job, &password);
    result.Password = password;
    // A Secret Service whose unlock prompt was cancelled (or could not be
    // shown) answers "not found": that is a refusal, not a missing entry.
    if (result.Status == VaultStatus::NotFound) {
        if (const Lock state = LockState(); !state.Reachable || state.Locked)
            return {VaultStatus::Refused, QString(),
                    state.Reason + QStringLiteral(" after asking to unlock it")};
    }
    return result;
}

VaultResult SystemKeychain::Write(const QString &key, const QString &password)
{
    if (VaultResult usable = CheckUnlocked(); usable.Status != VaultStatus::Done)
        return usable;
    auto *job = new QKeychain::WritePasswordJob(Service);
    job->setKey(key);
    job->setTextData(password);
    return Run(job, nullptr);
}

VaultResult SystemKeychain::Remove(const QString &key)
{
    if (VaultResult usable = CheckUnlocked(); usable.Status != VaultStatus::Done)
        return usable;
    auto *job = new QKeychain::DeletePasswordJob(Service);
    job->setKey(key);
    VaultResult result = Run(job, nullptr);
    if (result.Status == VaultStatus::NotFound)
        result = {};
    return result;
}

VaultResult SystemKeychain::Run(QKeychain::Job *job, QString *password) const
{
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    auto outcome = std::make_shared<JobOutcome>();
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [outcome, &loop](QKeychain::Job *done) {
        outcome->Finished = true;
        outcome->Error = done->error();
        outcome->Reason = done->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done))
            outcome->Password = read->textData();
        loop.quit();
    });
    QTimer patience;
    if (!MayPrompt) {
        patience.setSingleShot(true);
        QObject::connect(&patience, &QTimer::timeout, &loop, &QEventLoop::quit);
        patience.start(UnattendedWaitMilliseconds);
    }
    job->start();
    // The user's clicks wait: a dialog that saves must not be re-entered.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!outcome->Finished)
        return {VaultStatus::Unavailable, QString(),
                QStringLiteral("the keychain did not answer within %1 seconds")
                    .arg(UnattendedWaitMilliseconds / 1000)};
    if (password)
        *password = outcome->Password;
    const VaultStatus status = StatusOf(outcome->Error);
    return {status, QString(), status == VaultStatus::Done ? QString() : outcome->Reason};
}

SystemKeychain::Lock SystemKeychain::LockState() const
{
    Lock state;
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // The Secret Service's default collection, asked whether it is locked:
    // reading or writing a locked one makes the service prompt.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        state.Reachable = false;
        state.Reason = QStringLiteral("no session bus: ") + bus.lastError().message();
        return state;
    }
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    question << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage answer = bus.call(question, QDBus::Block, UnattendedWaitMilliseconds);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(answer);
        if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::NoReply ||
            error.type() == QDBusError::TimedOut || error.type() == QDBusError::Disconnected) {
            state.Reachable = false;
            state.Reason = QStringLiteral("no Secret Service: ") + error.message();
            return state;
        }
        // No default keyring yet: making one asks the user for its password.
        state.Locked = true;
        state.Reason = QStringLiteral("it has no default keyring yet");
        return state;
    }
    state.Locked = !answer.arguments().isEmpty() &&
                   answer.arguments().constFirst().value<QDBusVariant>().variant().toBool();
    if (state.Locked)
        state.Reason = QStringLiteral("it is locked");
#endif
    return state;
}

VaultResult SystemKeychain::CheckUnlocked() const
{
    const Lock state = LockState();
    if (!state.Reachable)
        return {VaultStatus::Unavailable, QString(), state.Reason};
    if (state.Locked && !MayPrompt)
        return {VaultStatus::Locked, QString(), state.Reason};
    return {};
}
