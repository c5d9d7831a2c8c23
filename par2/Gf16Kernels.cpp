/*
 * Holds the kernel list and the pieces the kernels share. The scalar kernel keeps plain words: its
 * table is the coefficient's two raw bytes, and its work goes through MultiplyAccumulateReference.
 * The split-layout helpers convert between plain words and the block layout in plain code.
 * MakeNibbleTable and MakeAffineTable turn a coefficient into the look-up tables or bit matrices
 * that the vector MultiplyAccumulate functions read. AvailableKernels probes the CPU, and
 * BestKernel and KernelNamed choose from its list.
 */
#include "Gf16Kernels.h"

#include "Gf16.h"

#include <cstring>

namespace Gf16 {

namespace {

void MakeScalarTable(uint16_t coefficient, uint8_t *table)
{
    std::memcpy(table, &coefficient, sizeof coefficient);
}

void PrepareScalar(uint8_t *dst, const uint8_t *src, size_t bytes)
{
    std::memcpy(dst, src, bytes);
    std::memset(dst + bytes, 0, PaddedBytes(bytes) - bytes);
}

void FinishScalar(uint8_t *dst, const uint8_t *src, size_t bytes)
{
    std::memcpy(dst, src, bytes);
}

void MultiplyAccumulateScalar(uint8_t *accumulator, const uint8_t *const *inputs,
                              const uint8_t *tables, size_t inputCount, size_t offset, size_t bytes)
{
    for (size_t i = 0; i < inputCount; ++i) {
        uint16_t coefficient = 0;
        // Table i is the two bytes at tables + 2 * i, as MakeScalarTable stored them.
        std::memcpy(&coefficient, tables + i * sizeof coefficient, sizeof coefficient);
        MultiplyAccumulateReference(accumulator, inputs[i] + offset, coefficient, bytes);
    }
}

const Kernel scalarKernel{
    "scalar", 2, MakeScalarTable, PrepareScalar, FinishScalar, MultiplyAccumulateScalar};

} // namespace

const Kernel &ScalarKernel()
{
    return scalarKernel;
}

std::vector<const Kernel *> AvailableKernels()
{
    // Kernels are pushed from slowest to fastest, so back() is the fastest; the scalar kernel is
    // always first.
    std::vector<const Kernel *> kernels{&scalarKernel};
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // __builtin_cpu_supports takes only a literal.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3"))
        kernels.push_back(&ShuffleSsse3Kernel());
    if (__builtin_cpu_supports("avx2"))
        kernels.push_back(&ShuffleAvx2Kernel());
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni"))
        kernels.push_back(&AffineAvx2Kernel());
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni"))
        kernels.push_back(&AffineAvx512Kernel());
#endif
    return kernels;
}

const Kernel &BestKernel()
{
    // Chosen on the first call and kept in a function-local static, so the CPU probe runs once.
    static const Kernel *best = AvailableKernels().back();
    return *best;
}

const Kernel *KernelNamed(const char *name)
{
    // Builds the list afresh on each call and returns the first exact name match.
    for (const Kernel *kernel : AvailableKernels())
        if (std::strcmp(kernel->Name, name) == 0)
            return kernel;
    return nullptr;
}

void PrepareSplitScalar(uint8_t *dst, const uint8_t *src, size_t bytes)
{
    const size_t padded = PaddedBytes(bytes);
    for (size_t block = 0; block < padded; block += BlockBytes) {
        for (size_t word = 0; word < BlockBytes / 2; ++word) {
            const size_t at = block + 2 * word;
            // Example: in block 0, word 3 moves src[6] to dst[3] and src[7] to dst[67]. Positions
            // at or past bytes become zero padding.
            dst[block + word] = at < bytes ? src[at] : 0;
            dst[block + BlockBytes / 2 + word] = at + 1 < bytes ? src[at + 1] : 0;
        }
    }
}

void FinishSplitScalar(uint8_t *dst, const uint8_t *src, size_t bytes)
{
    for (size_t at = 0; at < bytes; ++at) {
        // Inverse mapping. Example: at = 131 lies in block 128, word 1, and is odd, so it reads
        // src[128 + 1 + 64] = src[193].
        const size_t block = at / BlockBytes * BlockBytes;
        const size_t word = (at - block) / 2;
        dst[at] = src[block + word + ((at & 1) ? BlockBytes / 2 : 0)];
    }
}

void MakeNibbleTable(uint16_t coefficient, uint8_t *table)
{
    // Entry n of section k is the product with n placed in nibble k. Multiplying by a constant is
    // linear over XOR, so a word's product is the XOR of four look-ups.
    for (int nibble = 0; nibble < 4; ++nibble) {
        for (int n = 0; n < 16; ++n) {
            const uint16_t product =
                Multiply(coefficient, static_cast<uint16_t>(n << (4 * nibble)));
            table[nibble * 16 + n] = static_cast<uint8_t>(product);
            table[64 + nibble * 16 + n] = static_cast<uint8_t>(product >> 8);
        }
    }
}

void MakeAffineTable(uint16_t coefficient, uint8_t *table)
{
    // Column j of the 16x16 bit matrix of "multiply by coefficient" is the
    // product with x^j. GFNI's affine instruction takes output bit i from
    // byte 7 - i of its 64-bit matrix.
    uint16_t columns[16];
    for (int j = 0; j < 16; ++j)
        columns[j] = Multiply(coefficient, static_cast<uint16_t>(1U << j));
    const int pieces[4][2] = {{0, 0}, {0, 8}, {8, 0}, {8, 8}}; // {output bit base, input bit base}
    for (int piece = 0; piece < 4; ++piece) {
        uint64_t matrix = 0;
        // Row i is output bit base + i, and its bit j is that bit of column input base + j.
        // Example: piece 1 {0, 8} takes bit i of coefficient * x^(8 + j), giving low output bits
        // from the input high byte.
        for (int i = 0; i < 8; ++i) {
            uint64_t row = 0;
            for (int j = 0; j < 8; ++j)
                row |= uint64_t((columns[pieces[piece][1] + j] >> (pieces[piece][0] + i)) & 1U)
                       << j;
            matrix |= row << (8 * (7 - i));
        }
        std::memcpy(table + static_cast<size_t>(piece) * 8, &matrix, sizeof matrix);
    }
}

} // namespace Gf16
