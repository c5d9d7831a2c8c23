// libFuzzer target: a server's reply bytes to a PostingSession that posts
// three articles with their own Message-IDs (the second one larger than a
// send chunk), asking with STAT first when the input says so, while its owner
// may quit, abort or delete it on hearing one of its signals. A QTcpServer on
// 127.0.0.1 plays the server and keeps everything the client wrote: it writes
// the input at once, or answers each command the client finished with pieces
// of it up to a line end (an article as soon as it begins, and lines past the
// answer, when the input says so); then it shuts its sending side, so every
// dialogue ends.
//
// What must hold, checked against those bytes: the session ends once, and
// never after it was aborted or deleted; every Accepted is earned: the k-th
// reply line answers the k-th thing the client sent (the greeting answers the
// connect), so the line that answers this article's last command is a "240"
// to the whole article or a "223" naming its Message-ID to STAT, and the
// article is not carried on after it; Confirmed never outruns Accepted, never
// follows a desync, and comes for the last article before any other end;
// BytesSent adds up to no more than the article, and to all of it once a
// "240" was heard; the client sends only whole commands and prefixes of its
// articles.

#include "FuzzRequire.h"
#include "FuzzServer.h"
#include "NntpFailure.h"
#include "PostingSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <memory>

namespace {

constexpr int ArticleCount = 3;

QByteArray MessageIdOf(int index)
{
    return "<p" + QByteArray::number(index) + "@fuzz>";
}

QByteArray ArticleOf(int index)
{
    QByteArray article = "From: fuzz <f@fuzz>\r\nMessage-ID: " + MessageIdOf(index) +
                         "\r\nSubject: part " + QByteArray::number(index) + "\r\n\r\n";
    // The second article needs several send chunks.
    const int lines = index == 1 ? 200 : 2;
    for (int line = 0; line < lines; ++line)
        article += "=ybegin line " + QByteArray::number(line) + " of the body of the article\r\n";
    return article + ".\r\n";
}

const QList<QByteArray> &Articles()
{
    static const QList<QByteArray> articles = [] {
        QList<QByteArray> all;
        for (int index = 0; index < ArticleCount; ++index)
            all << ArticleOf(index);
        return all;
    }();
    return articles;
}

// The loopback server for one input.
struct Script
{
    QByteArray Input;
    bool Lockstep = false; // answer each finished command, else everything at once
    bool Hasty = false;    // answer an article as soon as it begins
    bool RunOn = false;    // a piece may carry lines past the answer
    quint32 Cuts = 0;      // how the answers are cut into writes
    qsizetype Written = 0;
    QByteArray Heard; // everything the client wrote
    qsizetype Scanned = 0;
    bool InArticle = false;
    QPointer<QTcpSocket> Peer;
    bool PeerGone = false;
};

Script Now;

// Writes pieces of the input until a line end has gone out (with RunOn,
// the piece that holds it goes out whole, and lines after the answer come
// before anything asked for them); shuts the sending side once the input is
// used up.
void Answer(QTcpSocket &peer)
{
    for (;;) {
        if (Now.Written >= Now.Input.size()) {
            EndSending(peer);
            return;
        }
        Now.Cuts = Now.Cuts * 1103515245u + 12345u;
        const qsizetype length =
            std::min<qsizetype>(1 + (Now.Cuts >> 16) % 64, Now.Input.size() - Now.Written);
        QByteArray piece = Now.Input.mid(Now.Written, length);
        const qsizetype lineEnd = piece.indexOf('\n');
        if (lineEnd >= 0 && !Now.RunOn)
            piece.truncate(lineEnd + 1);
        Now.Written += piece.size();
        peer.write(piece);
        if (lineEnd >= 0) {
            if (Now.Written >= Now.Input.size())
                EndSending(peer);
            return;
        }
    }
}

// Counts the commands the client finished: lines, or a whole article up to
// its ".".
void Listen(QTcpSocket &peer)
{
    Now.Heard += peer.readAll();
    if (!Now.Lockstep)
        return;
    for (;;) {
        const qsizetype end = Now.Heard.indexOf("\r\n", Now.Scanned);
        if (end < 0)
            return;
        const QByteArray line = Now.Heard.mid(Now.Scanned, end - Now.Scanned);
        Now.Scanned = end + 2;
        if (!Now.InArticle && line.startsWith("From: ")) {
            Now.InArticle = true;
            if (Now.Hasty)
                Answer(peer);
            continue;
        }
        if (Now.InArticle && line != ".")
            continue;
        const bool answered = Now.InArticle && Now.Hasty;
        Now.InArticle = false;
        if (!answered)
            Answer(peer);
    }
}

std::unique_ptr<QTcpServer> StartServer()
{
    return LoopbackServer([](QTcpSocket &peer) {
        Require(!Now.Peer, "a second connection");
        Now.Peer = &peer;
        QObject::connect(&peer, &QTcpSocket::readyRead, &peer, [&peer] { Listen(peer); });
        QObject::connect(&peer, &QTcpSocket::disconnected, &peer, [&peer] {
            Now.Heard += peer.readAll();
            Now.PeerGone = true;
            peer.deleteLater();
        });
        if (Now.Lockstep) {
            Answer(peer);
        } else {
            peer.write(Now.Input);
            EndSending(peer);
        }
    });
}

// One thing the client sent: a command line, or an article (whole or cut).
struct Sent
{
    QByteArray Line;  // a command, without its line end
    int Article = -1; // which article's bytes
    bool Whole = false;
};

QList<Sent> Commands(const QByteArray &heard)
{
    QList<Sent> sent;
    for (qsizetype at = 0; at < heard.size();) {
        const QByteArray rest = heard.mid(at);
        if (rest.startsWith("From: ")) {
            Sent article;
            for (int index = 0; index < ArticleCount; ++index) {
                const QByteArray &bytes = Articles().at(index);
                if (bytes.startsWith(rest.left(bytes.size())) &&
                    rest.contains(QByteArray("Message-ID: " + MessageIdOf(index) + "\r\n")))
                    article.Article = index;
            }
            if (article.Article < 0) {
                // Cut before its Message-ID: only a prefix common to all.
                Require(Articles().at(0).startsWith(rest.left(Articles().at(0).size())) &&
                            rest.size() < Articles().at(0).size(),
                        "the client sent bytes of no article");
                article.Article = ArticleCount; // unknown
                sent << article;
                break;
            }
            const qsizetype size = Articles().at(article.Article).size();
            article.Whole = rest.size() >= size;
            at += std::min(size, rest.size());
            sent << article;
            continue;
        }
        const qsizetype end = heard.indexOf("\r\n", at);
        Require(end >= 0, "the client sent an unfinished command");
        sent << Sent{heard.mid(at, end - at)};
        at = end + 2;
    }
    return sent;
}

// A reply's code is its first three characters, whatever follows them.
bool Is240(const QByteArray &line)
{
    return line.startsWith("240");
}

bool Names223(const QByteArray &line, const QByteArray &messageId)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    return words.size() >= 3 && words.at(0) == "223" && words.at(2) == messageId;
}

