#pragma once

#include "Gf16Kernels.h"
#include "Md5Pair.h"
#include "Par2Hash.h"
#include "Par2Packets.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QSaveFile;

namespace Par2 {

// One file of a set as its caller knows it before reading it through.
struct EncoderFile
{
    QByteArray Name;   // as stored in the set (UTF-8), normally the file name without folders
    uint64_t Size = 0; // a file of 0 bytes is left out of the set, as par2cmdline does
    Md5Digest First16KiBMd5{}; // MD5 of the file's first min(16 KiB, Size) bytes
};

struct EncoderSettings
{
    uint64_t SliceBytes = 0;    // a positive multiple of 4
    uint32_t RecoveryCount = 0; // recovery slices, exponents 0 .. RecoveryCount - 1
    int Threads = 2;            // threads doing the GF(2^16) work
    uint64_t MemoryLimitBytes = uint64_t(1) << 30; // for the recovery slices of one pass
    QByteArray Creator = "Quillet";
    const Gf16::Kernel *Kernel = nullptr; // nullptr: the fastest this CPU runs
};

// Builds a PAR2 2.0 recovery set (NAME.par2 and NAME.volXX+YY.par2) from
// data its caller hands it; it reads no input itself.
//
// Its packets are byte for byte those of `par2 create -s<SliceBytes>
// -c<RecoveryCount>` on the same files (Creator aside): files ordered by ID,
// their slices numbered in that order, input slice n weighted 2^(the n-th
// logarithm coprime to 65535), recovery exponents from 0.
//
// Use:
//   1. Construct with every file's name, size and first-16-KiB MD5 (the
//      slice order depends on the file IDs, which depend on that hash; a
//      caller reads those 16 KiB first). Check IsValid(); PassCount() says
//      how often the slices must be given (more than once when the recovery
//      slices of the set exceed MemoryLimitBytes; say so before starting).
//   2. For each pass: AddSlice for every slice of every file, in any order,
//      from any threads, each slice once; then EndPass(). In the first pass
//      (only then) also give every file's bytes in order with AddFileBytes,
//      from one thread per file at a time, for the whole-file MD5.
//   3. Finish() writes the files, each complete or not at all (temp name,
//      fsync, rename).
// Any failure sets Error() and makes the rest of the run fail; a run that
// left out a slice or a byte fails at EndPass or Finish and writes nothing.
class Encoder
{
public:
    // outputBase: the index file's path without ".par2".
    Encoder(const QString &outputBase, std::vector<EncoderFile> files,
            const EncoderSettings &settings);
    ~Encoder();
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    bool IsValid() const;
    QString Error() const;

    int PassCount() const { return PassTotal; }
    uint32_t InputSliceCount() const { return InputSlices; }
    uint32_t SliceCountOf(int file) const;
    // Bytes of slice `slice` of `file`: SliceBytes, less for a file's last.
    uint64_t SliceSizeOf(int file, uint32_t slice) const;
    // Bytes the recovery slices of one pass occupy in memory.
    uint64_t RecoveryMemoryBytes() const;
    const Gf16::Kernel &KernelInUse() const { return *Kernel; }
    std::vector<QString> OutputFiles() const;

    // Thread-safe. Blocks while the GF work lags behind (the buffers it
    // holds are full). False on a wrong index or size, or a repeated slice.
    bool AddSlice(int file, uint32_t slice, const uint8_t *data, size_t bytes);
    // The next bytes of `file`, in order; callers serialise per file.
    void AddFileBytes(int file, const uint8_t *data, size_t bytes);
    // AddSlice and AddFileBytes at once, for a caller that has the file's
    // slices in order (slice n is the file's next bytes): the whole-file and
    // the slice MD5 are computed in one interleaved pass, for little more
    // than the cost of one. One thread per file at a time; may be mixed with
    // AddSlice for other files.
    bool AddSliceInOrder(int file, uint32_t slice, const uint8_t *data, size_t bytes);
    // Waits for the GF work of this pass and stores its recovery slices.
    bool EndPass();
    bool Finish();

private:
    struct FileState;
    struct Batch;

    void Fail(const QString &message);
    // Checks and records a slice as given; the pass it belongs to, or -1.
    int Accept(int file, uint32_t slice, size_t bytes);
    bool Enqueue(uint32_t setSlice, const uint8_t *data, size_t bytes);
    void Submit(Batch *batch);
    void WorkerLoop(int worker);
    bool WriteRecoverySlices();
    bool OpenOutputs();

    QString OutputBase;
    EncoderSettings Settings;
    const Gf16::Kernel *Kernel;
    uint64_t PaddedSliceBytes = 0;
    std::vector<FileState> Files;
    std::vector<int> SetOrder; // caller's file indexes in the set's order
    uint32_t InputSlices = 0;
    std::vector<uint16_t> Constants;
    QByteArray MainPacketBody;
    Md5Digest SetIdentity{};
    std::vector<VolumeFile> Volumes;
    uint32_t RecoveryPerPass = 0;
    int PassTotal = 1;
    int CurrentPass = 0;
    bool PassEnded = false;
    bool Finished = false;

    struct AlignedFree
    {
        void operator()(uint8_t *memory) const;
    };
    std::unique_ptr<uint8_t, AlignedFree> RecoveryMemory;
    std::vector<std::unique_ptr<Batch>> Batches;
    size_t BatchSlots = 0;

    mutable std::mutex Mutex;
    std::condition_variable Changed;
    QString FirstError;
    std::vector<uint8_t> Received; // per slice of the set, this pass
    uint32_t ReceivedCount = 0;
    Batch *Filling = nullptr;
    std::deque<Batch *> Jobs;
    uint64_t FirstJobSequence = 0;
    uint64_t NextSequence = 0;
    std::vector<uint64_t> WorkerNext;
    bool Stopping = false;
    std::vector<std::thread> Workers;

    std::vector<std::unique_ptr<QSaveFile>> VolumeOutputs;
};

// The slice size for a batch: the requested one rounded up to a multiple
// of 4, then grown by whole multiples until the set has at most 32,768
// input slices.
uint64_t ChooseSliceBytes(uint64_t requested, const std::vector<uint64_t> &fileSizes);
uint32_t InputSliceCountFor(uint64_t sliceBytes, const std::vector<uint64_t> &fileSizes);
// percent of the input slices, rounded up to whole slices.
uint32_t RecoveryCountFor(double percent, uint32_t inputSlices);

} // namespace Par2
