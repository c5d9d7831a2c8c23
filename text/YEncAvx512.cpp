// AVX-512 kernel (BW, VBMI, VBMI2): 64 input bytes per step. Each half of 32
// bytes is spread to 64 slots, "=" before every byte, and VPCOMPRESSB keeps
// the "=" slots of escaped bytes only.

#include "YEncKernels.h"
#include "YEncVectorLoop.h"

#include <immintrin.h>

#include <array>
#include <cstddef>

namespace {

using ByteTable = std::array<unsigned char, 64>;

// Entry k is k for an escapable character k, anything else otherwise; looked
// up by a byte's low six bits it equals the byte only for the escapable ones
// (all below 0x40).
constexpr ByteTable BuildEscapeTable()
{
    ByteTable table{};
    for (int k = 0; k < 64; ++k) {
        const bool escapable =
            k == 0x00 || k == 0x09 || k == 0x0A || k == 0x0D || k == 0x2E || k == 0x3D;
        table[k] = static_cast<unsigned char>(escapable ? k : k + 1);
    }
    return table;
}

// Slot 2i takes the "=" (index 64, the second source), slot 2i+1 byte first+i.
constexpr ByteTable BuildSpread(int first)
{
    ByteTable table{};
    for (std::size_t i = 0; i < 32; ++i) {
        table[2 * i] = 64;
        table[2 * i + 1] = static_cast<unsigned char>(first + static_cast<int>(i));
    }
    return table;
}

alignas(64) constexpr ByteTable EscapeTable = BuildEscapeTable();
alignas(64) constexpr ByteTable SpreadLow = BuildSpread(0);
alignas(64) constexpr ByteTable SpreadHigh = BuildSpread(32);

constexpr std::uint64_t DataSlots = 0xAAAAAAAAAAAAAAAAULL;
constexpr std::uint64_t EqualsSlots = 0x5555555555555555ULL;

// The first count slots of a vector (none for count <= 0, all from 64 up).
inline __mmask64 SlotsBelow(int count)
{
    if (count <= 0)
        return 0;
    return count >= 64 ? ~__mmask64(0) : (__mmask64(1) << count) - 1;
}

} // namespace

qint64 YEncEncodeAvx512(const unsigned char *in, qint64 length, char *out)
{
    const __m512i escapeTable = _mm512_load_si512(EscapeTable.data());
    const __m512i spreadLow = _mm512_load_si512(SpreadLow.data());
    const __m512i spreadHigh = _mm512_load_si512(SpreadHigh.data());
    const __m512i equals = _mm512_set1_epi8('=');
    char *o = out;
    int column = 0;
    qint64 done = 0;
    // The input always advances by a whole vector, so the next loads never
    // wait for the line arithmetic; a line end inside the vector is made by
    // storing the output after it two bytes further on, around the CR LF.
    for (; length - done >= 64; done += 64) {
        __m512i c = _mm512_add_epi8(_mm512_loadu_si512(in + done), _mm512_set1_epi8(42));
        // The all-ones mask form: GCC 12 flags the plain form's undefined
        // pass-through register as maybe-uninitialized.
        const __mmask64 escapes =
            _mm512_cmpeq_epi8_mask(_mm512_maskz_permutexvar_epi8(~__mmask64(0), c, escapeTable), c);
        c = _mm512_mask_add_epi8(c, escapes, c, _mm512_set1_epi8(64));
        const auto lowEscapes = static_cast<std::uint64_t>(escapes) & 0xFFFFFFFFU;
        const auto highEscapes = static_cast<std::uint64_t>(escapes) >> 32;
        const __m512i low =
            _mm512_maskz_compress_epi8(DataSlots | _pdep_u64(lowEscapes, EqualsSlots),
                                       _mm512_permutex2var_epi8(c, spreadLow, equals));
        const __m512i high =
            _mm512_maskz_compress_epi8(DataSlots | _pdep_u64(highEscapes, EqualsSlots),
                                       _mm512_permutex2var_epi8(c, spreadHigh, equals));
        const int lowCount = 32 + __builtin_popcountll(lowEscapes);
        const int produced = 64 + __builtin_popcountll(escapes);
        if (column + produced < YEncLineLength) {
            _mm512_storeu_si512(o, low);
            _mm512_storeu_si512(o + lowCount, high);
            o += produced;
            column += produced;
            continue;
        }
        // At most one line end falls in a vector: its output is at most 128
        // characters and the line it completes holds at least one of them.
        const int count = YEncVector::BytesToFill(escapes, YEncLineLength - column, 64);
        const int lineEnd = count + YEncVector::EscapesIn(escapes, count);
        const __mmask64 lowBefore = SlotsBelow(lineEnd);
        const __mmask64 highBefore = SlotsBelow(lineEnd - lowCount);
        _mm512_mask_storeu_epi8(o, lowBefore, low);
        _mm512_mask_storeu_epi8(o + 2, SlotsBelow(lowCount) & ~lowBefore, low);
        _mm512_mask_storeu_epi8(o + lowCount, highBefore, high);
        _mm512_mask_storeu_epi8(o + lowCount + 2, SlotsBelow(produced - lowCount) & ~highBefore,
                                high);
        o[lineEnd] = '\r';
        o[lineEnd + 1] = '\n';
        o += produced + 2;
        column = produced - lineEnd;
    }
    o += YEncEncodeScalarFrom(in + done, length - done, o, column);
    return o - out;
}
