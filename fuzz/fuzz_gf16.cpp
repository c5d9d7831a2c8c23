// libFuzzer target: every GF(2^16) kernel this CPU runs must give the plain
// word-by-word product for any inputs and coefficients, through its own
// layout. The input: a count (1..8), the coefficients, then the slices, of
// equal length. Buffers are exactly as long as the kernels may touch, so a
// sanitizer build catches reads or writes past them.

#include "Gf16.h"
#include "Gf16Kernels.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t count = data[0] % 8 + 1;
    if (size < 1 + 2 * count)
        return 0;
    std::vector<std::uint16_t> coefficients(count);
    for (std::size_t i = 0; i < count; ++i)
        coefficients[i] = static_cast<std::uint16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
    const std::uint8_t *slices = data + 1 + 2 * count;
    const std::size_t bytes = (size - 1 - 2 * count) / count / 2 * 2;
    if (bytes == 0)
        return 0;

    std::vector<std::uint8_t> expected(bytes, 0x5A);
    for (std::size_t i = 0; i < count; ++i)
        Gf16::MultiplyAccumulateReference(expected.data(), slices + i * bytes, coefficients[i],
                                          bytes);

    const std::size_t padded = Gf16::PaddedBytes(bytes);
    const std::vector<std::uint8_t> start(bytes, 0x5A);
    for (const Gf16::Kernel *kernel : Gf16::AvailableKernels()) {
        std::vector<std::vector<std::uint8_t>> prepared(count, std::vector<std::uint8_t>(padded));
        std::vector<const std::uint8_t *> pointers;
        std::vector<std::uint8_t> tables(count * kernel->TableBytes);
        for (std::size_t i = 0; i < count; ++i) {
            kernel->Prepare(prepared[i].data(), slices + i * bytes, bytes);
            pointers.push_back(prepared[i].data());
            kernel->MakeTable(coefficients[i], tables.data() + i * kernel->TableBytes);
        }
        std::vector<std::uint8_t> accumulator(padded);
        kernel->Prepare(accumulator.data(), start.data(), bytes);
        kernel->MultiplyAccumulate(accumulator.data(), pointers.data(), tables.data(), count, 0,
                                   padded);
        std::vector<std::uint8_t> actual(bytes);
        kernel->Finish(actual.data(), accumulator.data(), bytes);
        if (actual != expected)
            std::abort();
    }
    return 0;
}
