/*
 * Runs MD5 on two streams of the same data. An Md5State keeps four chaining words, a partial
 * 64-byte block and the total length. Add compresses whole blocks and buffers the rest, and Finish
 * pads a copy. AddToBoth tops up each stream's partial block first. When both streams are on block
 * boundaries it runs CompressTwo on blocks at each stream's own offset into data, and hands what
 * remains to Add.
 */
#include "Md5Pair.h"

#include <algorithm>
#include <cstring>

namespace Par2 {

namespace {

// Per-step additive constants and rotation counts for the 64 steps, indexed by step; each 16 steps
// form one round.
constexpr uint32_t Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int Shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, //
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, //
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, //
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

inline uint32_t RotateLeft(uint32_t value, int count)
{
    // count is never 0 here (Shifts holds 4 to 23), so 32 - count stays a valid shift.
    return (value << count) | (value >> (32 - count));
}

// MD5 reads its words little-endian; compilers make this one load where the
// machine is little-endian.
inline uint32_t Word(const uint8_t *block, int index)
{
    const uint8_t *at = block + static_cast<ptrdiff_t>(index) * 4;
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

template <int Step>
inline void Round(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, const uint8_t *block)
{
    uint32_t mixed = 0;
    int index = 0;
    // Step picks the mixing function and message word. Example: step 16 reads word (5 * 16 + 1) %
    // 16 = 1, step 32 word (3 * 32 + 5) % 16 = 5, and step 48 word 0.
    if constexpr (Step < 16) {
        mixed = d ^ (b & (c ^ d));
        index = Step;
    } else if constexpr (Step < 32) {
        mixed = c ^ (d & (b ^ c));
        index = (5 * Step + 1) % 16;
    } else if constexpr (Step < 48) {
        mixed = b ^ c ^ d;
        index = (3 * Step + 5) % 16;
    } else {
        mixed = c ^ (b | ~d);
        index = (7 * Step) % 16;
    }
    a = b + RotateLeft(a + mixed + Sines[Step] + Word(block, index), Shifts[Step]);
}

// Steps of both streams side by side; the compiler interleaves the two
// independent chains.
template <int Step, bool Both>
inline void Steps(uint32_t (&x)[4], const uint8_t *blockX, uint32_t (&y)[4], const uint8_t *blockY)
{
    if constexpr (Step < 64) {
        // Roles rotate instead of values moving. Step 0 updates x[0] with x[1], x[2], x[3]; step 1
        // updates x[3] with x[0], x[1], x[2]. After 64 steps the roles are back where they
        // started.
        constexpr int A = (64 - Step) % 4;
        constexpr int B = (A + 1) % 4;
        constexpr int C = (A + 2) % 4;
        constexpr int D = (A + 3) % 4;
        Round<Step>(x[A], x[B], x[C], x[D], blockX);
        if constexpr (Both)
            Round<Step>(y[A], y[B], y[C], y[D], blockY);
        Steps<Step + 1, Both>(x, blockX, y, blockY);
    }
}

void Compress(uint32_t *state, const uint8_t *block)
{
    uint32_t x[4] = {state[0], state[1], state[2], state[3]};
    // With Both false, y is never read or written; the array only fills the reference parameter.
    uint32_t unused[4] = {};
    Steps<0, false>(x, block, unused, nullptr);
    // The block's result is added into the chaining words.
    for (int i = 0; i < 4; ++i)
        state[i] += x[i];
}

void CompressTwo(uint32_t *stateX, const uint8_t *blockX, uint32_t *stateY, const uint8_t *blockY)
{
    uint32_t x[4] = {stateX[0], stateX[1], stateX[2], stateX[3]};
    uint32_t y[4] = {stateY[0], stateY[1], stateY[2], stateY[3]};
    Steps<0, true>(x, blockX, y, blockY);
    for (int i = 0; i < 4; ++i) {
        stateX[i] += x[i];
        stateY[i] += y[i];
    }
}

// Fills the stream's pending block from data; returns the bytes taken.
size_t TopUp(Md5State &state, const uint8_t *data, size_t bytes)
{
    // With nothing pending it takes nothing, so a stream on a block boundary reads whole blocks
    // straight from data.
    if (state.PendingBytes == 0)
        return 0;
    const size_t take = std::min(bytes, 64 - state.PendingBytes);
    std::memcpy(state.Pending + state.PendingBytes, data, take);
    state.PendingBytes += take;
    state.Length += take;
    if (state.PendingBytes == 64) {
        Compress(state.Words, state.Pending);
        state.PendingBytes = 0;
    }
    return take;
}

void KeepTail(Md5State &state, const uint8_t *data, size_t bytes)
{
    std::memcpy(state.Pending, data, bytes);
    state.PendingBytes = bytes;
    state.Length += bytes;
}

} // namespace

void Md5State::Add(const uint8_t *data, size_t bytes)
{
    const size_t taken = TopUp(*this, data, bytes);
    data += taken;
    bytes -= taken;
    // Returning here matters when TopUp took everything without completing the block. KeepTail
    // would otherwise reset the partial block to zero bytes.
    if (bytes == 0)
        return;
    // PendingBytes is 0 here, so whole blocks come straight from data and the tail under 64 bytes
    // goes into Pending.
    for (; bytes >= 64; data += 64, bytes -= 64, Length += 64)
        Compress(Words, data);
    KeepTail(*this, data, bytes);
}

void Md5State::AddZeros(uint64_t bytes)
{
    // Zeros are fed in 4096-byte chunks, so any 64-bit count works without a buffer of that size.
    static const uint8_t zeros[4096] = {};
    while (bytes > 0) {
        const size_t now = static_cast<size_t>(std::min<uint64_t>(bytes, sizeof zeros));
        Add(zeros, now);
        bytes -= now;
    }
}

Md5Digest Md5State::Finish() const
{
    // A copy is padded, so the stream itself can still take more data after Finish.
    Md5State last = *this;
    // Read before padding, which also raises Length.
    const uint64_t bits = Length * 8;
    const uint8_t marker = 0x80;
    last.Add(&marker, 1);
    const uint8_t zeros[64] = {};
    // The zeros bring the pending block to 56 bytes, so the 8 length bytes complete it. Example:
    // 10 pending gives (120 - 10) % 64 = 46 zeros; 60 pending gives 60, completing one block and
    // leaving 56.
    last.Add(zeros, (56 + 64 - last.PendingBytes) % 64);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<uint8_t>(bits >> (8 * i));
    last.Add(length, 8);
    Md5Digest digest{};
    // Digest byte i is byte i % 4 of Words[i / 4], little-endian like the length.
    for (size_t i = 0; i < 16; ++i)
        digest[i] = static_cast<uint8_t>(last.Words[i / 4] >> (8 * (i % 4)));
    return digest;
}

void AddToBoth(Md5State &file, Md5State &slice, const uint8_t *data, size_t bytes)
{
    // Each stream first completes the block it has pending; from there both
    // take whole blocks straight from data, at their own offsets.
    const size_t fileStart = TopUp(file, data, bytes);
    // Example: file pending 20, slice pending 0. The file takes 44 bytes and the slice none, so
    // pairs start at data + 44 and data + 0.
    const size_t sliceStart = TopUp(slice, data, bytes);
    size_t fileAt = fileStart;
    size_t sliceAt = sliceStart;
    // A stream still pending here had all of data used by TopUp; the other stream carries on alone
    // through Add.
    if (file.PendingBytes == 0 && slice.PendingBytes == 0) {
        // Stops when either stream runs short. The offsets differ, so the other stream may still
        // hold a whole block, which Add compresses.
        while (fileAt + 64 <= bytes && sliceAt + 64 <= bytes) {
            CompressTwo(file.Words, data + fileAt, slice.Words, data + sliceAt);
            fileAt += 64;
            sliceAt += 64;
        }
        // CompressTwo does not update Length, so the paired bytes are counted here; TopUp already
        // counted its own.
        file.Length += fileAt - fileStart;
        slice.Length += sliceAt - sliceStart;
    }
    // A stream reaching Add has nothing pending, so Add compresses its remaining whole blocks and
    // keeps the tail.
    if (fileAt < bytes)
        file.Add(data + fileAt, bytes - fileAt);
    if (sliceAt < bytes)
        slice.Add(data + sliceAt, bytes - sliceAt);
}

} // namespace Par2
