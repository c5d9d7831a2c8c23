#include "ReplyGatherer.h"

std::optional<QByteArray> ReplyGatherer::Append(const QByteArray &bytes)
{
    Buffer.append(bytes);
    if (!Buffer.contains('\n'))
        return std::nullopt;
    QByteArray reply;
    reply.swap(Buffer);
    return reply;
}
