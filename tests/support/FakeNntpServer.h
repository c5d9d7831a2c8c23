#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>

#include <memory>
#include <vector>

class QTcpSocket;
class QTimer;

// A scripted NNTP server on 127.0.0.1 for protocol tests.
//
// The script is a list of steps per connection: the steps before the first
// NextConnection() play on the first accepted connection, the steps after it on
// the second, and so on. Nothing is sent unless a step says so, not even the
// greeting. Tests write the steps as text with Script() (ServerScript.h):
//
//     Script(server, {"S:200 ready", "C:GROUP varnox.rulez", "S:411 no", "C:POST",
//                     "S:340 go", "A", "S:240 ok", "C:QUIT", "S:205 bye", "X"});
//
// A mismatch (wrong line, a line not ended by CR LF, the client closing while a
// line or article is still expected, a connection beyond the script) is kept in
// Failures(); the connection that failed then stays silent.
class FakeNntpServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FakeNntpServer)

public:
    explicit FakeNntpServer(QObject *parent = nullptr);
    ~FakeNntpServer() override;

    bool Listen(quint16 port = 0); // 127.0.0.1
    quint16 Port() const;

    // Script steps, played in order on the current connection.
    // Raw bytes as given, CR LF included; "{id}" stands for the last Message-ID
    // the client sent on the connection (in a command line or an article's
    // Message-ID header), "{id:N}" for the Nth of them (from 1).
    FakeNntpServer &Send(const QByteArray &bytes);
    FakeNntpServer &Expect(const QByteArray &line); // one client line, compared without CR LF
    FakeNntpServer &ExpectMatch(const QRegularExpression &pattern); // whole line must match
    FakeNntpServer &ExpectArticle();        // bytes through "\r\n.\r\n", kept in Articles()
    FakeNntpServer &Wait(int milliseconds); // pause before the next step
    FakeNntpServer &Close();                // the server closes the connection
    FakeNntpServer &Silence();              // say nothing more, ignore input, stay open
    FakeNntpServer &NextConnection();       // later steps play on the next connection

    // Every command line received on any connection, without CR LF (article
    // bytes are not lines).
    QList<QByteArray> ReceivedLines() const { return Lines; }
    // Articles as they came over the wire (dot-stuffing kept), ending with the
    // CR LF of their last line; the terminating ".\r\n" is removed.
    QList<QByteArray> Articles() const { return ReceivedArticles; }
    QStringList Failures() const { return FailureTexts; }
    bool ScriptDone() const; // every step of every connection played, no failure
    int ConnectionCount() const { return Accepted; }

    // Runs the event loop until Finished() or the time is up (scaled by
    // TestTimeScale()); true when the whole script was played without a failure.
    bool WaitForFinished(int timeoutMilliseconds = 5000);

Q_SIGNALS:
    // Emitted once every step has been played, or at the first failure.
    void Finished();

private:
    enum class StepKind { Send, Expect, ExpectMatch, ExpectArticle, Wait, Close, Silence };
    struct Step
    {
        StepKind Kind;
        QByteArray Bytes;
        QRegularExpression Pattern;
        int Milliseconds = 0;
    };
    struct Connection;

    FakeNntpServer &Append(Step step);
    void Accept();
    void Play(Connection &connection);
    bool TakeLine(Connection &connection, QByteArray &line);
    bool TakeArticle(Connection &connection);
    void Fail(Connection &connection, const QString &text);
    void ClientClosed(Connection &connection);
    void CheckFinished();

    QTcpServer Server;
    QList<QList<Step>> Segments{QList<Step>{}};
    std::vector<std::unique_ptr<Connection>> Connections;
    QList<QByteArray> Lines;
    QList<QByteArray> ReceivedArticles;
    QStringList FailureTexts;
    int Accepted = 0;
    bool FinishedSent = false;
};
