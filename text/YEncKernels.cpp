/*
 * Lists the yEnc encoders built into the program with whether this CPU can run them, and picks the
 * one YEncEncodeInto uses. On x86-64 the features are probed once and the table runs from slowest
 * to fastest, with the scalar and SSE2 entries always usable; elsewhere the table holds the scalar
 * encoder only. FastestKernel takes the last supported entry, so any added kernel must keep that
 * order.
 */
#include "YEncKernels.h"
#include "Textcodecs.h"

#include <array>

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#endif

namespace {

#if defined(__x86_64__) || defined(_M_X64)

struct CpuFeatures
{
    bool Avx2 = false;
    bool Avx512 = false; // BW, VBMI and VBMI2 with the BMI2 and POPCNT they lean on
};

// CPUID says what the processor has; XGETBV says whether the operating
// system saves the wider registers, without which they cannot be used.
CpuFeatures DetectCpuFeatures()
{
    CpuFeatures features;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // When leaf 1 is unavailable, every feature stays false.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return features;
    const bool osSavesYmm = [ecx] {
        if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0)
            return false;
        return true;
    }();
    const bool popcnt = (ecx & bit_POPCNT) != 0;
    // Leaf 7 holds the AVX2 and AVX-512 bits and must exist; without OS support for the wider
    // registers, neither kernel is enabled.
    if (!osSavesYmm || __get_cpuid_max(0, nullptr) < 7)
        return features;
    unsigned xcr0Low = 0, xcr0High = 0;
    // xgetbv with ECX 0 reads XCR0 and is only valid once OSXSAVE is known to be set, which the
    // check above ensures.
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    const bool ymmState = (xcr0Low & 0x6U) == 0x6U;
    // The ZMM mask contains the YMM bits, so zmmState implies ymmState.
    const bool zmmState = (xcr0Low & 0xE6U) == 0xE6U;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const bool bmi2 = (ebx & bit_BMI2) != 0;
    features.Avx2 = ymmState && popcnt && (ebx & bit_AVX2) != 0;
    features.Avx512 = zmmState && popcnt && bmi2 && (ebx & bit_AVX512F) != 0 &&
                      (ebx & bit_AVX512BW) != 0 && (ecx & bit_AVX512VBMI) != 0 &&
                      (ecx & bit_AVX512VBMI2) != 0;
    return features;
}

#endif

std::span<const YEncKernel> KernelTable()
{
#if defined(__x86_64__) || defined(_M_X64)
    // Static locals are initialised once, on the first call, even when several threads call at the
    // same time.
    static const CpuFeatures cpu = DetectCpuFeatures();
    static const std::array<YEncKernel, 4> kernels = {{
        {"scalar", YEncEncodeScalar, true},
        {"sse2", YEncEncodeSse2, true},
        {"avx2", YEncEncodeAvx2, cpu.Avx2},
        {"avx512vbmi2", YEncEncodeAvx512, cpu.Avx512},
    }};
#else
    static const std::array<YEncKernel, 1> kernels = {{{"scalar", YEncEncodeScalar, true}}};
#endif
    return kernels;
}

YEncKernelFunction FastestKernel()
{
    YEncKernelFunction fastest = YEncEncodeScalar;
    for (const YEncKernel &kernel : KernelTable()) {
        if (kernel.Supported)
            fastest = kernel.Function;
    }
    return fastest;
}

} // namespace

std::span<const YEncKernel> YEncKernels()
{
    return KernelTable();
}

qint64 YEncEncodeInto(const unsigned char *in, qint64 length, char *out)
{
    // Chosen once; the CPU does not change under a running program.
    static const YEncKernelFunction kernel = FastestKernel();
    return kernel(in, length, out);
}
