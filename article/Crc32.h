#pragma once

#include <QtGlobal>

// CRC-32 of ISO 3309 / IEEE 802.3 (the checksum yEnc prescribes), with a
// running register so consecutive blocks can be chained:
//   crc.Calculate("1234", 4, false); crc.Calculate("56789", 5, true) == 0xCBF43926
class Crc32 final
{
public:
    Crc32() = default;

    // Runs length bytes through the register (reset to 0xFFFFFFFF first unless
    // continuePrevious) and returns the register's complement. Length 0 or no
    // data returns 0 and leaves the register as it was.
    quint32 Calculate(const void *data, qint64 length, bool continuePrevious);

    // The byte-at-a-time table path, kept as the reference for faster ones.
    quint32 CalculateWithTable(const void *data, qint64 length, bool continuePrevious);

    quint32 RunningValue = 0xFFFFFFFF;

    // The CRC of two blocks one after the other, from the first block's CRC,
    // the second's and the second's length, without their bytes: a file's
    // checksum from its parts' checksums, whatever order they were taken in.
    static quint32 Combine(quint32 firstCrc, quint32 secondCrc, qint64 secondLength);
};

// Eight upper-case hexadecimal digits, leading zeros kept: 0x0000ABCD -> "0000ABCD".
QByteArray CrcText(quint32 crc);
