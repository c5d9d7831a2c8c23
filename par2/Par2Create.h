#pragma once

#include "Par2Encoder.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace Par2 {

struct CreateSettings
{
    uint64_t SliceBytes = 716800; // grown to a larger multiple when the files need it
    double RecoveryPercent = 10;  // of the input slices, rounded up to whole slices
    int RecoveryCount = -1;       // when >= 0, this many recovery slices instead of the percentage
    int Threads = 2;
    uint64_t MemoryLimitBytes = uint64_t(1) << 30;
    QByteArray Creator = "Quillet";
    const Gf16::Kernel *Kernel = nullptr;
    // The whole-file MD5 on a thread of its own, beside the slice hashes,
    // instead of both in one interleaved pass on the reading thread. The
    // interleaved pass needs less CPU in all (measured: bench/compare-par2.sh);
    // this stays for comparison.
    bool WholeFileMd5OnOwnThread = false;
};

struct CreateResult
{
    bool Succeeded = false;
    QString Error;
    uint64_t SliceBytes = 0;
    uint32_t InputSlices = 0;
    uint32_t RecoverySlices = 0;
    int Passes = 0;
    uint64_t BytesRead = 0;
    std::vector<QString> Files;
};

// The standalone case: reads `paths` (each once per pass, plus its first
// 16 KiB) and writes the set OUTPUTBASE.par2 and its recovery files. The
// files' names in the set are their names without folders. `say` hears
// what a user should know before the work starts (passes, slice size).
// The reading thread hashes (whole file and slice MD5 interleaved, CRC-32)
// while the encoder's threads do the GF work.
CreateResult CreateFromFiles(const QStringList &paths, const QString &outputBase,
                             const CreateSettings &settings,
                             const std::function<void(const QString &)> &say = {});

} // namespace Par2
