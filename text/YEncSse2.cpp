// The x86-64 baseline kernel. SSE2 has no byte shuffle, so a vector with
// some escapes is spread byte by byte; the many vectors of random data that
// hold none are stored whole, and one that is all escapes is interleaved.

#include "YEncKernels.h"
#include "YEncVectorLoop.h"

#include <emmintrin.h>

qint64 YEncEncodeSse2(const unsigned char *in, qint64 length, char *out)
{
    return YEncVector::EncodeWithVectors<16>(
        in, length, out, [](const unsigned char *from, char *to) -> std::uint64_t {
            const __m128i c = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from)),
                                           _mm_set1_epi8(42));
            const __m128i escaped =
                _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, _mm_setzero_si128()),
                                                       _mm_cmpeq_epi8(c, _mm_set1_epi8(0x09))),
                                          _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(0x0A)),
                                                       _mm_cmpeq_epi8(c, _mm_set1_epi8(0x0D)))),
                             _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(0x2E)),
                                          _mm_cmpeq_epi8(c, _mm_set1_epi8(0x3D))));
            const auto escapes = static_cast<std::uint64_t>(_mm_movemask_epi8(escaped));
            if (escapes == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(to), c);
                return 0;
            }
            const __m128i shiftedVector =
                _mm_add_epi8(c, _mm_and_si128(escaped, _mm_set1_epi8(64)));
            if (escapes == 0xFFFF) {
                // Every byte escaped: interleave with "=".
                const __m128i equals = _mm_set1_epi8('=');
                _mm_storeu_si128(reinterpret_cast<__m128i *>(to),
                                 _mm_unpacklo_epi8(equals, shiftedVector));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 16),
                                 _mm_unpackhi_epi8(equals, shiftedVector));
                return escapes;
            }
            alignas(16) unsigned char shifted[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(shifted), shiftedVector);
            // Always write the "=", and step over it only for an escaped byte.
            int k = 0;
            for (int i = 0; i < 16; ++i) {
                to[k] = '=';
                k += static_cast<int>((escapes >> i) & 1U);
                to[k++] = static_cast<char>(shifted[i]);
            }
            return escapes;
        });
}
