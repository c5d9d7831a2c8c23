#pragma once

#include <QtGlobal>

#include <map>
#include <optional>

// The whole file's CRC-32, put together from the CRC-32s of its parts as
// they are prepared (in any order, on any thread's say-so), so the file is
// read once: the last part's trailer names it, and nothing reads the file
// again for it. A part's checksum is kept until the file is forgotten, so a
// resumed batch still knows the parts the server accepted before.
class FileChecksum final
{
public:
    explicit FileChecksum(qint64 partCount = 0) : PartCount(partCount) {}

    // The part's own checksum and length; the same part again replaces it.
    void AddPart(qint64 partNumber, quint32 crc, qint64 length);
    bool Knows(qint64 partNumber) const { return Parts.count(partNumber) != 0; }
    // The whole file's checksum once every part's is known.
    std::optional<quint32> Whole() const;
    qint64 PartTotal() const { return PartCount; }

private:
    struct Part
    {
        quint32 Crc = 0;
        qint64 Length = 0;
    };

    qint64 PartCount = 0;
    std::map<qint64, Part> Parts;
};
