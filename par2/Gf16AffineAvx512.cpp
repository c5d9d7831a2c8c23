// GFNI kernel at AVX-512 width: one 128-byte block is two registers (the low
// and the high bytes of 64 words), a product four affine transforms and two
// three-way XORs. Two blocks at a time keep the accumulators in registers
// while every input of the batch passes, so the recovery slices are loaded
// and stored once per batch, not once per input.
#include "Gf16Kernels.h"

#include <cstring>
#include <immintrin.h>

namespace Gf16 {

namespace {

// Immediate for vpternlogq that gives a XOR b XOR c. The operand truth patterns 0xF0, 0xCC and
// 0xAA combine as 0xF0 ^ 0xCC ^ 0xAA = 0x96, so two products fold into an accumulator in one
// instruction.
constexpr int Xor3 = 0x96;

// Reads matrix `piece` (0 to 3, in MakeAffineTable's order) from a 32-byte table and repeats it in
// all eight 64-bit lanes. The affine instruction applies each lane's own matrix to that lane's
// eight bytes.
__m512i Matrix(const uint8_t *table, int piece)
{
    uint64_t matrix = 0;
    std::memcpy(&matrix, table + static_cast<size_t>(piece) * 8, sizeof matrix);
    __m512i broadcast = _mm512_set1_epi64(static_cast<long long>(matrix));
#if defined(__clang__) && __clang_major__ < 16
    // clang 14's assembler scales the displacement of vgf2p8affineqb's
    // broadcast memory operand by 64 instead of 8, so a matrix folded into
    // the instruction is read from the wrong place; keep it in a register.
    __asm__("" : "+v"(broadcast));
#endif
    return broadcast;
}

// Index byte i is first + step * i. For permutex2var_epi8, 0 to 63 picks from the first source and
// 64 to 127 from the second. So (0, 2) selects a block's even bytes, the word low bytes, and (1,
// 2) its odd bytes, the high bytes.
__m512i ByteIndexes(int first, int step)
{
    alignas(64) uint8_t indexes[64];
    for (int i = 0; i < 64; ++i)
        indexes[i] = static_cast<uint8_t>(first + step * i);
    return _mm512_load_si512(indexes);
}

void PrepareSplitAvx512(uint8_t *dst, const uint8_t *src, size_t bytes)
{
    const __m512i evenBytes = ByteIndexes(0, 2);
    const __m512i oddBytes = ByteIndexes(1, 2);
    const size_t padded = PaddedBytes(bytes);
    // Writes whole blocks up to PaddedBytes, so dst must hold that much. The zeroed lanes of the
    // masked tail loads become the padding.
    for (size_t at = 0; at < padded; at += BlockBytes) {
        __m512i first;
        __m512i second;
        if (at + BlockBytes <= bytes) {
            first = _mm512_loadu_si512(src + at);
            second = _mm512_loadu_si512(src + at + 64);
        } else {
            const size_t left = bytes - at;
            // Here left is 1 to 127. Example: left = 100 gives all ones and (1 << 36) - 1; left =
            // 40 gives (1 << 40) - 1 and 0. The left >= 64 test keeps every shift below 64.
            const __mmask64 firstMask = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
            const __mmask64 secondMask = left <= 64 ? 0 : (__mmask64(1) << (left - 64)) - 1;
            first = _mm512_maskz_loadu_epi8(firstMask, src + at);
            second = _mm512_maskz_loadu_epi8(secondMask, src + at + 64);
        }
        _mm512_storeu_si512(dst + at, _mm512_permutex2var_epi8(first, evenBytes, second));
        _mm512_storeu_si512(dst + at + 64, _mm512_permutex2var_epi8(first, oddBytes, second));
    }
}

// Reads whole padded blocks of src but masks the stores of a partial last block, so dst is not
// written past bytes.
void FinishSplitAvx512(uint8_t *dst, const uint8_t *src, size_t bytes)
{
    alignas(64) uint8_t firstIndexes[64];
    alignas(64) uint8_t secondIndexes[64];
    // Index byte 2m takes word m's low byte (offset m) and byte 2m + 1 its high byte (offset 64 +
    // m). toFirst rebuilds words 0-31 and toSecond words 32-63 as little-endian words.
    for (size_t m = 0; m < 32; ++m) {
        firstIndexes[2 * m] = static_cast<uint8_t>(m);
        firstIndexes[2 * m + 1] = static_cast<uint8_t>(64 + m);
        secondIndexes[2 * m] = static_cast<uint8_t>(32 + m);
        secondIndexes[2 * m + 1] = static_cast<uint8_t>(96 + m);
    }
    const __m512i toFirst = _mm512_load_si512(firstIndexes);
    const __m512i toSecond = _mm512_load_si512(secondIndexes);
    for (size_t at = 0; at < bytes; at += BlockBytes) {
        const __m512i low = _mm512_loadu_si512(src + at);
        const __m512i high = _mm512_loadu_si512(src + at + 64);
        const __m512i first = _mm512_permutex2var_epi8(low, toFirst, high);
        const __m512i second = _mm512_permutex2var_epi8(low, toSecond, high);
        if (at + BlockBytes <= bytes) {
            _mm512_storeu_si512(dst + at, first);
            _mm512_storeu_si512(dst + at + 64, second);
        } else {
            const size_t left = bytes - at;
            const __mmask64 firstMask = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
            const __mmask64 secondMask = left <= 64 ? 0 : (__mmask64(1) << (left - 64)) - 1;
            _mm512_mask_storeu_epi8(dst + at, firstMask, first);
            _mm512_mask_storeu_epi8(dst + at + 64, secondMask, second);
        }
    }
}

void MultiplyAccumulateAffineAvx512(uint8_t *accumulator, const uint8_t *const *inputs,
                                    const uint8_t *tables, size_t inputCount, size_t offset,
                                    size_t bytes)
{
    // Two blocks per pass: the four accumulator registers stay live across all inputs and are
    // stored once. Since bytes is a multiple of BlockBytes, the tail loop runs at most once.
    size_t at = 0;
    for (; at + 2 * BlockBytes <= bytes; at += 2 * BlockBytes) {
        uint8_t *acc = accumulator + at;
        __m512i low0 = _mm512_loadu_si512(acc);
        __m512i high0 = _mm512_loadu_si512(acc + 64);
        __m512i low1 = _mm512_loadu_si512(acc + 128);
        __m512i high1 = _mm512_loadu_si512(acc + 192);
        for (size_t i = 0; i < inputCount; ++i) {
            const uint8_t *in = inputs[i] + offset + at;
            // Each input has 32 bytes of table, four 8-byte matrices, in the same order as inputs.
            const uint8_t *table = tables + 32 * i;
            const __m512i lowFromLow = Matrix(table, 0);
            const __m512i lowFromHigh = Matrix(table, 1);
            const __m512i highFromLow = Matrix(table, 2);
            const __m512i highFromHigh = Matrix(table, 3);
            const __m512i inLow0 = _mm512_loadu_si512(in);
            const __m512i inHigh0 = _mm512_loadu_si512(in + 64);
            const __m512i inLow1 = _mm512_loadu_si512(in + 128);
            const __m512i inHigh1 = _mm512_loadu_si512(in + 192);
            // The output low byte is lowFromLow applied to the input low byte XOR lowFromHigh
            // applied to the high byte. The high byte uses the other two matrices, and together
            // the four form the 16x16 bit matrix of the product.
            low0 = _mm512_ternarylogic_epi64(
                low0, _mm512_gf2p8affine_epi64_epi8(inLow0, lowFromLow, 0),
                _mm512_gf2p8affine_epi64_epi8(inHigh0, lowFromHigh, 0), Xor3);
            high0 = _mm512_ternarylogic_epi64(
                high0, _mm512_gf2p8affine_epi64_epi8(inLow0, highFromLow, 0),
                _mm512_gf2p8affine_epi64_epi8(inHigh0, highFromHigh, 0), Xor3);
            low1 = _mm512_ternarylogic_epi64(
                low1, _mm512_gf2p8affine_epi64_epi8(inLow1, lowFromLow, 0),
                _mm512_gf2p8affine_epi64_epi8(inHigh1, lowFromHigh, 0), Xor3);
            high1 = _mm512_ternarylogic_epi64(
                high1, _mm512_gf2p8affine_epi64_epi8(inLow1, highFromLow, 0),
                _mm512_gf2p8affine_epi64_epi8(inHigh1, highFromHigh, 0), Xor3);
        }
        _mm512_storeu_si512(acc, low0);
        _mm512_storeu_si512(acc + 64, high0);
        _mm512_storeu_si512(acc + 128, low1);
        _mm512_storeu_si512(acc + 192, high1);
    }
    for (; at < bytes; at += BlockBytes) {
        uint8_t *acc = accumulator + at;
        __m512i low = _mm512_loadu_si512(acc);
        __m512i high = _mm512_loadu_si512(acc + 64);
        for (size_t i = 0; i < inputCount; ++i) {
            const uint8_t *in = inputs[i] + offset + at;
            const uint8_t *table = tables + 32 * i;
            const __m512i inLow = _mm512_loadu_si512(in);
            const __m512i inHigh = _mm512_loadu_si512(in + 64);
            low = _mm512_ternarylogic_epi64(
                low, _mm512_gf2p8affine_epi64_epi8(inLow, Matrix(table, 0), 0),
                _mm512_gf2p8affine_epi64_epi8(inHigh, Matrix(table, 1), 0), Xor3);
            high = _mm512_ternarylogic_epi64(
                high, _mm512_gf2p8affine_epi64_epi8(inLow, Matrix(table, 2), 0),
                _mm512_gf2p8affine_epi64_epi8(inHigh, Matrix(table, 3), 0), Xor3);
        }
        _mm512_storeu_si512(acc, low);
        _mm512_storeu_si512(acc + 64, high);
    }
}

// TableBytes 32 is the four 8-byte matrices that MakeAffineTable writes.
const Kernel kernel{"avx512-gfni",     32,
                    MakeAffineTable,   PrepareSplitAvx512,
                    FinishSplitAvx512, MultiplyAccumulateAffineAvx512};

} // namespace

// Call only where AVX-512 F, BW, VBMI and GFNI are present, the features AvailableKernels checks
// before listing this kernel.
const Kernel &AffineAvx512Kernel()
{
    return kernel;
}

} // namespace Gf16
