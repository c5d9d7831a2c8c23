#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Arithmetic in GF(2^16) as PAR2 2.0 uses it: polynomials over GF(2) modulo
// x^16 + x^12 + x^3 + x + 1 (0x1100B), 2 a generator of the multiplicative
// group. Slice data is read as little-endian 16-bit words.
namespace Gf16 {

constexpr uint32_t Polynomial = 0x1100B;
constexpr uint32_t GroupOrder = 65535;

uint16_t Multiply(uint16_t a, uint16_t b);

// base^exponent; 0^0 is 1.
uint16_t Power(uint16_t base, uint32_t exponent);

// 2^logarithm.
uint16_t Exp(uint32_t logarithm);

// The constants PAR2 2.0 gives the first `count` input slices of a set, in
// the set's slice order: 2^n for the n = 1, 2, 4, 7, 8, ... that share no
// factor with 65535 (= 3 * 5 * 17 * 257), so that every square sub-matrix of
// the recovery matrix stays invertible.
std::vector<uint16_t> InputSliceConstants(uint32_t count);

// The coefficient of input slice constant `constant` in the recovery slice
// with `exponent`: constant^exponent.
inline uint16_t RecoveryCoefficient(uint16_t constant, uint32_t exponent)
{
    return Power(constant, exponent);
}

// The plain reference every vector kernel is compared with:
// accumulator ^= coefficient * input, word by word over `bytes` (even).
void MultiplyAccumulateReference(uint8_t *accumulator, const uint8_t *input, uint16_t coefficient,
                                 size_t bytes);

} // namespace Gf16
