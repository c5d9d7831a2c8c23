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
