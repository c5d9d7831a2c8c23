#pragma once

// The line bookkeeping shared by the vector kernels. A kernel encodes Width
// input bytes at a time into their escaped form (every escaped byte becomes
// "=" and the byte plus 64) and reports which of them it escaped; this loop
// decides where the CR LF goes. Everything here has internal linkage, so each
// kernel's file compiles its own copy with its own instruction set.
//
// When a vector would cross the end of the line, the escape mask tells how
// many of its bytes still fit: the line ends after the byte that brings the
// counter to 128 or more, so an escape pair starting at column 128 makes a
// 129-character line. Only those bytes are kept, CR LF follows, and the next
// vector starts right after them.

#include "YEncKernels.h"

#include <cstdint>

namespace YEncVector {

// Escaped bytes among the first count bytes of the vector.
static inline int EscapesIn(std::uint64_t escapes, int count)
{
    const std::uint64_t first = count >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << count) - 1;
    return __builtin_popcountll(escapes & first);
}

// The smallest count of input bytes whose output (count plus its escapes)
// fills room characters; the caller knows the whole vector fills them.
static inline int BytesToFill(std::uint64_t escapes, int room, int width)
{
    // No solution lies below room minus the escapes of the first room bytes,
    // and each step below stays under the solution as output grows by at most
    // two per byte; random data needs no step at all.
    int count = room - EscapesIn(escapes, room < width ? room : width);
    int filled = count + EscapesIn(escapes, count);
    while (filled < room) {
        count += (room - filled + 1) / 2;
        filled = count + EscapesIn(escapes, count);
    }
    return count;
}

// encodeVector(in, out) encodes Width bytes at in into out (it may write up to
// 2 * Width bytes) and returns the escape mask, bit i for byte i. Whatever it
// writes past the kept output is overwritten later or lies past the end; the
// writes stay within YEncEncodedBound of the whole input.
template <int Width, typename EncodeVector>
static inline qint64 EncodeWithVectors(const unsigned char *in, qint64 length, char *out,
                                       EncodeVector encodeVector)
{
    char *o = out;
    int column = 0;
    qint64 done = 0;
    while (length - done >= Width) {
        const std::uint64_t escapes = encodeVector(in + done, o);
        const int produced = Width + __builtin_popcountll(escapes);
        if (column + produced < YEncLineLength) {
            o += produced;
            column += produced;
            done += Width;
            continue;
        }
        const int count = BytesToFill(escapes, YEncLineLength - column, Width);
        o += count + EscapesIn(escapes, count);
        *o++ = '\r';
        *o++ = '\n';
        column = 0;
        done += count;
    }
    o += YEncEncodeScalarFrom(in + done, length - done, o, column);
    return o - out;
}

} // namespace YEncVector
