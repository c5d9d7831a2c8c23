// GFNI kernel at AVX2 width: a product is four 8x8 bit-matrix transforms
// (low and high byte of the result from low and high byte of the word). The
// accumulators stay in registers while every input of the batch passes.
#include "Gf16Avx2Layout.h"
#include "Gf16Kernels.h"

#include <cstring>
#include <immintrin.h>

namespace Gf16 {

namespace {

__m256i Matrix(const uint8_t *table, int piece)
{
    uint64_t matrix = 0;
    std::memcpy(&matrix, table + static_cast<size_t>(piece) * 8, sizeof matrix);
    return _mm256_set1_epi64x(static_cast<long long>(matrix));
}

void MultiplyAccumulateAffineAvx2(uint8_t *accumulator, const uint8_t *const *inputs,
                                  const uint8_t *tables, size_t inputCount, size_t offset,
                                  size_t bytes)
{
    for (size_t at = 0; at < bytes; at += BlockBytes) {
        auto *acc = reinterpret_cast<__m256i *>(accumulator + at);
        __m256i low0 = _mm256_loadu_si256(acc);
        __m256i low1 = _mm256_loadu_si256(acc + 1);
        __m256i high0 = _mm256_loadu_si256(acc + 2);
        __m256i high1 = _mm256_loadu_si256(acc + 3);
        for (size_t i = 0; i < inputCount; ++i) {
            const auto *in = reinterpret_cast<const __m256i *>(inputs[i] + offset + at);
            const uint8_t *table = tables + 32 * i;
            const __m256i lowFromLow = Matrix(table, 0);
            const __m256i lowFromHigh = Matrix(table, 1);
            const __m256i highFromLow = Matrix(table, 2);
            const __m256i highFromHigh = Matrix(table, 3);
            const __m256i inLow0 = _mm256_loadu_si256(in);
            const __m256i inLow1 = _mm256_loadu_si256(in + 1);
            const __m256i inHigh0 = _mm256_loadu_si256(in + 2);
            const __m256i inHigh1 = _mm256_loadu_si256(in + 3);
            low0 = _mm256_xor_si256(
                low0, _mm256_xor_si256(_mm256_gf2p8affine_epi64_epi8(inLow0, lowFromLow, 0),
                                       _mm256_gf2p8affine_epi64_epi8(inHigh0, lowFromHigh, 0)));
            low1 = _mm256_xor_si256(
                low1, _mm256_xor_si256(_mm256_gf2p8affine_epi64_epi8(inLow1, lowFromLow, 0),
                                       _mm256_gf2p8affine_epi64_epi8(inHigh1, lowFromHigh, 0)));
            high0 = _mm256_xor_si256(
                high0, _mm256_xor_si256(_mm256_gf2p8affine_epi64_epi8(inLow0, highFromLow, 0),
                                        _mm256_gf2p8affine_epi64_epi8(inHigh0, highFromHigh, 0)));
            high1 = _mm256_xor_si256(
                high1, _mm256_xor_si256(_mm256_gf2p8affine_epi64_epi8(inLow1, highFromLow, 0),
                                        _mm256_gf2p8affine_epi64_epi8(inHigh1, highFromHigh, 0)));
        }
        _mm256_storeu_si256(acc, low0);
        _mm256_storeu_si256(acc + 1, low1);
        _mm256_storeu_si256(acc + 2, high0);
        _mm256_storeu_si256(acc + 3, high1);
    }
}

const Kernel kernel{"avx2-gfni",     32,
                    MakeAffineTable, PrepareSplitAvx2,
                    FinishSplitAvx2, MultiplyAccumulateAffineAvx2};

} // namespace

const Kernel &AffineAvx2Kernel()
{
    return kernel;
}

} // namespace Gf16
