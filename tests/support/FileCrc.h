#pragma once

#include <QString>

#include <functional>

class Crc32;

// Size of one read of the whole-file checksum pass.
inline constexpr qint64 FileCrcBlockSize = qint64(1024) * 1024;

struct FileCrcResult
{
    quint32 Crc = 0;
    bool Cancelled = false;
    QString ReadError; // a read failed part-way: Crc covers only what came before
};

// CRC-32 of the whole file at path, read in 1 MiB blocks, for a file posted
// before (posting itself puts the file's checksum together from its parts'
// and never reads a file twice). betweenBlocks runs after every block and
// returns false to stop the pass. A file that cannot be opened reads as
// empty (CRC 0); one whose read fails part-way says so in ReadError.
FileCrcResult ComputeFileCrc(Crc32 &crc, const QString &path,
                             const std::function<bool()> &betweenBlocks);
