// AVX2 kernel: each group of 8 input bytes is spread to up to 16 output bytes
// by one byte shuffle whose indices come from a table keyed by the group's
// escape mask; index 8 picks the "=" that sits next to the data in the source.

#include "YEncKernels.h"
#include "YEncVectorLoop.h"

#include <immintrin.h>

#include <array>

namespace {

using ShuffleTable = std::array<std::array<unsigned char, 16>, 256>;

constexpr ShuffleTable BuildShuffleTable()
{
    ShuffleTable table{};
    for (int mask = 0; mask < 256; ++mask) {
        int k = 0;
        for (int i = 0; i < 8; ++i) {
            if ((mask >> i) & 1)
                table[mask][k++] = 8;
            table[mask][k++] = static_cast<unsigned char>(i);
        }
        while (k < 16)
            table[mask][k++] = 0x80;
    }
    return table;
}

alignas(64) constexpr ShuffleTable Shuffles = BuildShuffleTable();

inline __m256i ShufflePair(unsigned lowGroup, unsigned highGroup)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i *>(Shuffles[lowGroup].data()))),
        _mm_load_si128(reinterpret_cast<const __m128i *>(Shuffles[highGroup].data())), 1);
}

} // namespace

qint64 YEncEncodeAvx2(const unsigned char *in, qint64 length, char *out)
{
    return YEncVector::EncodeWithVectors<32>(
        in, length, out, [](const unsigned char *from, char *to) -> std::uint64_t {
            const __m256i c = _mm256_add_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from)), _mm256_set1_epi8(42));
            // The escapable characters all lie below 0x80 and differ in their
            // low nibble except "=" (0x3D) and CR (0x0D); bytes from 0x80 up
            // shuffle to 0 and never match.
            const __m256i byLowNibble = _mm256_setr_epi8(
                0x00, -1, -1, -1, -1, -1, -1, -1, -1, 0x09, 0x0A, -1, -1, 0x0D, 0x2E, -1, 0x00, -1,
                -1, -1, -1, -1, -1, -1, -1, 0x09, 0x0A, -1, -1, 0x0D, 0x2E, -1);
            const __m256i escaped =
                _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(byLowNibble, c), c),
                                _mm256_cmpeq_epi8(c, _mm256_set1_epi8(0x3D)));
            const auto escapes = static_cast<std::uint32_t>(_mm256_movemask_epi8(escaped));
            const __m256i shifted =
                _mm256_add_epi8(c, _mm256_and_si256(escaped, _mm256_set1_epi8(64)));
            const __m256i equals = _mm256_set1_epi8('=');
            // Lane-wise: groups 0 and 2 with "=" beside them, then groups 1 and 3.
            const __m256i evenGroups =
                _mm256_shuffle_epi8(_mm256_unpacklo_epi64(shifted, equals),
                                    ShufflePair(escapes & 0xFFU, (escapes >> 16) & 0xFFU));
            const __m256i oddGroups =
                _mm256_shuffle_epi8(_mm256_unpackhi_epi64(shifted, equals),
                                    ShufflePair((escapes >> 8) & 0xFFU, escapes >> 24));
            char *o = to;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(evenGroups));
            o += 8 + __builtin_popcount(escapes & 0xFFU);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(oddGroups));
            o += 8 + __builtin_popcount((escapes >> 8) & 0xFFU);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
                             _mm256_extracti128_si256(evenGroups, 1));
            o += 8 + __builtin_popcount((escapes >> 16) & 0xFFU);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
                             _mm256_extracti128_si256(oddGroups, 1));
            return escapes;
        });
}
