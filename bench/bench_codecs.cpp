// Throughput of the yEnc encoder and the CRC-32 on 1 MiB blocks, for random
// data and for the worst case (every byte escaped), next to their scalar
// references. Run: build/bench/bench_codecs

#include "Crc32.h"
#include "Textcodecs.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 BlockSize = qint64(1024) * 1024;

enum class Data { Random, WorstCase };

const QByteArray &Block(Data kind)
{
    // Built on first call and kept for the process; the fixed seed gives the same bytes every run,
    // so results can be compared across runs.
    static const QByteArray random = [] {
        QByteArray bytes(BlockSize, Qt::Uninitialized);
        QRandomGenerator generator(42);
        for (char &c : bytes)
            c = static_cast<char>(generator.bounded(256));
        return bytes;
    }();
    // 0xD6 + 42 is NUL: every byte becomes an escape pair.
    static const QByteArray worstCase(BlockSize, '\xD6');
    return kind == Data::Random ? random : worstCase;
}

// Shows as "MB=537/s": decimal megabytes per second of CPU time.
void ReportThroughput(benchmark::State &state, qint64 bytesPerIteration)
{
    // Total bytes over the run: 1000 iterations of 1 MiB are 1,048,576,000 bytes, and kIsRate
    // divides the resulting 1048.576 MB counter by the elapsed time.
    const qint64 bytes = qint64(state.iterations()) * bytesPerIteration;
    state.SetBytesProcessed(bytes);
    state.counters["MB"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
}

void YEncEncodeBlockBench(benchmark::State &state, Data kind)
{
    const QByteArray &block = Block(kind);
    for (auto _ : state) {
        // A new QByteArray is returned each pass, so allocating the output is part of this figure.
        QByteArray encoded = YEncEncodeBlock(block.constData(), block.size());
        benchmark::DoNotOptimize(encoded.data());
    }
    ReportThroughput(state, block.size());
}

void YEncEncodeScalarBench(benchmark::State &state, Data kind)
{
    const QByteArray &block = Block(kind);
    // The scalar path writes into a buffer sized once by YEncEncodedBound outside the loop, so
    // only the encoding is timed.
    QByteArray out(YEncEncodedBound(block.size()), Qt::Uninitialized);
    for (auto _ : state) {
        const qint64 written = YEncEncodeScalar(
            reinterpret_cast<const unsigned char *>(block.constData()), block.size(), out.data());
        benchmark::DoNotOptimize(written);
        // Keeps the writes into out from being treated as dead stores and dropped.
        benchmark::ClobberMemory();
    }
    ReportThroughput(state, block.size());
}

void CrcCalculateBench(benchmark::State &state, Data kind)
{
    const QByteArray &block = Block(kind);
    Crc32 crc;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc.Calculate(block.constData(), block.size(), false));
    ReportThroughput(state, block.size());
}

void CrcTableBench(benchmark::State &state, Data kind)
{
    const QByteArray &block = Block(kind);
    Crc32 crc;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc.CalculateWithTable(block.constData(), block.size(), false));
    ReportThroughput(state, block.size());
}

} // namespace

// Each capture registers one run per function and data kind, named like
// YEncEncodeBlockBench/random.
BENCHMARK_CAPTURE(YEncEncodeBlockBench, random, Data::Random);
BENCHMARK_CAPTURE(YEncEncodeBlockBench, worst_case, Data::WorstCase);
BENCHMARK_CAPTURE(YEncEncodeScalarBench, random, Data::Random);
BENCHMARK_CAPTURE(YEncEncodeScalarBench, worst_case, Data::WorstCase);
BENCHMARK_CAPTURE(CrcCalculateBench, random, Data::Random);
BENCHMARK_CAPTURE(CrcCalculateBench, worst_case, Data::WorstCase);
BENCHMARK_CAPTURE(CrcTableBench, random, Data::Random);
BENCHMARK_CAPTURE(CrcTableBench, worst_case, Data::WorstCase);

BENCHMARK_MAIN();
