// CPU time of posting one large file's data path, with the file in the page
// cache: for every part of 716,800 bytes (the default 700 KiB split) reading
// it from the one opening of the file, its CRC, the yEnc encoding and the
// framing lines, exactly as the posting engine builds them, and the file's
// CRC put together from the parts'.
//
//   bench_pipeline [FILE]   (without FILE: a 1 GiB file of random bytes in a
//                            temporary folder, read once to warm the cache)

#include "Crc32.h"
#include "FileCrc.h"
#include "PartBody.h"
#include "PartReader.h"
#include "SourceFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <ctime>
#include <random>

namespace {

constexpr qint64 GeneratedSize = qint64(1) << 30;
constexpr qint64 PartSize = 716800;

double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double WallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool WriteRandomFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937_64 generator(1);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < size; done += block.size()) {
        auto *words = reinterpret_cast<quint64 *>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i)
            words[i] = generator();
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

void WarmCache(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray block(1 << 20, Qt::Uninitialized);
    while (file.read(block.data(), block.size()) > 0) {
    }
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    QString path;
    if (argc > 1) {
        path = QString::fromLocal8Bit(argv[1]);
    } else {
        path = folder.filePath(QStringLiteral("pipeline.bin"));
        std::printf("writing %lld random bytes to %s\n", static_cast<long long>(GeneratedSize),
                    qPrintable(path));
        if (!folder.isValid() || !WriteRandomFile(path, GeneratedSize)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const qint64 size = QFileInfo(path).size();
    WarmCache(path);

    const double cpuStart = CpuSeconds();
    const double wallStart = WallSeconds();
    Crc32 crc;
    // As posting does it: the file opened once, each part read once, the
    // file's checksum put together from the parts'.
    const std::unique_ptr<SourceFile> source = SourceFile::Open(path, nullptr);
    if (!source) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    PartState state;
    state.PartSize = PartSize;
    qint64 bodyBytes = 0;
    const qint64 parts = PartCountFor(size, PartSize);
    quint32 whole = 0;
    for (qint64 part = 0; part < parts; ++part) {
        state.PartsDone = part;
        state.PartNumber = part + 1;
        if (!ReadPart(state, *source, path, size, true, PartRangeOf(size, PartSize, true, part + 1),
                      nullptr)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        const qint64 length = state.NextPartBytes.size();
        BuildPartBody(state, crc);
        whole = part == 0 ? state.PartCrc : Crc32::Combine(whole, state.PartCrc, length);
        bodyBytes += state.NextPartBody.size();
    }
    const double cpuEnd = CpuSeconds();
    const double wallEnd = WallSeconds();
    // Checked outside the timing, by the separate pass posting no longer makes.
    const FileCrcResult file = ComputeFileCrc(crc, path, {});
    if (whole != file.Crc) {
        std::fprintf(stderr, "the parts' checksums do not make the file's\n");
        return 1;
    }

    std::printf("file %lld bytes, CRC %08X, %lld parts, %lld body bytes\n",
                static_cast<long long>(size), file.Crc, static_cast<long long>(parts),
                static_cast<long long>(bodyBytes));
    std::printf("CPU time of the parts, read once: %.3f s; wall %.3f s; "
                "%.0f MB/s of file per CPU second\n",
                cpuEnd - cpuStart, wallEnd - wallStart, double(size) / (cpuEnd - cpuStart) / 1e6);
    return 0;
}
