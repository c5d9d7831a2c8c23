#include "ReplyGatherer.h"

std::optional<QByteArray> ReplyGatherer::Append(const QByteArray &bytes)
{
    if (Overflow)
        return std::nullopt;
    // The bytes gathered so far hold no LF, so only the new ones need a look.
    const qsizetype lineEnd = bytes.indexOf('\n');
    if (lineEnd < 0) {
        if (Buffer.size() + bytes.size() > LineLimit) {
            Buffer.append(bytes.left(LineLimit - Buffer.size()));
            Overflow = true;
            return std::nullopt;
        }
        Buffer.append(bytes);
        return std::nullopt;
    }
    if (Buffer.size() + lineEnd >= LineLimit) {
        Buffer.append(bytes.left(LineLimit - Buffer.size()));
        Overflow = true;
        return std::nullopt;
    }
    Buffer.append(bytes);
    QByteArray reply;
    reply.swap(Buffer);
    return reply;
}

std::optional<QByteArray> ReplyGatherer::AppendLines(const QByteArray &bytes)
{
    if (Overflow)
        return std::nullopt;
    // The bytes held so far are one unfinished line.
    qsizetype start = 0;
    qsizetype lineEnd = bytes.indexOf('\n');
    if (lineEnd >= 0 && Buffer.size() + lineEnd >= LineLimit) {
        Buffer.append(bytes.left(LineLimit - Buffer.size()));
        Overflow = true;
        return std::nullopt;
    }
    qsizetype wholeEnd = -1; // in bytes, just after the last LF
    while (lineEnd >= 0) {
        if (lineEnd - start >= LineLimit && start > 0) {
            Buffer = bytes.mid(start, LineLimit);
            Overflow = true;
            return std::nullopt;
        }
        wholeEnd = lineEnd + 1;
        start = wholeEnd;
        lineEnd = bytes.indexOf('\n', start);
    }
    const qsizetype restStart = wholeEnd < 0 ? 0 : wholeEnd;
    const qsizetype held = wholeEnd < 0 ? Buffer.size() : 0;
    if (held + bytes.size() - restStart > LineLimit) {
        if (wholeEnd < 0)
            Buffer.append(bytes);
        else
            Buffer = bytes.mid(restStart);
        Buffer.truncate(LineLimit);
        Overflow = true;
        return std::nullopt;
    }
    if (wholeEnd < 0) {
        Buffer.append(bytes);
        return std::nullopt;
    }
    QByteArray lines = Buffer;
    lines.append(bytes.left(wholeEnd));
    Buffer = bytes.mid(wholeEnd);
    return lines;
}
