/*
 * Plays a per-connection script of NNTP steps against a client over loopback, recording the lines
 * and articles it sends and every mismatch. Accept gives each new socket a Connection holding its
 * receive buffer, read offset, pause timer and the Message-IDs it has seen. Play is called from
 * readyRead, from the pause timer and from Append, and runs that connection's steps in order until
 * a step lacks input, a pause starts or the connection stops. TakeLine and TakeArticle consume
 * input by moving ReadOffset. Fail records a failure and silences the connection, and
 * CheckFinished emits Finished once: at the first failure, or when every segment has been played.
 */
#include "FakeNntpServer.h"

#include "TestTimeScale.h"

#include <cstring>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Bytes of consumed input kept before the receive buffer is compacted: input is
// consumed by moving an offset, so an article of many megabytes costs one copy.
constexpr qsizetype CompactThreshold = 1 << 20;

// Each byte is read as Latin-1, so any byte value can be shown in a failure text.
QString Quoted(const QByteArray &bytes)
{
    return QStringLiteral("\"%1\"").arg(QString::fromLatin1(bytes));
}

} // namespace

// State of one accepted socket. The lambdas connected in Accept capture a reference to it, so it
// lives behind a unique_ptr and keeps its address when Connections grows.
struct FakeNntpServer::Connection
{
    int Number = 0; // 1-based, also the index + 1 of its script segment
    QTcpSocket *Socket = nullptr;
    // Single-shot timer for a Wait step; its timeout clears Waiting and resumes Play.
    QTimer Pause;
    QByteArray Buffer;
    // Start of the unconsumed input in Buffer; bytes before it are taken, and Play drops them when
    // it compacts.
    qsizetype ReadOffset = 0;
    qsizetype ArticleScan = 0; // where the terminator search goes on
    // Next step of this connection's segment; equal to the segment size once all of it has played.
    qsizetype StepIndex = 0;
    // True while Pause runs, which stops the Play loop before the next step.
    bool Waiting = false;
    bool Stopped = false; // closed, silent, failed or gone: play nothing more
    // Set by Silence() or Fail; Play then discards input instead of checking it.
    bool Silent = false;
    bool Failed = false;
    // Set once the client has disconnected; from then on Wait steps are skipped instead of
    // started.
    bool PeerGone = false;
    QByteArrayList Ids; // every "<...>" the client sent, for "{id}" in a reply
    void NoteId(const QByteArray &id)
    {
        // A line with no "<...>" gives an empty id, which is not kept, so "{id}" still names the
        // last real one.
        if (!id.isEmpty())
            Ids.append(id);
    }
    // "{id}": the last Message-ID the client sent; "{id:N}": the Nth (from 1).
    QByteArray Filled(QByteArray bytes) const
    {
        // Each "{id:N}" with N from 1 to the number of ids seen is replaced, and a higher N is
        // left as written. With ids <a@x> and <b@x>, "{id:1}" becomes <a@x>.
        for (qsizetype n = Ids.size(); n >= 1; --n)
            bytes.replace(QByteArray("{id:" + QByteArray::number(n) + '}'), Ids.at(n - 1));
        // Before any id has been seen, "{id}" is replaced by nothing.
        return bytes.replace("{id}", Ids.isEmpty() ? QByteArray() : Ids.last());
    }
};

namespace {

// The last Message-ID in text: the last "<" up to the ">" after it.
QByteArray LastMessageId(QByteArrayView text)
{
    // From the last "<" to the first ">" after it: "IHAVE <a@x> <b@x>" gives "<b@x>", and a "<"
    // with no ">" after it gives empty.
    const qsizetype open = text.lastIndexOf('<');
    if (open < 0)
        return {};
    const qsizetype close = text.indexOf('>', open);
    return close < 0 ? QByteArray() : text.sliced(open, close - open + 1).toByteArray();
}

} // namespace

FakeNntpServer::FakeNntpServer(QObject *parent) : QObject(parent)
{
    connect(&Server, &QTcpServer::newConnection, this, &FakeNntpServer::Accept);
}

FakeNntpServer::~FakeNntpServer()
{
    // The sockets were unparented in Accept, so they are deleted here. Disconnecting them from
    // this first keeps the abort from reaching ClientClosed during destruction.
    for (const auto &connection : Connections) {
        connection->Socket->disconnect(this);
        connection->Socket->abort();
        delete connection->Socket;
    }
}

bool FakeNntpServer::Listen(quint16 port)
{
    // Port 0 lets the system choose a free port, which Port() then reports.
    return Server.listen(QHostAddress::LocalHost, port);
}

