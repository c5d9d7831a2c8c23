#include "Gf16.h"

#include <array>
#include <numeric>

namespace {

struct LogTables
{
    std::array<uint16_t, 65536> Log{};
    std::array<uint16_t, size_t(2) * 65536>
        Exp{}; // twice over, so a sum of two logs needs no reduction

    LogTables()
    {
        uint32_t value = 1;
        for (uint32_t n = 0; n < Gf16::GroupOrder; ++n) {
            Exp[n] = static_cast<uint16_t>(value);
            Exp[n + Gf16::GroupOrder] = static_cast<uint16_t>(value);
            Log[value] = static_cast<uint16_t>(n);
            value <<= 1;
            if (value & 0x10000U)
                value ^= Gf16::Polynomial;
        }
        Exp[size_t(2) * Gf16::GroupOrder] = Exp[0];
    }
};

const LogTables &Tables()
{
    static const LogTables tables;
    return tables;
}

} // namespace

namespace Gf16 {

uint16_t Multiply(uint16_t a, uint16_t b)
{
    if (a == 0 || b == 0)
        return 0;
    const LogTables &tables = Tables();
    return tables.Exp[tables.Log[a] + tables.Log[b]];
}

uint16_t Exp(uint32_t logarithm)
{
    return Tables().Exp[logarithm % GroupOrder];
}

uint16_t Power(uint16_t base, uint32_t exponent)
{
    if (exponent == 0)
        return 1;
    if (base == 0)
        return 0;
    const uint64_t logarithm = uint64_t(Tables().Log[base]) * exponent % GroupOrder;
    return Tables().Exp[logarithm];
}

std::vector<uint16_t> InputSliceConstants(uint32_t count)
{
    std::vector<uint16_t> constants;
    constants.reserve(count);
    uint32_t logarithm = 0;
    while (constants.size() < count) {
        ++logarithm;
        if (std::gcd(logarithm, GroupOrder) == 1)
            constants.push_back(Exp(logarithm));
    }
    return constants;
}

void MultiplyAccumulateReference(uint8_t *accumulator, const uint8_t *input, uint16_t coefficient,
                                 size_t bytes)
{
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const uint16_t word = static_cast<uint16_t>(input[i] | (input[i + 1] << 8));
        const uint16_t product = Multiply(coefficient, word);
        accumulator[i] ^= static_cast<uint8_t>(product);
        accumulator[i + 1] ^= static_cast<uint8_t>(product >> 8);
    }
}

} // namespace Gf16
