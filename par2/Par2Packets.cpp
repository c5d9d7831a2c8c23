/*
 * Serialises PAR2 packets: small appenders write little-endian integers and raw digests into
 * bodies, and MakePacket hashes set ID, type and body, then puts the header in front. FileId and
 * SetId are MD5s over serialised fields; the Main body's hash becomes the set ID every packet
 * header carries, so MainBody comes before any other packet. RecoveryPacketHead returns only the
 * header and exponent, leaving the caller to write the slice data after it. PlanVolumeFiles splits
 * the recovery exponents into files and names them.
 */
#include "Par2Packets.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace Par2 {

namespace {

void AppendUint64(QByteArray &out, uint64_t value)
{
    char bytes[8];
    // Writes little-endian bytes whatever the host's byte order.
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

void AppendUint32(QByteArray &out, uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void AppendDigest(QByteArray &out, const Md5Digest &digest)
{
    out.append(reinterpret_cast<const char *>(digest.data()), 16);
}

void PadToFour(QByteArray &out)
{
    // Appends NULs until the size is a multiple of 4: a FileDescription body is 56 bytes plus the
    // name, so a 5-byte name gives 61 bytes and 3 NULs, 64 in all.
    while (out.size() % 4 != 0)
        out.append('\0');
}

QByteArray HeaderFor(const Md5Digest &setId, PacketType type, uint64_t bodyBytes,
                     const Md5Digest &packetMd5)
{
    // The explicit length keeps the embedded NUL; without it the array would stop at "PAR2".
    QByteArray header("PAR2\0PKT", 8);
    // The header is 8 + 8 + 16 + 16 + 16 = 64 bytes, so the length field counts those plus the
    // body.
    AppendUint64(header, PacketHeaderBytes + bodyBytes);
    // The packet hash comes before the set ID; MakePacket computes it over exactly the bytes that
    // follow this field.
    AppendDigest(header, packetMd5);
    AppendDigest(header, setId);
    header += TypeBytes(type);
    return header;
}

} // namespace

Md5Digest FileId(const Md5Digest &first16KiBMd5, uint64_t size, const QByteArray &name)
{
    QByteArray data;
    // The ID hashes 16 + 8 bytes plus the name with no padding, unlike the FileDescription body.
    AppendDigest(data, first16KiBMd5);
    AppendUint64(data, size);
    data += name;
    return Md5Of(data.constData(), static_cast<size_t>(data.size()));
}

bool FileIdLess(const Md5Digest &a, const Md5Digest &b)
{
    // Byte 15 is compared first, treating the digest as a little-endian 128-bit number: IDs that
    // first differ at byte 15 are ordered by that byte alone.
    for (int i = 15; i >= 0; --i)
        if (a[i] != b[i])
            return a[i] < b[i];
    return false;
}

QByteArray MainBody(uint64_t sliceBytes, const std::vector<Md5Digest> &sortedFileIds)
{
    QByteArray body;
    AppendUint64(body, sliceBytes);
    AppendUint32(body, static_cast<uint32_t>(sortedFileIds.size()));
    for (const Md5Digest &id : sortedFileIds)
        AppendDigest(body, id);
    return body;
}

QByteArray FileDescriptionBody(const Md5Digest &fileId, const Md5Digest &fileMd5,
                               const Md5Digest &first16KiBMd5, uint64_t size,
                               const QByteArray &name)
{
    QByteArray body;
    AppendDigest(body, fileId);
    AppendDigest(body, fileMd5);
    AppendDigest(body, first16KiBMd5);
    AppendUint64(body, size);
    body += name;
    PadToFour(body);
    return body;
}

QByteArray SliceChecksumsBody(const Md5Digest &fileId, const std::vector<SliceChecksum> &checksums)
{
    QByteArray body;
    // Each slice adds 20 bytes: a 16-byte MD5 and a 4-byte CRC.
    body.reserve(16 + 20 * static_cast<qsizetype>(checksums.size()));
    AppendDigest(body, fileId);
    for (const SliceChecksum &checksum : checksums) {
        AppendDigest(body, checksum.Md5);
        AppendUint32(body, checksum.Crc32);
    }
    return body;
}

QByteArray CreatorBody(const QByteArray &creator)
{
    QByteArray body = creator;
    PadToFour(body);
    return body;
}

Md5Digest SetId(const QByteArray &mainBody)
{
    return Md5Of(mainBody.constData(), static_cast<size_t>(mainBody.size()));
}

QByteArray TypeBytes(PacketType type)
{
    switch (type) {
    case PacketType::Main:
        // Each type is exactly 16 bytes; the explicit length keeps the embedded NULs that pad the
        // shorter names.
        return QByteArray("PAR 2.0\0Main\0\0\0\0", 16);
    case PacketType::FileDescription:
        return QByteArray("PAR 2.0\0FileDesc", 16);
    case PacketType::SliceChecksums:
        return QByteArray("PAR 2.0\0IFSC\0\0\0\0", 16);
    case PacketType::Recovery:
        return QByteArray("PAR 2.0\0RecvSlic", 16);
    case PacketType::Creator:
        return QByteArray("PAR 2.0\0Creator\0", 16);
    }
    return {};
}

QByteArray MakePacket(const Md5Digest &setId, PacketType type, const QByteArray &body)
{
    Md5Stream md5;
    md5.Add(setId.data(), setId.size());
    const QByteArray typeBytes = TypeBytes(type);
    // Type bytes are hashed after the set ID and before the body, in the order they appear in the
    // packet.
    md5.Add(typeBytes.constData(), 16);
    md5.Add(body.constData(), static_cast<size_t>(body.size()));
    return HeaderFor(setId, type, static_cast<uint64_t>(body.size()), md5.Finish()) + body;
}

QByteArray RecoveryPacketHead(const Md5Digest &setId, uint32_t exponent, const uint8_t *data,
                              size_t sliceBytes)
{
    QByteArray exponentBytes;
    // The exponent is the body's first 4 bytes; the hash covers set ID, type, exponent and the
    // slice data, and the 64-byte header plus exponent makes the 68 bytes returned.
    AppendUint32(exponentBytes, exponent);
    Md5Stream md5;
    md5.Add(setId.data(), setId.size());
    md5.Add(TypeBytes(PacketType::Recovery).constData(), 16);
    md5.Add(exponentBytes.constData(), 4);
    md5.Add(data, sliceBytes);
    return HeaderFor(setId, PacketType::Recovery, 4 + sliceBytes, md5.Finish()) + exponentBytes;
}

std::vector<VolumeFile> PlanVolumeFiles(const QString &baseName, uint32_t recoveryCount)
{
    std::vector<VolumeFile> files;
    int fileCount = 0;
    // Counts the bits up to the highest set one: 10 (binary 1010) gives 4 files, and 0 gives none.
    for (uint32_t left = recoveryCount; left > 0; left >>= 1)
        ++fileCount;
    uint32_t first = 0;
    for (int i = 0; i < fileCount; ++i) {
        // Files hold 1, 2, 4, ... slices and the last takes the rest: for 10, counts 1, 2, 4, 3
        // with first exponents 0, 1, 3, 7.
        const uint32_t count = i + 1 < fileCount ? (1U << i) : recoveryCount - first;
        files.push_back({first, count, {}});
        first += count;
    }
    uint32_t largestCount = 0;
    for (const VolumeFile &file : files)
        largestCount = std::max(largestCount, file.Count);
    // The first number is padded to the digits of the recovery count and the count to those of the
    // largest file: for 10, names end .vol00+1, .vol01+2, .vol03+4, .vol07+3.
    const int firstWidth = static_cast<int>(QString::number(recoveryCount).size());
    const int countWidth = static_cast<int>(QString::number(largestCount).size());
    for (VolumeFile &file : files)
        file.Name = baseName + QStringLiteral(".vol%1+%2.par2")
                                   .arg(file.FirstExponent, firstWidth, 10, QLatin1Char('0'))
                                   .arg(file.Count, countWidth, 10, QLatin1Char('0'));
    return files;
}

} // namespace Par2
