// libFuzzer target: a server's reply bytes, first cut into reads of many
// sizes for ReplyGatherer, then sent whole by a loopback server to an NntpConnection
// running a StatJob. The gatherer must lose and invent no byte and overflow
// exactly when a line outgrows its limit; the connection must end once, and
// every answer its job heard must be the reply line at that answer's place
// in the conversation (greeting, probe reply, then one line per STAT).
//
// The connection owns its socket and cannot be handed bytes without one, so a
// QTcpServer on 127.0.0.1 plays the server: it writes the input, then shuts
// its sending side (no reset, so nothing in flight is thrown away).

#include "FuzzRequire.h"
#include "FuzzServer.h"
#include "NntpConnection.h"
#include "ReplyGatherer.h"
#include "StatJob.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <memory>

namespace {

// What a gatherer must hold after the bytes fed so far, worked out from the
// whole stream: lines shorter than limit pass, a longer one (or an unfinished
// one past the limit) overflows, and the overflow keeps its first limit bytes.
struct Expected
{
    bool Overflow = false;
    QByteArray Kept;
};

Expected Reference(const QByteArray &fed, qsizetype limit, bool firstLineOnly)
{
    Expected expected;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = fed.indexOf('\n', start);
        if (end < 0) {
            if (fed.size() - start > limit) {
                expected.Overflow = true;
                expected.Kept = fed.mid(start, limit);
            }
            return expected;
        }
        if (end - start >= limit) {
            expected.Overflow = true;
            expected.Kept = fed.mid(start, limit);
            return expected;
        }
        if (firstLineOnly)
            return expected;
        start = end + 1;
    }
}

// stream: the server's bytes; cuts: how they are cut into reads.
void CheckGatherer(const QByteArray &stream, quint8 cuts, qsizetype limit, bool lines)
{
    ReplyGatherer gatherer(limit);
    QByteArray fed; // since the last whole reply (Append) or in all (AppendLines)
    QByteArray out; // everything returned
    quint32 state = cuts;
    qsizetype at = 0;
    bool wasOverflowed = false;
    while (at < stream.size()) {
        state = state * 1103515245u + 12345u;
        const qsizetype length = std::min<qsizetype>(1 + (state >> 16) % 48, stream.size() - at);
        const QByteArray chunk = stream.mid(at, length);
        at += length;
        fed += chunk;
        const std::optional<QByteArray> got =
            lines ? gatherer.AppendLines(chunk) : gatherer.Append(chunk);
        if (wasOverflowed) {
            Require(!got && gatherer.Overflowed(), "an overflowed gatherer took more bytes");
            continue;
        }
        const Expected expected = Reference(fed.mid(lines ? out.size() : 0), limit, !lines);
        Require(gatherer.Overflowed() == expected.Overflow, "overflow where a line fits, or none");
        if (expected.Overflow) {
            Require(!got, "lines returned with an overflow");
            Require(gatherer.Pending() == expected.Kept, "overflow kept other bytes");
            wasOverflowed = true;
            continue;
        }
        if (lines) {
            if (got) {
                Require(!got->isEmpty() && got->endsWith('\n'), "lines without their end");
                out += *got;
            }
            Require(out + gatherer.Pending() == fed, "lines lost or invented bytes");
            Require(!gatherer.Pending().contains('\n'), "a whole line held back");
        } else {
            if (got) {
                Require(*got == fed && got->contains('\n'), "reply is not what was gathered");
                fed.clear();
            } else {
                Require(gatherer.Pending() == fed && !fed.contains('\n'), "reply held back");
            }
        }
    }
}

// The loopback server: each connection gets the current input, then an end.
QByteArray ServerBytes;

std::unique_ptr<QTcpServer> StartServer()
{
    return LoopbackServer([](QTcpSocket &peer) {
        QObject::connect(&peer, &QTcpSocket::readyRead, &peer, [&peer] { peer.readAll(); });
        QObject::connect(&peer, &QTcpSocket::disconnected, &peer, &QObject::deleteLater);
        peer.write(ServerBytes);
        EndSending(peer);
    });
}

