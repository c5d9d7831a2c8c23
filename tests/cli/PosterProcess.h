#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

// A private home for quillet-post and for the test that starts it: the test
// process reaches it through QStandardPaths' test mode under HOME, the child
// through the XDG variables pointing at the same folders, so settings written
// with the account store here are the ones the child reads, and neither ever
// touches the user's own.
class PosterSandbox final
{
public:
    PosterSandbox();
    bool IsValid() const { return Home.isValid(); }
    QString FilePath(const QString &name) const { return Home.filePath(name); }
    // Writes a file of size bytes whose content depends on salt.
    QString WriteFile(const QString &name, qint64 size, quint32 salt) const;
    QProcessEnvironment Environment() const;
    QString ErrorLogPath() const;
    QByteArray ErrorLogContents() const;
    QString RegistryFilePath() const;

private:
    QTemporaryDir Home;
};

// One run of the built quillet-post, with the event loop running while it
// works (the fake server it talks to lives in the test process).
class PosterProcess final
{
public:
    explicit PosterProcess(const QProcessEnvironment &environment);
    void Start(const QStringList &arguments);
    // The same with a terminal for its standard input, output and error
    // (through script(1)); everything it writes then arrives as Output().
    void StartWithTerminal(const QStringList &arguments);
    bool WaitForFinished(int timeoutMilliseconds = 60000);
    void Interrupt(); // SIGINT, as Ctrl+C sends it
    qint64 ProcessId() const { return Process.processId(); }
    int ExitCode() const;
    QByteArray Output() const { return StandardOutput; }
    QByteArray Errors() const { return StandardError; }
    // Everything for a failure message.
    QByteArray Transcript() const;

private:
    QProcess Process;
    QByteArray StandardOutput;
    QByteArray StandardError;
};

// Runs quillet-post to the end and returns it.
struct PosterRun
{
    int ExitCode = -1;
    QByteArray Output;
    QByteArray Errors;
};
PosterRun RunPoster(const QProcessEnvironment &environment, const QStringList &arguments,
                    int timeoutMilliseconds = 60000);
