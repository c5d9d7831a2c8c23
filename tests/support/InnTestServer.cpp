/*
 * Starts and stops a throwaway INN instance through a shell script and reads its articles back
 * over NNTP. Start makes a temporary folder, runs the script's start command there and takes the
 * ports, logon and group lists from the KEY=value lines it prints. Stop, CreateGroup and
 * CancelArticle run other script commands against the same folder, and only while Started is true.
 * Articles connects as a plain NNTP client to the anonymous port. Errors from each step are left
 * in LastError.
 */
#include "InnTestServer.h"

#include "NntpTestClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

QString ScriptPath()
{
    // QUILLET_SOURCE_DIR overrides the source folder compiled in as QUILLET_DEFAULT_SOURCE_DIR; an
    // empty value counts as unset.
    QString source = qEnvironmentVariable("QUILLET_SOURCE_DIR");
    if (source.isEmpty()) {
        source = QStringLiteral(QUILLET_DEFAULT_SOURCE_DIR);
    }
    return QDir(source).filePath(QStringLiteral("scripts/inn-test-server.sh"));
}

} // namespace

InnTestServer::InnTestServer() = default;

InnTestServer::~InnTestServer()
{
    Stop();
}

QString InnTestServer::Directory() const
{
    return Dir ? Dir->path() : QString();
}

void InnTestServer::SetTlsCertificate(const QString &certificateFile, const QString &keyFile)
{
    TlsCertificate = certificateFile;
    TlsKey = keyFile;
}

bool InnTestServer::Start()
{
    // Calling Start again first stops the running instance and drops its folder, so each Start
    // begins with fresh ports and files.
    Stop();
    Dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quillet-inn-XXXXXX"));
    if (!Dir->isValid()) {
        LastError = QStringLiteral("cannot create a temporary directory: ") + Dir->errorString();
        return false;
    }
    QByteArray output;
    // Stopped in every case: a half-started instance may have daemons running.
    Started = true;
    if (!RunScript({QStringLiteral("start"), Dir->path()}, output)) {
        Stop();
        return false;
    }
    // Lines without '=' and unknown keys are skipped; ports that do not parse as numbers become 0,
    // and the group lists drop empty items, so "a,,b" gives two groups.
    for (const QByteArray &line : output.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) {
            continue;
        }
        const QByteArray key = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1)).trimmed();
        if (key == "ANON_PORT") {
            AnonPort = value.toUShort();
        } else if (key == "AUTH_PORT") {
            AuthPort = value.toUShort();
        } else if (key == "TLS_PORT") {
            TlsLogonPort = value.toUShort();
        } else if (key == "USER") {
            UserName = value;
        } else if (key == "PASSWORD") {
            UserPassword = value;
        } else if (key == "POSTABLE_GROUPS") {
            Postable = value.split(u',', Qt::SkipEmptyParts);
        } else if (key == "READONLY_GROUPS") {
            ReadOnly = value.split(u',', Qt::SkipEmptyParts);
        }
    }
    // A TLS port is required only when a certificate was set before Start; every failure stops the
    // instance, so no daemon is left running.
    if (AnonPort == 0 || AuthPort == 0 || UserName.isEmpty() ||
        (!TlsCertificate.isEmpty() && TlsLogonPort == 0)) {
        LastError = QStringLiteral("the script printed no ports: ") + QString::fromUtf8(output);
        Stop();
        return false;
    }
    return true;
}

void InnTestServer::Stop()
{
    // Started is cleared before the stop command runs, so a second Stop, such as the one from the
    // destructor, does not run the script again.
    if (Started) {
        Started = false;
        QByteArray output;
        RunScript({QStringLiteral("stop"), Dir->path()}, output);
    }
    Dir.reset();
    AnonPort = 0;
    AuthPort = 0;
}

bool InnTestServer::CreateGroup(const QString &name)
{
    QByteArray output;
    // Started is checked first, which also keeps Dir from being read after Stop has reset it.
    return Started && RunScript({QStringLiteral("newgroup"), Dir->path(), name}, output);
}

bool InnTestServer::CancelArticle(const QByteArray &messageId)
{
    QByteArray output;
    return Started &&
           RunScript({QStringLiteral("cancel"), Dir->path(), QString::fromLatin1(messageId)},
                     output);
}

QList<QByteArray> InnTestServer::Articles(const QString &group)
{
    LastError.clear();
    NntpTestClient client;
    // Reads over the anonymous port, so no logon is needed; a reply other than 200 is taken as
    // failure.
    if (!client.Connect(AnonPort).startsWith("200")) {
        LastError = QStringLiteral("no greeting: ") + client.ErrorText();
        return {};
    }
    const QByteArray name = group.toUtf8();
    const QByteArray reply = client.Command("LISTGROUP " + name);
    if (!reply.startsWith("211")) {
        LastError = QStringLiteral("LISTGROUP %1: %2").arg(group, QString::fromUtf8(reply));
        return {};
    }
    // LISTGROUP sends the article numbers one per line in a multi-line block; trimming strips the
    // CR each line keeps.
    const QList<QByteArray> numbers = client.ReadBlock().split('\n');
    QList<QByteArray> articles;
    for (const QByteArray &number : numbers) {
        if (number.trimmed().isEmpty()) {
            continue;
        }
        const QByteArray status = client.Command("ARTICLE " + number.trimmed());
        if (!status.startsWith("220")) {
            LastError =
                QStringLiteral("ARTICLE %1 in %2: %3")
                    .arg(QString::fromUtf8(number.trimmed()), group, QString::fromUtf8(status));
            // The first failing ARTICLE throws away every article read so far, so callers get all
            // of the group or nothing.
            return {};
        }
        articles.append(client.ReadBlock());
    }
    client.Command("QUIT");
    return articles;
}

bool InnTestServer::RunScript(const QStringList &arguments, QByteArray &output)
{
    QProcess script;
    // Lets the script stop the server should this process crash.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("INN_TEST_OWNER_PID"),
                       QString::number(QCoreApplication::applicationPid()));
    if (!TlsCertificate.isEmpty()) {
        environment.insert(QStringLiteral("INN_TEST_TLS_CERT"), TlsCertificate);
        environment.insert(QStringLiteral("INN_TEST_TLS_KEY"), TlsKey);
    }
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("bash"), QStringList{ScriptPath()} + arguments);
    // This wait also returns false when bash cannot be started, so that case reports "did not
    // finish" as well.
    if (!script.waitForFinished(120000)) {
        LastError = QStringLiteral("%1 %2: did not finish").arg(ScriptPath(), arguments.join(u' '));
        script.kill();
        script.waitForFinished();
        return false;
    }
    // Only standard output is returned; standard error is read only to explain a failure.
    output = script.readAllStandardOutput();
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        LastError = QStringLiteral("%1 %2 failed: %3")
                        .arg(ScriptPath(), arguments.join(u' '),
                             QString::fromUtf8(script.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}
