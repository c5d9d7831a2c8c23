// Nibble-table kernel for AVX2, and the split layout's conversions at AVX2
// width, which the AVX2 affine kernel shares.
#include "Gf16Avx2Layout.h"
#include "Gf16Kernels.h"

#include <cstring>
#include <immintrin.h>

namespace Gf16 {

namespace {

// Turns one block of 64 plain words into the split layout: low bytes of all 64 words, then their
// high bytes.
void PrepareBlock(uint8_t *dst, const uint8_t *src)
{
    const __m256i evenFirst =
        _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, //
                         0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    __m256i lanes[4];
    for (size_t k = 0; k < 4; ++k) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 32 * k));
        // [low 0-7 | high 0-7 || low 8-15 | high 8-15] -> [low 0-15 || high 0-15]
        lanes[k] = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(words, evenFirst), 0xD8);
    }
    auto *out = reinterpret_cast<__m256i *>(dst);
    // lanes[k] covers words 16k to 16k + 15. Selector 0x20 joins the two lower lanes and 0x31 the
    // two upper, giving low bytes of words 0-31 and 32-63, then high bytes of 0-31 and 32-63.
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(lanes[0], lanes[1], 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(lanes[2], lanes[3], 0x20));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(lanes[0], lanes[1], 0x31));
    _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(lanes[2], lanes[3], 0x31));
}

void FinishBlock(uint8_t *dst, const uint8_t *src)
{
    const __m256i interleave =
        _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, //
                         0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    const auto *in = reinterpret_cast<const __m256i *>(src);
    const __m256i low01 = _mm256_loadu_si256(in);
    const __m256i low23 = _mm256_loadu_si256(in + 1);
    const __m256i high01 = _mm256_loadu_si256(in + 2);
    const __m256i high23 = _mm256_loadu_si256(in + 3);
    // Each lanes[k] pairs the low and high bytes of 16 consecutive words. The 0xD8 permute gives
    // [low 0-7 | high 0-7 || low 8-15 | high 8-15], and the interleave shuffle puts each low byte
    // before its high byte.
    const __m256i lanes[4] = {_mm256_permute2x128_si256(low01, high01, 0x20),
                              _mm256_permute2x128_si256(low01, high01, 0x31),
                              _mm256_permute2x128_si256(low23, high23, 0x20),
                              _mm256_permute2x128_si256(low23, high23, 0x31)};
    for (size_t k = 0; k < 4; ++k) {
        const __m256i words =
            _mm256_shuffle_epi8(_mm256_permute4x64_epi64(lanes[k], 0xD8), interleave);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32 * k), words);
    }
}

void MultiplyAccumulateAvx2(uint8_t *accumulator, const uint8_t *const *inputs,
                            const uint8_t *tables, size_t inputCount, size_t offset, size_t bytes)
{
    const __m256i nibbleMask = _mm256_set1_epi8(0x0F);
    for (size_t i = 0; i < inputCount; ++i) {
        // Bytes 0-63 give the low product byte for nibbles 0 to 3, and bytes 64-127 the high byte.
        const uint8_t *table = tables + i * 128;
        __m256i lowTables[4];
        __m256i highTables[4];
        for (size_t k = 0; k < 4; ++k) {
            // vpshufb looks up only within a 128-bit lane, so each 16-entry table is copied into
            // both lanes.
            lowTables[k] = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + 16 * k)));
            highTables[k] = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + 64 + 16 * k)));
        }
        const uint8_t *input = inputs[i] + offset;
        // Each input makes its own pass, so the accumulator is loaded and stored once per input.
        for (size_t at = 0; at < bytes; at += BlockBytes) {
            // part 0 and 32 cover a block's 64 words. low and high hold the same 32 words' low and
            // high bytes, 64 bytes apart.
            for (size_t part = 0; part < BlockBytes / 2; part += 32) {
                const __m256i low =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(input + at + part));
                const __m256i high =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(input + at + 64 + part));
                const __m256i n0 = _mm256_and_si256(low, nibbleMask);
                // The 16-bit shift pulls the neighbouring byte's bits into bits 4-7, and the 0x0F
                // mask drops them. n0 to n3 are word bits 0-3, 4-7, 8-11 and 12-15, matching the
                // table sections.
                const __m256i n1 = _mm256_and_si256(_mm256_srli_epi16(low, 4), nibbleMask);
                const __m256i n2 = _mm256_and_si256(high, nibbleMask);
                const __m256i n3 = _mm256_and_si256(_mm256_srli_epi16(high, 4), nibbleMask);
                // The product's low byte is the XOR of the four lowTables look-ups; the high byte
                // comes the same way from highTables.
                __m256i productLow = _mm256_xor_si256(_mm256_shuffle_epi8(lowTables[0], n0),
                                                      _mm256_shuffle_epi8(lowTables[1], n1));
                productLow = _mm256_xor_si256(
                    productLow, _mm256_xor_si256(_mm256_shuffle_epi8(lowTables[2], n2),
                                                 _mm256_shuffle_epi8(lowTables[3], n3)));
                __m256i productHigh = _mm256_xor_si256(_mm256_shuffle_epi8(highTables[0], n0),
                                                       _mm256_shuffle_epi8(highTables[1], n1));
                productHigh = _mm256_xor_si256(
                    productHigh, _mm256_xor_si256(_mm256_shuffle_epi8(highTables[2], n2),
                                                  _mm256_shuffle_epi8(highTables[3], n3)));
                auto *accLow = reinterpret_cast<__m256i *>(accumulator + at + part);
                auto *accHigh = reinterpret_cast<__m256i *>(accumulator + at + 64 + part);
                _mm256_storeu_si256(accLow,
                                    _mm256_xor_si256(_mm256_loadu_si256(accLow), productLow));
                _mm256_storeu_si256(accHigh,
                                    _mm256_xor_si256(_mm256_loadu_si256(accHigh), productHigh));
            }
        }
    }
}

// TableBytes 128 is the size MakeNibbleTable writes.
const Kernel kernel{"avx2-shuffle",        128, MakeNibbleTable, PrepareSplitAvx2, FinishSplitAvx2,
                    MultiplyAccumulateAvx2};

} // namespace

void PrepareSplitAvx2(uint8_t *dst, const uint8_t *src, size_t bytes)
{
    size_t at = 0;
    for (; at + BlockBytes <= bytes; at += BlockBytes)
        PrepareBlock(dst + at, src + at);
    // The partial last block goes through a zeroed 128-byte buffer, so PrepareBlock never reads
    // past src and dst's padding comes out zero. dst must still hold PaddedBytes(bytes).
    if (at < bytes) {
        uint8_t last[BlockBytes] = {};
        std::memcpy(last, src + at, bytes - at);
        PrepareBlock(dst + at, last);
    }
}

void FinishSplitAvx2(uint8_t *dst, const uint8_t *src, size_t bytes)
{
    size_t at = 0;
    for (; at + BlockBytes <= bytes; at += BlockBytes)
        FinishBlock(dst + at, src + at);
    // The whole padded block is converted into a buffer, but only bytes - at bytes are copied, so
    // dst is not written past bytes.
    if (at < bytes) {
        uint8_t last[BlockBytes];
        FinishBlock(last, src + at);
        std::memcpy(dst + at, last, bytes - at);
    }
}

const Kernel &ShuffleAvx2Kernel()
{
    return kernel;
}

} // namespace Gf16
