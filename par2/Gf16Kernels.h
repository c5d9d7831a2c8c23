#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Region multiply-accumulate over GF(2^16): accumulator ^= sum of
// coefficient_i * input_i, the work that makes recovery slices.
//
// The vector kernels keep slices in a split layout: every 128-byte block
// holds the low bytes of its 64 words, then their high bytes, so one vector
// register carries one byte of many words and a product splits into 8x8-bit
// pieces (shuffle tables of nibbles, or GFNI affine matrices). A slice enters
// that layout once (Prepare) and its recovery slices leave it once (Finish);
// the multiply-accumulate, done input count x recovery count times, never
// shuffles words. The scalar kernel uses the words as they are.
//
// Every buffer a kernel touches is padded to whole blocks (PaddedBytes); the
// padding of an input slice is zero, as PAR2 pads a file's last slice.

namespace Gf16 {

constexpr size_t BlockBytes = 128;

constexpr size_t PaddedBytes(size_t bytes)
{
    return (bytes + BlockBytes - 1) / BlockBytes * BlockBytes;
}

struct Kernel
{
    const char *Name;
    // Bytes of the per-coefficient table MakeTable writes.
    size_t TableBytes;
    void (*MakeTable)(uint16_t coefficient, uint8_t *table);
    // Copies `bytes` of slice data into the kernel's layout at dst and
    // zero-fills dst up to PaddedBytes(bytes).
    void (*Prepare)(uint8_t *dst, const uint8_t *src, size_t bytes);
    // Writes the first `bytes` of a slice in the kernel's layout (src holds
    // PaddedBytes(bytes)) as plain words.
    void (*Finish)(uint8_t *dst, const uint8_t *src, size_t bytes);
    // accumulator[0, bytes) ^= sum over i < inputCount of
    // table_i * inputs[i][offset, offset + bytes), where table_i starts at
    // tables + i * TableBytes. offset and bytes are multiples of BlockBytes.
    void (*MultiplyAccumulate)(uint8_t *accumulator, const uint8_t *const *inputs,
                               const uint8_t *tables, size_t inputCount, size_t offset,
                               size_t bytes);
};

// The plain kernel, always present.
const Kernel &ScalarKernel();

// Every kernel this CPU can run, scalar first, fastest last.
std::vector<const Kernel *> AvailableKernels();

// The fastest kernel this CPU can run.
const Kernel &BestKernel();

// The kernel named `name` if this CPU can run it, else nullptr.
const Kernel *KernelNamed(const char *name);

// The split layout's conversions in plain code, shared by kernels without
// their own.
void PrepareSplitScalar(uint8_t *dst, const uint8_t *src, size_t bytes);
void FinishSplitScalar(uint8_t *dst, const uint8_t *src, size_t bytes);

// The tables of the split-layout kernels: nibble products (128 bytes:
// for nibble k of a word, the low then high bytes of coefficient * (n << 4k))
// and GFNI matrices (four 8x8 bit matrices: low from low, low from high,
// high from low, high from high).
void MakeNibbleTable(uint16_t coefficient, uint8_t *table);
void MakeAffineTable(uint16_t coefficient, uint8_t *table);

// The vector kernels, each compiled for its instruction set (x86-64 only).
const Kernel &ShuffleSsse3Kernel();
const Kernel &ShuffleAvx2Kernel();
const Kernel &AffineAvx2Kernel();
const Kernel &AffineAvx512Kernel();

} // namespace Gf16
