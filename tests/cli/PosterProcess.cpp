/*
 * Helpers for running the command-line poster as a child process in tests. PosterSandbox points
 * HOME at its own temporary folder and turns on the Qt standard-paths test mode. It then supplies
 * a matching environment to PosterProcess. PosterProcess starts the binary from the build folder
 * named in the environment, collects its stdout and stderr as they arrive, and waits for it with a
 * timeout. RunPoster does start, wait and collection in one call for tests that need only the
 * outcome.
 */
#include "PosterProcess.h"

#include <csignal>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include "UserFolders.h"
#include "TestData.h"
#include "RegistryFileStore.h"

PosterSandbox::PosterSandbox()
{
    // HOME is set in this process too, so the paths that UserFolders and RegistryFileStore resolve
    // here match the child's.
    qputenv("HOME", QFile::encodeName(Home.path()));
    // Test mode moves the standard writable locations away from the real ones. Environment passes
    // those locations to the child through the XDG variables.
    QStandardPaths::setTestModeEnabled(true);
}

QString PosterSandbox::WriteFile(const QString &name, qint64 size, quint32 salt) const
{
    QString path = Home.filePath(name);
    // A name may include subfolders, which are created first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // If the file cannot be opened, the path is still returned, with nothing written.
    if (file.open(QIODevice::WriteOnly))
        file.write(RandomBytes(size, salt));
    return path;
}

QProcessEnvironment PosterSandbox::Environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), Home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // The password variable is removed, so the child never sees a value inherited from the shell
    // that runs the tests.
    environment.remove(QStringLiteral("QUILLET_PASSWORD"));
    // Retries follow each other quickly in tests.
    environment.insert(QStringLiteral("QUILLET_RETRY_PAUSE_MS"), QStringLiteral("50"));
    return environment;
}

QString PosterSandbox::ErrorLogPath() const
{
    return UserFolders().DataFolder() + QStringLiteral("errors.log");
}

QByteArray PosterSandbox::ErrorLogContents() const
{
    QFile file(ErrorLogPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString PosterSandbox::RegistryFilePath() const
{
    return RegistryFileStore::DefaultFilePath();
}

PosterProcess::PosterProcess(const QProcessEnvironment &environment)
{
    Process.setProcessEnvironment(environment);
    // Output accumulates as it arrives, and WaitForFinished reads whatever is left after exit.
    QObject::connect(&Process, &QProcess::readyReadStandardOutput,
                     [this] { StandardOutput += Process.readAllStandardOutput(); });
    QObject::connect(&Process, &QProcess::readyReadStandardError,
                     [this] { StandardError += Process.readAllStandardError(); });
}

void PosterProcess::Start(const QStringList &arguments)
{
    Process.start(qEnvironmentVariable("QUILLET_BINARY_DIR") + QStringLiteral("/cli/quillet-post"),
                  arguments);
}

void PosterProcess::StartWithTerminal(const QStringList &arguments)
{
    // Each word in single quotes for the shell that script(1) starts.
    const auto quoted = [](const QString &word) {
        QString text = word;
        text.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
        text.prepend(u'\'');
        text.append(u'\'');
        return text;
    };
    QString command =
        quoted(qEnvironmentVariable("QUILLET_BINARY_DIR") + QStringLiteral("/cli/quillet-post"));
    for (const QString &argument : arguments)
        command += u' ' + quoted(argument);
    // script -q -e -c runs the command under a pseudo-terminal, quietly, returning the child's
    // exit status, with the typescript thrown away into /dev/null.
    Process.start(QStringLiteral("script"),
                  {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
}

bool PosterProcess::WaitForFinished(int timeoutMilliseconds)
{
    if (Process.state() != QProcess::NotRunning) {
        // The loop ends on whichever comes first, the process finishing or the timeout.
        QEventLoop loop;
        QObject::connect(&Process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMilliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // If the process is still running after the timeout, it is killed and reaped, and the run
    // counts as failed.
    if (Process.state() != QProcess::NotRunning) {
        Process.kill();
        Process.waitForFinished();
        return false;
    }
    StandardOutput += Process.readAllStandardOutput();
    StandardError += Process.readAllStandardError();
    // A crash counts as failure even though the process has finished.
    return Process.exitStatus() == QProcess::NormalExit;
}

void PosterProcess::Interrupt()
{
    ::kill(pid_t(Process.processId()), SIGINT);
}

int PosterProcess::ExitCode() const
{
    // -1 marks a crash, because the exit code is only meaningful after a normal exit.
    return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
}

QByteArray PosterProcess::Transcript() const
{
    // One text block for failure messages: the exit code, then each stream under its own marker.
    return "exit " + QByteArray::number(ExitCode()) + "\n--- stdout\n" + StandardOutput +
           "--- stderr\n" + StandardError;
}

PosterRun RunPoster(const QProcessEnvironment &environment, const QStringList &arguments,
                    int timeoutMilliseconds)
{
    PosterProcess process(environment);
    process.Start(arguments);
    PosterRun run;
    // After a timeout or a crash, ExitCode stays as PosterRun initialises it, while any output
    // gathered is still returned.
    if (process.WaitForFinished(timeoutMilliseconds))
        run.ExitCode = process.ExitCode();
    run.Output = process.Output();
    run.Errors = process.Errors();
    return run;
}
