// libFuzzer target: every yEnc kernel this CPU runs must produce the scalar
// encoder's bytes for any input, within YEncEncodedBound (the buffers are
// exactly that long, so a sanitizer build catches writes past it).

#include "Textcodecs.h"
#include "YEncKernels.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto length = static_cast<qint64>(size);
    const auto bound = static_cast<std::size_t>(YEncEncodedBound(length));
    std::vector<char> expected(bound);
    const qint64 expectedSize = YEncEncodeScalar(data, length, expected.data());
    if (expectedSize < 0 || static_cast<std::size_t>(expectedSize) > bound)
        std::abort();
    for (const YEncKernel &kernel : YEncKernels()) {
        if (!kernel.Supported)
            continue;
        std::vector<char> actual(bound);
        const qint64 actualSize = kernel.Function(data, length, actual.data());
        if (actualSize != expectedSize || std::memcmp(actual.data(), expected.data(),
                                                      static_cast<std::size_t>(expectedSize)) != 0)
            std::abort();
    }
    return 0;
}