quint16 FakeNntpServer::Port() const
{
    return Server.serverPort();
}

FakeNntpServer &FakeNntpServer::Send(const QByteArray &bytes)
{
    return Append({StepKind::Send, bytes, {}, 0});
}

FakeNntpServer &FakeNntpServer::Expect(const QByteArray &line)
{
    return Append({StepKind::Expect, line, {}, 0});
}

FakeNntpServer &FakeNntpServer::ExpectMatch(const QRegularExpression &pattern)
{
    return Append({StepKind::ExpectMatch, {}, pattern, 0});
}

FakeNntpServer &FakeNntpServer::ExpectArticle()
{
    return Append({StepKind::ExpectArticle, {}, {}, 0});
}

FakeNntpServer &FakeNntpServer::Wait(int milliseconds)
{
    return Append({StepKind::Wait, {}, {}, milliseconds});
}

FakeNntpServer &FakeNntpServer::Close()
{
    return Append({StepKind::Close, {}, {}, 0});
}

FakeNntpServer &FakeNntpServer::Silence()
{
    return Append({StepKind::Silence, {}, {}, 0});
}

FakeNntpServer &FakeNntpServer::NextConnection()
{
    // Steps appended from now on go to the connection whose Number equals the new segment count.
    Segments.append(QList<Step>{});
    return *this;
}

FakeNntpServer &FakeNntpServer::Append(Step step)
{
    // Segments starts with one empty list, so last() always exists.
    Segments.last().append(std::move(step));
    // A script may grow while its connection is already open.
    const auto segment = Segments.size();
    // If the connection for the last segment is already open, the new step plays at once;
    // otherwise it waits for Accept. With two segments and two connections, Connections[1] is
    // played.
    if (static_cast<qsizetype>(Connections.size()) >= segment) {
        Play(*Connections[static_cast<size_t>(segment - 1)]);
    }
    return *this;
}

bool FakeNntpServer::ScriptDone() const
{
    // Every segment needs its own connection before the script can count as done.
    if (!FailureTexts.isEmpty() || static_cast<qsizetype>(Connections.size()) < Segments.size()) {
        return false;
    }
    for (qsizetype i = 0; i < Segments.size(); ++i) {
        // A segment counts as played once its connection's StepIndex has passed its last step.
        if (Connections[static_cast<size_t>(i)]->StepIndex < Segments[i].size()) {
            return false;
        }
    }
    return true;
}

