#pragma once

#include <QString>

#include <functional>

class CCRC32;

// Size of one read of the whole-file checksum pass.
inline constexpr qint64 FileCrcBlockSize = 1024 * 1024;

struct FileCrcResult
{
    quint32 Crc = 0;
    bool Cancelled = false;
};

// CRC-32 of the whole file at path, read in 1 MiB blocks. betweenBlocks runs
// after every block (the caller services its event loop there) and returns
// false to stop the pass. A file that cannot be opened reads as empty (CRC 0).
FileCrcResult ComputeFileCrc(CCRC32 &crc, const QString &path,
                             const std::function<bool()> &betweenBlocks);
