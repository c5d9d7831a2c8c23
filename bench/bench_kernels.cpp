// Throughput of the posting hot paths on 1 MiB buffers: every yEnc kernel the
// CPU runs, on random data and on data in which every byte is escaped, and the
// CRC-32 byte table beside Crc32::Calculate (ISA-L when built with it).
// Each figure is the median of five repetitions of CPU time; a summary with
// the ratios follows the table.
//
// With QUILLET_BENCH_DATA_DIR set, the two input buffers are also written
// there (random.bin, worst.bin) so a peer library can be timed on the same
// bytes (bench/compare-yencode.sh).

#include "Crc32.h"
#include "Textcodecs.h"
#include "YEncKernels.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr qint64 BufferSize = qint64(1) << 20;

using Bytes = std::vector<unsigned char>;

Bytes RandomData()
{
    std::mt19937_64 generator(0x51756C6C6574); // fixed, so every run encodes the same bytes
    Bytes data(BufferSize);
    for (unsigned char &b : data)
        b = static_cast<unsigned char>(generator() >> 56);
    return data;
}

// Inputs that become NUL TAB LF CR "." "=": every byte is escaped.
Bytes WorstCaseData()
{
    constexpr unsigned char escaped[] = {0xD6, 0xDF, 0xE0, 0xE3, 0x04, 0x13};
    Bytes data(BufferSize);
    for (qint64 i = 0; i < BufferSize; ++i)
        data[i] = escaped[i % 6];
    return data;
}

void WriteData(const QString &path, const Bytes &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char *>(data.data()),
                                                       qint64(data.size())) != qint64(data.size()))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

void Encode(benchmark::State &state, YEncKernelFunction kernel, const Bytes *data)
{
    std::vector<char> out(YEncEncodedBound(qint64(data->size())));
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernel(data->data(), qint64(data->size()), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * qint64(data->size()));
}

void Checksum(benchmark::State &state, bool table, const Bytes *data)
{
    Crc32 crc;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            table ? crc.CalculateWithTable(data->data(), qint64(data->size()), false)
                  : crc.Calculate(data->data(), qint64(data->size()), false));
    }
    state.SetBytesProcessed(state.iterations() * qint64(data->size()));
}

// Keeps the median throughput of every benchmark for the summary.
class SummaryReporter final : public benchmark::ConsoleReporter
{
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                rate != run.counters.end())
                MegabytesPerSecond[BaseName(run.run_name.str())] = rate->second.value / 1e6;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> MegabytesPerSecond;

private:
    // "yenc/avx2/random/min_time:0.200/repeats:5" -> "yenc/avx2/random"
    static std::string BaseName(const std::string &name)
    {
        return name.substr(0, name.find("/min_time:"));
    }
};

// One summary line: "yEnc random   scalar   534 MB/s   avx512vbmi2   13019 MB/s   24.4x".
void PrintRatio(const SummaryReporter &reporter, const std::string &label,
                const std::string &referenceLabel, const std::string &reference,
                const std::string &fastLabel, const std::string &fast)
{
    const auto referenceRate = reporter.MegabytesPerSecond.find(reference);
    const auto fastRate = reporter.MegabytesPerSecond.find(fast);
    if (referenceRate == reporter.MegabytesPerSecond.end() ||
        fastRate == reporter.MegabytesPerSecond.end())
        return;
    std::printf("%-20s %-12s %8.0f MB/s   %-12s %8.0f MB/s   %6.1fx\n", label.c_str(),
                referenceLabel.c_str(), referenceRate->second, fastLabel.c_str(), fastRate->second,
                fastRate->second / referenceRate->second);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    static const Bytes random = RandomData();
    static const Bytes worst = WorstCaseData();
    if (const char *dir = std::getenv("QUILLET_BENCH_DATA_DIR")) {
        WriteData(QString::fromLocal8Bit(dir) + QStringLiteral("/random.bin"), random);
        WriteData(QString::fromLocal8Bit(dir) + QStringLiteral("/worst.bin"), worst);
    }

    std::string best = "scalar";
    for (const YEncKernel &kernel : YEncKernels()) {
        if (!kernel.Supported)
            continue;
        best = kernel.Name;
        for (const auto &[label, data] : {std::pair{"random", &random}, std::pair{"worst", &worst}})
            benchmark::RegisterBenchmark((std::string("yenc/") + kernel.Name + "/" + label).c_str(),
                                         Encode, kernel.Function, data)
                ->Repetitions(5)
                ->DisplayAggregatesOnly()
                ->MinTime(0.2);
    }
    for (const auto &[name, table] :
         {std::pair{"crc/table", true}, std::pair{"crc/calculate", false}})
        benchmark::RegisterBenchmark(name, Checksum, table, &random)
            ->Repetitions(5)
            ->DisplayAggregatesOnly()
            ->MinTime(0.2);

    SummaryReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::fflush(stdout);
    std::printf("\nMedians on 1 MiB buffers (MB = 10^6 bytes):\n");
    for (const char *data : {"random", "worst"}) {
        for (const YEncKernel &kernel : YEncKernels()) {
            const std::string name = kernel.Name;
            if (!kernel.Supported || name == "scalar")
                continue;
            PrintRatio(reporter, std::string(name == best ? "yEnc " : "  yEnc ") + data, "scalar",
                       std::string("yenc/scalar/") + data, name, "yenc/" + name + "/" + data);
        }
    }
    PrintRatio(reporter, "CRC-32", "table", "crc/table", "Calculate", "crc/calculate");
    return 0;
}