// The article a command belongs to, if it says: its bytes or its STAT.
int ArticleNamed(const Sent &command)
{
    if (command.Article >= 0)
        return command.Article;
    for (int index = 0; index < ArticleCount; ++index) {
        if (command.Line == "STAT " + MessageIdOf(index))
            return index;
    }
    return -1;
}

enum class Action { None, Quit, Abort, Delete };
enum class When { Sending, Accepted, DuplicateRefused, Confirmed };

void Run(QTcpServer &server, quint8 flags, quint8 cuts, const QByteArray &input)
{
    Now = Script{};
    Now.Input = input;
    Now.Lockstep = (flags & 1) != 0;
    Now.Hasty = (flags & 0x40) != 0;
    Now.RunOn = (flags & 0x80) != 0;
    Now.Cuts = cuts;
    const bool askFirst = (flags & 2) != 0;
    const auto action = Action((flags >> 2) & 3);
    const auto when = When((flags >> 4) & 3);
    const int actionAt = cuts % ArticleCount; // at the how-manyth such event

    auto *session = new PostingSession;
    QPointer<PostingSession> alive(session);
    bool deleted = false;
    bool aborted = false;
    int ends = 0;
    int posted = 0; // articles handed to the session
    QList<int> accepted;
    int confirmed = 0;
    bool desync = false;
    qint64 sentOfArticle = 0;
    bool sending = false;      // the last article has been sent (340 heard)
    bool refusedSince = false; // a duplicate refusal since
    int events[4] = {0, 0, 0, 0};

    QObject::connect(session, &QObject::destroyed, [&] { deleted = true; });
    const auto act = [&](When event) {
        if (event != when || events[int(event)]++ != actionAt)
            return;
        switch (action) {
        case Action::None:
            return;
        case Action::Quit:
            session->Quit();
            return;
        case Action::Abort:
            aborted = true;
            session->Abort();
            return;
        case Action::Delete:
            session->deleteLater();
            return;
        }
    };
    const auto post = [&] {
        if (posted == ArticleCount) {
            session->Quit();
            return;
        }
        sending = false;
        refusedSince = false;
        sentOfArticle = 0;
        session->Post(Articles().at(posted), MessageIdOf(posted), askFirst);
        ++posted;
    };
    const auto live = [&](const char *what) { Require(!deleted && ends == 0 && !aborted, what); };

    QObject::connect(session, &PostingSession::Ready, [&] {
        live("Ready after the end");
        post();
    });
    QObject::connect(session, &PostingSession::Sending, [&] {
        live("Sending after the end");
        sending = true;
        refusedSince = false;
        sentOfArticle = 0;
        act(When::Sending);
    });
    QObject::connect(session, &PostingSession::BytesSent, [&](qint64 count) {
        live("BytesSent after the end");
        Require(count > 0 && sending, "bytes reported while no article goes out");
        sentOfArticle += count;
        Require(sentOfArticle <= Articles().at(posted - 1).size(),
                "more bytes reported than the article has");
    });
    QObject::connect(session, &PostingSession::DuplicateRefused, [&](const QByteArray &) {
        live("DuplicateRefused after the end");
        Require(sending, "a duplicate refusal of an article not sent");
        refusedSince = true;
        act(When::DuplicateRefused);
    });
    QObject::connect(session, &PostingSession::Accepted, [&] {
        live("Accepted after the end");
        Require(session->State() == ConnectionState::Idle, "Accepted while not idle");
        Require(accepted.size() == confirmed, "Accepted before the last one was confirmed");
        if (sending && !refusedSince)
            Require(sentOfArticle == Articles().at(posted - 1).size(),
                    "accepted after a 240 without every byte reported");
        accepted << posted - 1;
        act(When::Accepted);
        if (alive && session->State() == ConnectionState::Idle && !aborted)
            post();
    });
    QObject::connect(session, &PostingSession::Confirmed, [&] {
        live("Confirmed after the end");
        ++confirmed;
        Require(confirmed <= accepted.size(), "Confirmed more often than Accepted");
        act(When::Confirmed);
    });
    QObject::connect(session, &PostingSession::Failed, [&](const NntpFailure &failure) {
        const QString &text = failure.Text;
        const FailureKind kind = failure.Kind;
        live("a second end, or one after deletion");
        ++ends;
        desync = kind == FailureKind::ProtocolDesync;
        Require(kind != FailureKind::None && !text.isEmpty(), "a failure without a kind or text");
        Require(session->State() == ConnectionState::Closed, "failed but not closed");
    });
    QObject::connect(session, &PostingSession::Closed, [&] {
        live("a second end, or one after deletion");
        ++ends;
        Require(session->State() == ConnectionState::Closed, "closed but not closed");
    });

    SessionSettings settings;
    settings.Server = QStringLiteral("127.0.0.1");
    settings.Port = server.serverPort();
    settings.TimeoutSeconds = 5;
    settings.WatchdogInterval = 20;
    session->Open(settings);

    // The server always ends its side, so the dialogue must end too.
    QDeadlineTimer deadline(8000);
    while (ends == 0 && !deleted && !aborted && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    if (alive && !deleted) {
        Require(ends == 1 || aborted, "the dialogue did not end");
        // Let late signals show themselves.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Everything the client wrote, up to its close.
    deadline = QDeadlineTimer(3000);
    while (alive && !deleted && (session->State() != ConnectionState::Closed) &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    delete alive.data();
    while (Now.Peer && !Now.PeerGone && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    Require(!Now.Peer || Now.PeerGone, "the client never closed");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    Require(ends <= 1, "the dialogue ended twice");
    Require(confirmed <= accepted.size(), "Confirmed more often than Accepted");
    if (ends == 1 && !aborted && !deleted) {
        if (desync)
            Require(confirmed >= accepted.size() - 1, "a desync took more than the last article");
        else
            Require(confirmed == accepted.size(), "an end without confirming the last article");
    }

    // The k-th line answers the k-th thing sent (the connect gets the greeting).
    const QList<QByteArray> lines = WholeLines(input);
    const QList<Sent> sent = Commands(Now.Heard);
    qsizetype from = 0;
    for (qsizetype k = 0; k < accepted.size(); ++k) {
        const int article = accepted.at(k);
        Require(article == k, "articles accepted out of order");
        // The last command that names this article earned it.
        qsizetype last = -1;
        for (qsizetype i = from; i < sent.size(); ++i) {
            const int named = ArticleNamed(sent.at(i));
            if (named == article)
                last = i;
            else if (named > article)
                break;
        }
        Require(last >= 0, "an article accepted that was never sent or asked about");
        const Sent &earner = sent.at(last);
        Require(last + 1 < lines.size(), "accepted without an answer to its last command");
        const QByteArray &line = lines.at(last + 1);
        if (earner.Article >= 0)
            Require(earner.Whole && Is240(line), "accepted, but no 240 answers the whole article");
        else
            Require(Names223(line, MessageIdOf(article)),
                    "accepted, but no 223 naming the article answers its STAT");
        from = last + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    MakeApplicationOnce("fuzz_posting");
    static const std::unique_ptr<QTcpServer> server = StartServer();

    // The first byte chooses the server's way (bits 0, 6 and 7), askFirst
    // (bit 1), what the owner does (bits 2-3) and on which signal (bits 4-5);
    // the second how the answers are cut and at which such signal the owner
    // acts.
    if (size < 2)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
    Run(*server, data[0], data[1], input);
    return 0;
}