bool CodeIs(const QByteArray &line, const char *code)
{
    return line.startsWith(code) && (line.size() == 3 || !QChar::isDigit(uchar(line.at(3))));
}

void CheckConnection(QTcpServer &server, const QByteArray &input)
{
    ServerBytes = input;
    const QList<QByteArray> ids{"<a@x>", "<b@x>", "<c@x>"};
    struct Heard
    {
        qsizetype Index;
        bool Held;
    };
    QList<Heard> heard;
    int ready = 0;
    int jobsDone = 0;
    int ends = 0;
    bool closedCleanly = false;
    FailureKind failure = FailureKind::None;

    NntpConnection connection("fuzz");
    StatJob job(ids, [&heard](qsizetype index, bool held) {
        heard << Heard{index, held};
        return true;
    });
    QObject::connect(&connection, &NntpConnection::Ready, [&] {
        ++ready;
        connection.Run(job);
    });
    QObject::connect(&connection, &NntpConnection::JobDone, [&] {
        ++jobsDone;
        connection.Quit();
    });
    QObject::connect(&connection, &NntpConnection::Failed, [&](const NntpFailure &why) {
        ++ends;
        failure = why.Kind;
        Require(why.Kind != FailureKind::None && !why.Text.isEmpty(), "a failure without a kind");
    });
    QObject::connect(&connection, &NntpConnection::Closed, [&] {
        ++ends;
        closedCleanly = true;
    });
    NntpSettings settings;
    settings.Server = QStringLiteral("127.0.0.1");
    settings.Port = server.serverPort();
    settings.TimeoutSeconds = 30;
    connection.Open(settings);
    // The server always ends its side, so the conversation must end too.
    const QDeadlineTimer deadline(10000);
    while (ends == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    Require(ends == 1, "the conversation ended more or less than once");
    Require(ready <= 1 && jobsDone <= 1, "Ready or JobDone twice");

    // Answers are the lines after the greeting and the probe reply, in order.
    const QList<QByteArray> lines = WholeLines(input);
    for (qsizetype i = 0; i < heard.size(); ++i) {
        Require(heard.at(i).Index == i, "answers out of order");
        Require(ready == 1 && 2 + i < lines.size(), "an answer without its line");
        const QByteArray &line = lines.at(2 + i);
        if (heard.at(i).Held) {
            const QList<QByteArray> words = line.simplified().split(' ');
            Require(CodeIs(line, "223") && words.size() >= 3 && words.at(2) == ids.at(i),
                    "held, but the line is no 223 for this article");
        } else {
            Require(CodeIs(line, "430"), "not held, but the line is no 430");
        }
    }
    Require(jobsDone == (heard.size() == ids.size() ? 1 : 0), "JobDone without every answer");
    if (closedCleanly) {
        // After the last answer only the 205 to QUIT, or the server's close.
        Require(jobsDone == 1, "closed cleanly without the job done");
        const qsizetype quitAnswer = 2 + ids.size();
        Require(lines.size() <= quitAnswer || lines.at(quitAnswer).startsWith("205"),
                "a line after the last answer was taken for the QUIT reply");
    } else if (jobsDone == 1) {
        // QUIT was sent: only a line it cannot have (or cannot be) fails it.
        Require(failure == FailureKind::ProtocolDesync || failure == FailureKind::BadReply,
                "after the job, a failure that is not about a reply");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    MakeApplicationOnce("fuzz_replies");
    static const std::unique_ptr<QTcpServer> server = StartServer();

    if (size == 0)
        return 0;
    // The first byte chooses how the reads are cut and a small line limit
    // (to reach the overflow paths; the real one is checked too).
    const quint8 cuts = data[0];
    const QByteArray stream(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    for (const qsizetype limit : {qsizetype(1 + cuts % 40), ReplyLineLimit}) {
        CheckGatherer(stream, cuts, limit, true);
        CheckGatherer(stream, cuts, limit, false);
    }
    CheckConnection(*server, stream);
    return 0;
}
