#pragma once

// The yEnc block encoders behind YEncEncodeInto: the scalar reference and the
// vector kernels, each built for its own instruction set. Tests and benchmarks
// walk the table to compare every kernel this CPU runs with the reference.

#include <QtGlobal>

#include <span>

// Output characters per line before a CR LF is inserted (129 when an escape
// pair starts at the 128th position).
inline constexpr int YEncLineLength = 128;

using YEncKernelFunction = qint64 (*)(const unsigned char *in, qint64 length, char *out);

struct YEncKernel
{
    const char *Name;
    YEncKernelFunction Function;
    bool Supported; // this CPU (and its operating system) runs the kernel
};

// Every kernel built into the program, reference first, fastest last.
std::span<const YEncKernel> YEncKernels();

// Continues encoding on a line that already holds column characters; returns
// the bytes written and leaves the counter in column. Vector kernels finish
// their input with it.
qint64 YEncEncodeScalarFrom(const unsigned char *in, qint64 length, char *out, int &column);

#if defined(__x86_64__) || defined(_M_X64)
qint64 YEncEncodeSse2(const unsigned char *in, qint64 length, char *out);
qint64 YEncEncodeAvx2(const unsigned char *in, qint64 length, char *out);
qint64 YEncEncodeAvx512(const unsigned char *in, qint64 length, char *out);
#endif
