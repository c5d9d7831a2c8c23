#include "FileChecksum.h"

#include "CCRC32.h"

void FileChecksum::AddPart(qint64 partNumber, quint32 crc, qint64 length)
{
    if (partNumber < 1 || partNumber > PartCount)
        return;
    Parts[partNumber] = {crc, length};
}

std::optional<quint32> FileChecksum::Whole() const
{
    if (PartCount < 1 || qint64(Parts.size()) != PartCount)
        return std::nullopt;
    // The map holds exactly the parts 1 to PartCount, in order.
    auto part = Parts.cbegin();
    quint32 crc = part->second.Crc;
    for (++part; part != Parts.cend(); ++part)
        crc = CCRC32::Combine(crc, part->second.Crc, part->second.Length);
    return crc;
}
