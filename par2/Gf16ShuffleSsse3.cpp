// Nibble-table kernel for SSSE3: a product is the XOR of four table look-ups
// (one per nibble of the word), low and high bytes from separate tables.
#include "Gf16Kernels.h"

#include <immintrin.h>

namespace Gf16 {

namespace {

// Works input by input: each input's eight 16-byte tables are loaded once. Then each block is
// taken 16 words at a time, and the products are XORed into the accumulator in memory.
void MultiplyAccumulateSsse3(uint8_t *accumulator, const uint8_t *const *inputs,
                             const uint8_t *tables, size_t inputCount, size_t offset, size_t bytes)
{
    const __m128i nibbleMask = _mm_set1_epi8(0x0F);
    for (size_t i = 0; i < inputCount; ++i) {
        // Each input's 128-byte nibble table: low-byte sections at 0-63, high-byte sections at
        // 64-127.
        const uint8_t *table = tables + i * 128;
        __m128i lowTables[4];
        __m128i highTables[4];
        for (size_t k = 0; k < 4; ++k) {
            lowTables[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + 16 * k));
            highTables[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + 64 + 16 * k));
        }
        const uint8_t *input = inputs[i] + offset;
        for (size_t at = 0; at < bytes; at += BlockBytes) {
            // part steps 0, 16, 32, 48 over a block's 64 words; the same words' high bytes lie 64
            // bytes further on.
            for (size_t part = 0; part < BlockBytes / 2; part += 16) {
                const __m128i low =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(input + at + part));
                const __m128i high =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(input + at + 64 + part));
                const __m128i n0 = _mm_and_si128(low, nibbleMask);
                // The 16-bit shift brings the neighbouring byte's bits into bits 4-7, and the mask
                // removes them. So n0 to n3 are word bits 0-3, 4-7, 8-11 and 12-15.
                const __m128i n1 = _mm_and_si128(_mm_srli_epi16(low, 4), nibbleMask);
                const __m128i n2 = _mm_and_si128(high, nibbleMask);
                const __m128i n3 = _mm_and_si128(_mm_srli_epi16(high, 4), nibbleMask);
                // pshufb uses each byte's nibble as an index into a 16-entry table, giving 16
                // partial products per instruction.
                __m128i productLow = _mm_xor_si128(_mm_shuffle_epi8(lowTables[0], n0),
                                                   _mm_shuffle_epi8(lowTables[1], n1));
                productLow =
                    _mm_xor_si128(productLow, _mm_xor_si128(_mm_shuffle_epi8(lowTables[2], n2),
                                                            _mm_shuffle_epi8(lowTables[3], n3)));
                __m128i productHigh = _mm_xor_si128(_mm_shuffle_epi8(highTables[0], n0),
                                                    _mm_shuffle_epi8(highTables[1], n1));
                productHigh =
                    _mm_xor_si128(productHigh, _mm_xor_si128(_mm_shuffle_epi8(highTables[2], n2),
                                                             _mm_shuffle_epi8(highTables[3], n3)));
                auto *accLow = reinterpret_cast<__m128i *>(accumulator + at + part);
                auto *accHigh = reinterpret_cast<__m128i *>(accumulator + at + 64 + part);
                _mm_storeu_si128(accLow, _mm_xor_si128(_mm_loadu_si128(accLow), productLow));
                _mm_storeu_si128(accHigh, _mm_xor_si128(_mm_loadu_si128(accHigh), productHigh));
            }
        }
    }
}

// This kernel has no conversions of its own, so it uses the plain split conversions.
const Kernel kernel{"ssse3-shuffle",   128,
                    MakeNibbleTable,   PrepareSplitScalar,
                    FinishSplitScalar, MultiplyAccumulateSsse3};

} // namespace

const Kernel &ShuffleSsse3Kernel()
{
    return kernel;
}

} // namespace Gf16
