#pragma once

#include "Par2Hash.h"

#include <cstddef>
#include <cstdint>

namespace Par2 {

// One MD5 stream of our own, in the shape Md5Pair needs.
struct Md5State
{
    uint32_t Words[4] = {0x67452301U, 0xefcdab89U, 0x98badcfeU, 0x10325476U};
    uint8_t Pending[64] = {};
    size_t PendingBytes = 0;
    uint64_t Length = 0;

    void Add(const uint8_t *data, size_t bytes);
    void AddZeros(uint64_t bytes);
    Md5Digest Finish() const;
};

// Two MD5 streams over the same bytes, a file's and its current slice's,
// computed together. One MD5 is a chain of dependent steps that leaves most
// of a core idle; the two chains interleaved cost little more than one,
// where two library calls cost twice. `slice` starts empty for each slice;
// `file` goes on across the file's slices.
void AddToBoth(Md5State &file, Md5State &slice, const uint8_t *data, size_t bytes);

} // namespace Par2
