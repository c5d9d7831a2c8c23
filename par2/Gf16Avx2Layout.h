#pragma once

#include <cstddef>
#include <cstdint>

namespace Gf16 {

// The split layout's conversions at AVX2 width (Gf16ShuffleAvx2.cpp); call
// only where AVX2 is present.
void PrepareSplitAvx2(uint8_t *dst, const uint8_t *src, size_t bytes);
void FinishSplitAvx2(uint8_t *dst, const uint8_t *src, size_t bytes);

} // namespace Gf16
