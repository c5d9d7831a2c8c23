#pragma once

#include "Par2Hash.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// The packets of a PAR2 2.0 set and the names of its files.
//
// Every packet: "PAR2\0PKT", its whole length (uint64, a multiple of 4), the
// MD5 of everything after this hash (set ID, type, body), the recovery set
// ID, the 16-byte type, the body. Integers are little-endian.
namespace Par2 {

constexpr size_t PacketHeaderBytes = 64;
constexpr uint64_t First16KiB = 16384;

struct SliceChecksum
{
    Md5Digest Md5{};
    uint32_t Crc32 = 0;
};

// A file's ID: MD5 of its first-16-KiB MD5, its length (uint64) and its name
// as stored (no padding).
Md5Digest FileId(const Md5Digest &first16KiBMd5, uint64_t size, const QByteArray &name);

// The order of file IDs in the Main packet and of the files' slices in the
// set: IDs compared as 128-bit little-endian numbers, as par2cmdline does.
bool FileIdLess(const Md5Digest &a, const Md5Digest &b);

// Bodies; a packet is made of a body with MakePacket.
QByteArray MainBody(uint64_t sliceBytes, const std::vector<Md5Digest> &sortedFileIds);
QByteArray FileDescriptionBody(const Md5Digest &fileId, const Md5Digest &fileMd5,
                               const Md5Digest &first16KiBMd5, uint64_t size,
                               const QByteArray &name);
QByteArray SliceChecksumsBody(const Md5Digest &fileId, const std::vector<SliceChecksum> &checksums);
QByteArray CreatorBody(const QByteArray &creator);

// The recovery set ID: the MD5 of the Main packet's body.
Md5Digest SetId(const QByteArray &mainBody);

enum class PacketType { Main, FileDescription, SliceChecksums, Recovery, Creator };
QByteArray TypeBytes(PacketType type);

QByteArray MakePacket(const Md5Digest &setId, PacketType type, const QByteArray &body);

// The 68 bytes before a recovery slice's data in its packet (header and
// exponent); the packet hash covers the data, given whole here.
QByteArray RecoveryPacketHead(const Md5Digest &setId, uint32_t exponent, const uint8_t *data,
                              size_t sliceBytes);
constexpr uint64_t RecoveryPacketBytes(uint64_t sliceBytes)
{
    return PacketHeaderBytes + 4 + sliceBytes;
}

// The recovery files: NAME.vol<first>+<count>.par2, sized 1, 2, 4, ... slices
// (a power of two each, as par2cmdline's default scheme), the last one
// taking what is left; as many files as the count has bits. Both numbers
// are zero-padded to the widths of the largest of their kind.
struct VolumeFile
{
    uint32_t FirstExponent = 0;
    uint32_t Count = 0;
    QString Name; // base name plus suffix
};
std::vector<VolumeFile> PlanVolumeFiles(const QString &baseName, uint32_t recoveryCount);

} // namespace Par2