bool FakeNntpServer::WaitForFinished(int timeoutMilliseconds)
{
    // No loop is run once Finished has been emitted. Either way the result comes from ScriptDone,
    // so a timeout or a failure returns false.
    if (!FinishedSent) {
        QEventLoop loop;
        connect(this, &FakeNntpServer::Finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(ScaledMilliseconds(timeoutMilliseconds), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return ScriptDone();
}

void FakeNntpServer::Accept()
{
    // Drains every pending socket, because a single newConnection can stand for several.
    while (QTcpSocket *socket = Server.nextPendingConnection()) {
        // The socket is no longer a child of the QTcpServer; the destructor here deletes it.
        socket->setParent(nullptr);
        auto connection = std::make_unique<Connection>();
        Connection &c = *connection;
        // Connections are numbered from 1 in the order they are accepted, matching segment index +
        // 1.
        c.Number = ++Accepted;
        c.Socket = socket;
        c.Pause.setSingleShot(true);
        Connections.push_back(std::move(connection));
        connect(&c.Pause, &QTimer::timeout, this, [this, &c] {
            c.Waiting = false;
            Play(c);
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, &c] {
            c.Buffer.append(c.Socket->readAll());
            Play(c);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, &c] { ClientClosed(c); });
        // A connection with no segment is failed and closed. It stays in Connections, so its
        // signal handlers still find live state.
        if (c.Number > Segments.size()) {
            Fail(c, QStringLiteral("connection %1 was not expected by the script").arg(c.Number));
            socket->disconnectFromHost();
            continue;
        }
        // Plays at once, so leading Send steps such as a greeting go out before any client input.
        Play(c);
    }
}

void FakeNntpServer::Play(Connection &c)
{
    if (c.Number > Segments.size()) {
        c.Buffer.clear(); // a connection the script has no steps for
        return;
    }
    // A silent connection drops whatever arrived, so nothing is checked and the buffer can be
    // compacted below.
    if (c.Silent) {
        c.ReadOffset = c.Buffer.size(); // input after Silence() is ignored
    }
    const QList<Step> &steps = Segments[c.Number - 1];
    // A step that returns early for lack of input leaves StepIndex unchanged, so the same step is
    // retried when more bytes arrive.
    while (!c.Stopped && !c.Waiting && c.StepIndex < steps.size()) {
        const Step &step = steps[c.StepIndex];
        switch (step.Kind) {
        case StepKind::Send:
            // Placeholders are filled from the ids seen so far on this connection.
            c.Socket->write(c.Filled(step.Bytes));
            break;
        case StepKind::Expect:
        case StepKind::ExpectMatch: {
            QByteArray line;
            // Either no complete line has arrived yet, or TakeLine has failed a bare-LF line and
            // stopped the connection.
            if (!TakeLine(c, line)) {
                return;
            }
            // Expect compares the bytes exactly. ExpectMatch tests the line, read as Latin-1,
            // against the pattern.
            const bool matches = step.Kind == StepKind::Expect
                                     ? line == step.Bytes
                                     : step.Pattern.match(QString::fromLatin1(line)).hasMatch();
            if (!matches) {
                const QString wanted = step.Kind == StepKind::Expect
                                           ? Quoted(step.Bytes)
                                           : QStringLiteral("/%1/").arg(step.Pattern.pattern());
                // Step numbers in the text count from 1, so StepIndex 0 is reported as step 1.
                Fail(c, QStringLiteral("connection %1 step %2: expected %3, received %4")
                            .arg(c.Number)
                            .arg(c.StepIndex + 1)
                            .arg(wanted, Quoted(line)));
                return;
            }
            break;
        }
        case StepKind::ExpectArticle:
            if (!TakeArticle(c)) {
                return;
            }
            break;
        case StepKind::Wait:
            // Once the client has gone a Wait is skipped, so the remaining steps are judged
            // straight away.
            if (!c.PeerGone) {
                c.Waiting = true;
                // The loop exits on Waiting after ++StepIndex, so the timeout resumes at the step
                // after the Wait.
                c.Pause.start(step.Milliseconds);
            }
            break;
        case StepKind::Close:
            c.Stopped = true;
            // Stopped ends the loop. When the disconnect comes back, ClientClosed sees Stopped and
            // reports nothing.
            c.Socket->disconnectFromHost();
            break;
        case StepKind::Silence:
            c.Stopped = true;
            c.Silent = true;
            // Input already buffered is discarded along with later input.
            c.ReadOffset = c.Buffer.size();
            break;
        }
        ++c.StepIndex;
    }
    // Once the segment is finished, any further complete line fails. A partial line is left for
    // ClientClosed to report.
    if (!c.Stopped && !c.Waiting && c.StepIndex >= steps.size()) {
        QByteArray line;
        if (TakeLine(c, line)) {
            Fail(c, QStringLiteral("connection %1: line %2 after the end of the script")
                        .arg(c.Number)
                        .arg(Quoted(line)));
            return;
        }
    }
    // Consumed bytes are removed only when all input is consumed or at least 1 MiB has piled up,
    // so a large article is not shifted on every read. ArticleScan moves back by the same amount:
    // ReadOffset 1048576 with ArticleScan 1048600 become 0 and 24.
    if (c.ReadOffset >= CompactThreshold || c.ReadOffset == c.Buffer.size()) {
        c.Buffer.remove(0, c.ReadOffset);
        c.ArticleScan = qMax<qsizetype>(0, c.ArticleScan - c.ReadOffset);
        c.ReadOffset = 0;
    }
    // Runs after every pass, so a failure or a just-finished script emits Finished.
    CheckFinished();
}

bool FakeNntpServer::TakeLine(Connection &c, QByteArray &line)
{
    // Bytes without a LF stay in the buffer until the next read.
    const qsizetype end = c.Buffer.indexOf('\n', c.ReadOffset);
    if (end < 0) {
        return false;
    }
    // The bound check keeps a lone LF at ReadOffset from reading the byte before it; that LF is an
    // empty line with no CR.
    const bool crlf = end > c.ReadOffset && c.Buffer[end - 1] == '\r';
    line = c.Buffer.mid(c.ReadOffset, end - c.ReadOffset - (crlf ? 1 : 0));
    c.ReadOffset = end + 1;
    // ArticleScan follows the offset, so an article search after this line starts at its first
    // byte.
    c.ArticleScan = c.ReadOffset;
    // The line is recorded and its Message-ID noted even if it then fails for a bare LF.
    Lines.append(line);
    c.NoteId(LastMessageId(line));
    if (!crlf) {
        Fail(c, QStringLiteral("connection %1: line %2 not ended by CR LF")
                    .arg(c.Number)
                    .arg(Quoted(line)));
        return false;
    }
    return true;
}

bool FakeNntpServer::TakeArticle(Connection &c)
{
    static constexpr char Terminator[] = "\r\n.\r\n";
    constexpr qsizetype TerminatorSize = sizeof(Terminator) - 1;
    const char *data = c.Buffer.constData();
    const qsizetype available = c.Buffer.size() - c.ReadOffset;
    // An empty article is the terminator line alone.
    if (available >= 3 && std::memcmp(data + c.ReadOffset, ".\r\n", 3) == 0) {
        // The terminator search below needs a CR LF before the dot, which an article of no lines
        // lacks, so this case is handled apart and stored as an empty article.
        ReceivedArticles.append(QByteArray());
        c.ReadOffset += 3;
        c.ArticleScan = c.ReadOffset;
        return true;
    }
    // Resumes where the last search stopped instead of rescanning the whole article on every read.
    const qsizetype from = qMax(c.ReadOffset, c.ArticleScan);
    const void *found = memmem(data + from, static_cast<size_t>(c.Buffer.size() - from), Terminator,
                               TerminatorSize);
    if (found == nullptr) {
        // The terminator may straddle this read and the next one.
        c.ArticleScan = qMax(c.ReadOffset, c.Buffer.size() - (TerminatorSize - 1));
        return false;
    }
    const qsizetype at = static_cast<const char *>(found) - data;
    // at + 2 keeps the CR LF that ends the last line and drops ".\r\n".
    ReceivedArticles.append(c.Buffer.mid(c.ReadOffset, at + 2 - c.ReadOffset));
    const QByteArray &article = ReceivedArticles.last();
    // The header is matched after a CR LF and with this exact spelling. Its id is the last "<...>"
    // up to the end of that header line.
    if (const qsizetype header = article.indexOf("\r\nMessage-ID: "); header >= 0) {
        qsizetype end = article.indexOf('\n', header + 2);
        end = end < 0 ? article.size() : end;
        c.NoteId(LastMessageId(QByteArrayView(article).sliced(header, end - header)));
    }
    // Input resumes after the terminator's final LF.
    c.ReadOffset = at + TerminatorSize;
    c.ArticleScan = c.ReadOffset;
    return true;
}

void FakeNntpServer::Fail(Connection &c, const QString &text)
{
    // Every failure text is kept, but Finished is emitted only for the first. Silent makes Play
    // discard later input.
    FailureTexts.append(text);
    c.Failed = true;
    c.Stopped = true;
    c.Silent = true;
    CheckFinished();
}

void FakeNntpServer::ClientClosed(Connection &c)
{
    // PeerGone makes a repeated call do nothing.
    if (c.PeerGone) {
        return;
    }
    // Play what the client sent before it left; pauses no longer matter then.
    c.PeerGone = true;
    c.Pause.stop();
    c.Waiting = false;
    // Bytes still pending on the socket are played first, so steps they satisfy are not reported
    // as missing.
    c.Buffer.append(c.Socket->readAll());
    Play(c);
    // A connection already stopped by Close, Silence or a failure, including one raised by the
    // Play above, needs no more checks.
    if (c.Stopped) {
        return;
    }
    c.Stopped = true;
    const QList<Step> &steps = Segments[c.Number - 1];
    // Send never waits, a Wait is skipped once the peer is gone, and Close or Silence stop the
    // connection. So a step still pending here is an Expect, an ExpectMatch or an ExpectArticle.
    if (c.StepIndex < steps.size()) {
        const Step &step = steps[c.StepIndex];
        const QString wanted = step.Kind == StepKind::ExpectArticle ? QStringLiteral("an article")
                               : step.Kind == StepKind::Expect
                                   ? Quoted(step.Bytes)
                                   : QStringLiteral("/%1/").arg(step.Pattern.pattern());
        Fail(c, QStringLiteral("connection %1 step %2: closed by the client while expecting %3")
                    .arg(c.Number)
                    .arg(c.StepIndex + 1)
                    .arg(wanted));
    } else if (c.ReadOffset < c.Buffer.size()) {
        // Every step played but a partial line remains; up to 200 of its bytes are quoted.
        Fail(c, QStringLiteral("connection %1: closed by the client after the unfinished line %2")
                    .arg(c.Number)
                    .arg(Quoted(c.Buffer.mid(c.ReadOffset, 200))));
    }
    CheckFinished();
}

void FakeNntpServer::CheckFinished()
{
    // Finished is emitted at most once, however many failures follow.
    if (FinishedSent) {
        return;
    }
    if (!FailureTexts.isEmpty() || ScriptDone()) {
        FinishedSent = true;
        Q_EMIT Finished();
    }
}
