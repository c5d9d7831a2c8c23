#include "ListReplyJob.h"

#include <utility>

namespace {

const QByteArray Terminator = QByteArrayLiteral("\r\n.\r\n");

// The lines counted in text: a line that is not yet complete counts, and
// cutting out the terminator "\r\n.\r\n" at terminatorAt (when found) takes
// its two line breaks and joins what stood on either side into one line.
qint64 CountedLines(QByteArrayView text, qint64 lineBreaks, qint64 terminatorAt)
{
    const bool endsWithBreak = text.endsWith('\r') || text.endsWith('\n');
    qint64 lines = lineBreaks + (endsWithBreak ? 0 : 1);
    if (terminatorAt >= 0) {
        const QByteArrayView before = text.first(terminatorAt);
        const bool nothingAfter = terminatorAt + Terminator.size() == text.size();
        const bool beforeOpen =
            !before.isEmpty() && !before.endsWith('\r') && !before.endsWith('\n');
        lines -= (nothingAfter && beforeOpen) ? 1 : 2;
    }
    if (text.startsWith("215 "))
        --lines;
    return std::max<qint64>(0, lines);
}

qint64 LineBreaksIn(QByteArrayView text, bool &lastByteWasCr)
{
    qint64 breaks = 0;
    for (const char byte : text) {
        if (byte == '\r' || (byte == '\n' && !lastByteWasCr))
            ++breaks;
        lastByteWasCr = byte == '\r';
    }
    return breaks;
}

} // namespace

ListReplyJob::ListReplyJob(QByteArray command, QByteArray code)
    : Command(std::move(command)), Code(std::move(code))
{}

void ListReplyJob::SetCallbacks(Refusal refusal, Received received)
{
    OnRefusal = std::move(refusal);
    OnReceived = std::move(received);
}

void ListReplyJob::Start(NntpConnection &connection)
{
    Text.clear();
    Complete = false;
    LineBreaks = 0;
    LastByteWasCr = false;
    connection.Send(Command);
}

NntpJob::Progress ListReplyJob::Handle(NntpConnection &connection, const QByteArray &reply)
{
    if (!Receiving() && reply.left(3) != Code) {
        connection.Fail(OnRefusal ? OnRefusal(reply) : QString(), FailureKind::CommandRefused,
                        reply);
        return Progress::More;
    }
    Append(reply);
    return Complete ? Progress::Done : Progress::More;
}

void ListReplyJob::Append(const QByteArray &bytes)
{
    // Only the new bytes and the four before them can complete a terminator.
    const qint64 searchFrom = std::max<qint64>(0, Text.size() - (Terminator.size() - 1));
    Text.append(bytes);
    LineBreaks += LineBreaksIn(bytes, LastByteWasCr);
    const qint64 terminatorAt = Text.indexOf(Terminator, searchFrom);
    Complete = terminatorAt >= 0;
    if (OnReceived)
        OnReceived(CountedLines(Text, LineBreaks, terminatorAt));
}

QByteArray ListReplyJob::TakeReply()
{
    QByteArray reply;
    if (Complete)
        reply.swap(Text);
    Text.clear();
    return reply;
}
