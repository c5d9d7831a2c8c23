#include "Crc32.h"

#include <QByteArray>

#include <array>

#ifdef QUILLET_HAVE_ISAL
#include <isa-l/crc.h>
#endif

namespace {

constexpr std::array<quint32, 256> BuildCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1U) != 0 ? (c >> 1) ^ 0xEDB88320U : c >> 1;
        table[n] = c;
    }
    return table;
}

// Built at compile time, so it can neither fail nor need freeing.
constexpr std::array<quint32, 256> CrcTable = BuildCrcTable();

// Polynomials over GF(2) modulo the CRC's, in its reflected form: bit 31 is
// the coefficient of x^0, bit 0 that of x^31.
constexpr quint32 PolynomialOne = 0x80000000U;

constexpr quint32 MultiplyModulo(quint32 a, quint32 b)
{
    quint32 product = 0;
    for (int power = 0; power < 32; ++power) {
        if ((a & (PolynomialOne >> power)) != 0)
            product ^= b;
        b = (b & 1U) != 0 ? (b >> 1) ^ 0xEDB88320U : b >> 1; // b times x
    }
    return product;
}

// x to the power 2^k, for k up to 63: every shift a 64-bit length can ask for.
constexpr std::array<quint32, 64> BuildPowerTable()
{
    std::array<quint32, 64> table{};
    table[0] = PolynomialOne >> 1; // x
    for (std::size_t k = 1; k < table.size(); ++k)
        table[k] = MultiplyModulo(table[k - 1], table[k - 1]);
    return table;
}

constexpr std::array<quint32, 64> PowerTable = BuildPowerTable();

} // namespace

quint32 Crc32::CalculateWithTable(const void *data, qint64 length, bool continuePrevious)
{
    if (length <= 0 || data == nullptr)
        return 0;
    if (!continuePrevious)
        RunningValue = 0xFFFFFFFF;
    const auto *bytes = static_cast<const unsigned char *>(data);
    quint32 r = RunningValue;
    for (qint64 i = 0; i < length; ++i)
        r = CrcTable[(r ^ bytes[i]) & 0xFFU] ^ (r >> 8);
    RunningValue = r;
    return r ^ 0xFFFFFFFFU;
}

quint32 Crc32::Calculate(const void *data, qint64 length, bool continuePrevious)
{
#ifdef QUILLET_HAVE_ISAL
    if (length <= 0 || data == nullptr)
        return 0;
    if (!continuePrevious)
        RunningValue = 0xFFFFFFFF;
    // ISA-L takes and returns finished checksums (register complemented on
    // the way in and out), so the register continues from the complement.
    const quint32 crc =
        crc32_gzip_refl(RunningValue ^ 0xFFFFFFFFU, static_cast<const unsigned char *>(data),
                        static_cast<quint64>(length));
    RunningValue = crc ^ 0xFFFFFFFFU;
    return crc;
#else
    return CalculateWithTable(data, length, continuePrevious);
#endif
}

// Appending n bytes to a block multiplies its register by x^(8n) before the
// new bytes' own share is added; with the initial and final complements the
// same holds of finished checksums.
quint32 Crc32::Combine(quint32 firstCrc, quint32 secondCrc, qint64 secondLength)
{
    if (secondLength <= 0)
        return firstCrc;
    auto bits = quint64(secondLength) << 3U;
    quint32 shift = PolynomialOne;
    for (std::size_t k = 0; bits != 0 && k < PowerTable.size(); ++k, bits >>= 1U) {
        if ((bits & 1U) != 0)
            shift = MultiplyModulo(shift, PowerTable[k]);
    }
    return MultiplyModulo(shift, firstCrc) ^ secondCrc;
}

QByteArray CrcText(quint32 crc)
{
    return QByteArray::number(crc, 16).toUpper().rightJustified(8, '0');
}
