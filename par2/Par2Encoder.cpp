/*
 * Computes and writes a PAR2 recovery set from input slices that a caller feeds in. The
 * constructor numbers the non-empty files' slices in file-id order, splits the recovery slices
 * into memory passes, allocates buffers, starts the workers and opens the volume files. In each
 * pass, every slice is checked by Accept, checksummed in the first pass, and copied by Enqueue
 * into one of two batches. Submit queues a full batch, and each worker multiplies it into its own
 * byte range of the pass's recovery slices. EndPass flushes the pass and writes its packets, and
 * Finish writes the index and appends the critical packets. Mutex and Changed coordinate all
 * threads.
 */
#include "Par2Encoder.h"

#include "Gf16.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace Par2 {

namespace {

// Input slices multiplied into the recovery slices together: the recovery
// data is loaded and stored once per batch, so a larger batch means less
// memory traffic, at SliceBytes of buffer per slot (twice, one filling while
// one is worked on).
constexpr size_t MaxBatchSlots = 16;
// With padded slices of 716800 bytes, 12 MiB makes 17 slots, which is clamped to MaxBatchSlots
// (16). Very large slices still get at least 4 slots.
constexpr uint64_t BatchMemoryBudget = 12ULL << 20;
// Bytes of every recovery slice worked on before the next: a batch's inputs
// for one tile stay in the core's caches while all recovery slices pass.
constexpr uint64_t TileBytes = 4096;
// The most input slices a set may hold. ChooseSliceBytes grows the slice size until the files fit,
// and the constructor refuses a set with more.
constexpr uint32_t MaxInputSlices = 32768;

} // namespace

// Kept per input file, in the caller's order. Empty files have InSet false, no slices and no id,
// and are skipped throughout.
struct Encoder::FileState
{
    EncoderFile Info;
    // Derived from the first-16KiB MD5, the size and the name. It orders the set and identifies
    // the file in its packets.
    Md5Digest Id{};
    bool InSet = false;
    uint32_t Slices = 0;
    uint32_t FirstSlice = 0; // in the set's numbering
    std::vector<SliceChecksum> Checksums;
    // WholeMd5 and BytesHashed are fed either by AddSliceInOrder or by AddFileBytes. Finish
    // requires BytesHashed to equal the file size.
    Md5State WholeMd5;
    uint64_t BytesHashed = 0;
};

// A group of prepared input slices that are multiplied in together. Its state goes Free, then
// Filling while Enqueue callers claim slots, then Queued once submitted, and back to Free when the
// last worker is done with it.
struct Encoder::Batch
{
    enum class State { Free, Filling, Queued };
    State Now = State::Free;
    std::vector<uint8_t *> Slots;
    std::vector<uint32_t> SetSlices;
    std::vector<uint8_t> Tables; // per recovery slice of the pass, per slot
    // Claimed counts slots handed out and Filled counts those whose copy is complete. Count is the
    // number of slots submitted, below BatchSlots only for a pass's last batch.
    size_t Claimed = 0;
    size_t Filled = 0;
    size_t Count = 0;
    // Starts at the thread count; the worker that brings it to zero frees the batch.
    int WorkersLeft = 0;
    std::unique_ptr<uint8_t, AlignedFree> Memory;
};

void Encoder::AlignedFree::operator()(uint8_t *memory) const
{
    std::free(memory);
}

namespace {

// The recovery slices and batch buffers are large and touched whole: in
// 2 MiB pages where the system offers them on request, a first touch costs
// one page fault per 2 MiB instead of one per 4 KiB.
uint8_t *AllocateAligned(uint64_t bytes)
{
    constexpr uint64_t HugePage = 2ULL << 20;
    // aligned_alloc needs the size to be a multiple of the alignment, hence the rounding. For
    // example, 3 MiB becomes 4 MiB at 2 MiB alignment, 1000 bytes becomes 1024 at 64, and zero
    // bytes still gets 64.
    const uint64_t alignment = bytes >= HugePage ? HugePage : 64;
    const uint64_t rounded =
        std::max<uint64_t>(alignment, (bytes + alignment - 1) / alignment * alignment);
    auto *memory = static_cast<uint8_t *>(std::aligned_alloc(alignment, rounded));
#ifdef __linux__
    if (memory && alignment == HugePage)
        madvise(memory, rounded, MADV_HUGEPAGE); // advice only: without it, plain pages
#endif
    return memory;
}

} // namespace

Encoder::Encoder(const QString &outputBase, std::vector<EncoderFile> files,
                 const EncoderSettings &settings)
    : OutputBase(outputBase), Settings(settings),
      Kernel(settings.Kernel ? settings.Kernel : &Gf16::BestKernel())
{
    // At least one thread is kept, because WorkerLoop divides each slice among the threads and
    // WriteRecoverySlices steps by their count.
    Settings.Threads = std::max(1, Settings.Threads);
    // The slice size must be a positive multiple of 4; ChooseSliceBytes produces such sizes.
    if (Settings.SliceBytes == 0 || Settings.SliceBytes % 4 != 0) {
        Fail(QStringLiteral("The PAR2 slice size %1 is not a positive multiple of 4.")
                 .arg(Settings.SliceBytes));
        return;
    }
    PaddedSliceBytes = Gf16::PaddedBytes(Settings.SliceBytes);
    Files.resize(files.size());
    std::vector<int> inSet;
    for (size_t i = 0; i < files.size(); ++i) {
        FileState &file = Files[i];
        file.Info = std::move(files[i]);
        // Empty files get no slices or id and stay out of the set and its numbering.
        file.InSet = file.Info.Size > 0;
        if (!file.InSet)
            continue;
        file.Id = FileId(file.Info.First16KiBMd5, file.Info.Size, file.Info.Name);
        // Slices are rounded up: a file of 1,500,000 bytes in slices of 716800 makes 3, the last
        // one of 66,400 bytes.
        file.Slices =
            static_cast<uint32_t>((file.Info.Size + Settings.SliceBytes - 1) / Settings.SliceBytes);
        file.Checksums.resize(file.Slices);
        inSet.push_back(static_cast<int>(i));
    }
    // The set numbers its slices in file-id order, and the stable sort keeps the caller's order
    // between equal ids.
    std::stable_sort(inSet.begin(), inSet.end(),
                     [this](int a, int b) { return FileIdLess(Files[a].Id, Files[b].Id); });
    SetOrder = inSet;
    uint64_t slices = 0;
    std::vector<Md5Digest> ids;
    for (int index : SetOrder) {
        // The cap keeps the cast from wrapping while the running total passes the limit; such a
        // set is refused below.
        Files[index].FirstSlice = static_cast<uint32_t>(std::min<uint64_t>(slices, MaxInputSlices));
        slices += Files[index].Slices;
        ids.push_back(Files[index].Id);
    }
    for (size_t i = 1; i < SetOrder.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (Files[size_t(SetOrder[i])].Info.Name == Files[size_t(SetOrder[j])].Info.Name) {
                // A client restores by name: two files of one name in a set
                // would overwrite each other.
                Fail(QStringLiteral("Two files named %1 cannot be in one PAR2 set.")
                         .arg(QString::fromUtf8(Files[size_t(SetOrder[i])].Info.Name)));
                return;
            }
        }
    }
    if (SetOrder.empty()) {
        Fail(QStringLiteral("A PAR2 set needs at least one file that is not empty."));
        return;
    }
    if (slices > MaxInputSlices) {
        Fail(QStringLiteral(
                 "A PAR2 set holds at most %1 input slices; these files make %2 of %3 bytes.")
                 .arg(MaxInputSlices)
                 .arg(slices)
                 .arg(Settings.SliceBytes));
        return;
    }
    if (Settings.RecoveryCount > 65535) {
        Fail(QStringLiteral("A PAR2 set holds at most 65,535 recovery slices, not %1.")
                 .arg(Settings.RecoveryCount));
        return;
    }
    InputSlices = static_cast<uint32_t>(slices);
    // One constant per input slice, in set order. Submit combines it with each recovery exponent.
    Constants = Gf16::InputSliceConstants(InputSlices);
    MainPacketBody = MainBody(Settings.SliceBytes, ids);
    SetIdentity = SetId(MainPacketBody);
    Volumes = PlanVolumeFiles(OutputBase, Settings.RecoveryCount);
    // Marks which set slices arrived in the current pass. EndPass checks their count and clears
    // the marks for the next pass.
    Received.assign(InputSlices, 0);

    if (Settings.RecoveryCount > 0) {
        // Each pass holds as many recovery slices as fit the memory limit, at least one. Example:
        // 1 GiB over padded slices of 716800 bytes fits 1497, so 2000 recovery slices take 2
        // passes, the second with 503.
        const uint64_t fit = std::max<uint64_t>(1, Settings.MemoryLimitBytes / PaddedSliceBytes);
        RecoveryPerPass = static_cast<uint32_t>(std::min<uint64_t>(fit, Settings.RecoveryCount));
        PassTotal =
            static_cast<int>((Settings.RecoveryCount + RecoveryPerPass - 1) / RecoveryPerPass);
        RecoveryMemory.reset(AllocateAligned(uint64_t(RecoveryPerPass) * PaddedSliceBytes));
        if (!RecoveryMemory) {
            Fail(QStringLiteral("No memory for the PAR2 recovery data (%1 bytes).")
                     .arg(uint64_t(RecoveryPerPass) * PaddedSliceBytes));
            return;
        }
        // Zeroed because the workers accumulate into the recovery slices rather than overwrite
        // them.
        std::memset(RecoveryMemory.get(), 0, uint64_t(RecoveryPerPass) * PaddedSliceBytes);
        BatchSlots = static_cast<size_t>(
            std::clamp<uint64_t>(BatchMemoryBudget / PaddedSliceBytes, 4, MaxBatchSlots));
        // There are never more slots than input slices, so a one-slice set works with a single
        // slot.
        BatchSlots = std::min<size_t>(BatchSlots, InputSlices);
        // Two batches let callers fill one while the workers multiply the other.
        for (int i = 0; i < 2; ++i) {
            auto batch = std::make_unique<Batch>();
            batch->Memory.reset(AllocateAligned(BatchSlots * PaddedSliceBytes));
            if (!batch->Memory) {
                Fail(QStringLiteral("No memory for the PAR2 input buffers."));
                return;
            }
            for (size_t slot = 0; slot < BatchSlots; ++slot)
                batch->Slots.push_back(batch->Memory.get() + slot * PaddedSliceBytes);
            batch->SetSlices.resize(BatchSlots);
            batch->Tables.resize(size_t(RecoveryPerPass) * BatchSlots * Kernel->TableBytes);
            Batches.push_back(std::move(batch));
        }
        // Holds the sequence number of the next job each worker takes. No workers start when the
        // set has no recovery slices.
        WorkerNext.assign(static_cast<size_t>(Settings.Threads), 0);
        for (int worker = 0; worker < Settings.Threads; ++worker)
            Workers.emplace_back([this, worker] { WorkerLoop(worker); });
    }
    // A volume that cannot be opened fails the encoder through Fail, which IsValid then reports.
    OpenOutputs();
}

Encoder::~Encoder()
{
    {
        std::lock_guard lock(Mutex);
        // Workers check Stopping before taking a job, so they return even with jobs still queued.
        Stopping = true;
    }
    Changed.notify_all();
    for (std::thread &worker : Workers)
        worker.join();
}

bool Encoder::IsValid() const
{
    std::lock_guard lock(Mutex);
    return FirstError.isEmpty();
}

QString Encoder::Error() const
{
    std::lock_guard lock(Mutex);
    return FirstError;
}

// Only the first message is kept. Waking Changed lets a caller blocked in Enqueue see the error
// and return.
void Encoder::Fail(const QString &message)
{
    {
        std::lock_guard lock(Mutex);
        if (FirstError.isEmpty())
            FirstError = message;
    }
    Changed.notify_all();
}

uint32_t Encoder::SliceCountOf(int file) const
{
    return file >= 0 && size_t(file) < Files.size() ? Files[size_t(file)].Slices : 0;
}

uint64_t Encoder::SliceSizeOf(int file, uint32_t slice) const
{
    if (slice >= SliceCountOf(file))
        return 0;
    // Only the last slice is short: in a 1,500,000-byte file with 716800-byte slices, slice 2
    // starts at 1,433,600 and has 66,400 bytes.
    const uint64_t start = uint64_t(slice) * Settings.SliceBytes;
    return std::min<uint64_t>(Settings.SliceBytes, Files[size_t(file)].Info.Size - start);
}

uint64_t Encoder::RecoveryMemoryBytes() const
{
    return uint64_t(RecoveryPerPass) * PaddedSliceBytes;
}

std::vector<QString> Encoder::OutputFiles() const
{
    std::vector<QString> names{OutputBase + QStringLiteral(".par2")};
    for (const VolumeFile &volume : Volumes)
        names.push_back(volume.Name);
    return names;
}

// QSaveFile writes to a temporary file and replaces the named one only on commit, which Finish
// does after appending the critical packets.
bool Encoder::OpenOutputs()
{
    for (const VolumeFile &volume : Volumes) {
        auto file = std::make_unique<QSaveFile>(volume.Name);
        if (!file->open(QIODevice::WriteOnly)) {
            Fail(QStringLiteral("Cannot write %1: %2").arg(volume.Name, file->errorString()));
            return false;
        }
        VolumeOutputs.push_back(std::move(file));
    }
    return true;
}

// Returns the current pass, or -1 after recording an error. The bounds and size checks run outside
// the lock because Files does not change after the constructor. A slice that arrives after EndPass
// and before the next pass starts is reported as given twice.
int Encoder::Accept(int file, uint32_t slice, size_t bytes)
{
    if (file < 0 || size_t(file) >= Files.size() || slice >= Files[size_t(file)].Slices) {
        Fail(QStringLiteral("PAR2: there is no slice %1 of file %2.").arg(slice).arg(file));
        return -1;
    }
    FileState &state = Files[size_t(file)];
    if (bytes != SliceSizeOf(file, slice)) {
        Fail(QStringLiteral("PAR2: slice %1 of %2 has %3 bytes, not %4.")
                 .arg(slice)
                 .arg(QString::fromUtf8(state.Info.Name))
                 .arg(bytes)
                 .arg(SliceSizeOf(file, slice)));
        return -1;
    }
    const uint32_t setSlice = state.FirstSlice + slice;
    std::lock_guard lock(Mutex);
    if (!FirstError.isEmpty())
        return -1;
    if (Received[setSlice] != 0 || PassEnded) {
        FirstError = QStringLiteral("PAR2: slice %1 of %2 was given twice in one pass.")
                         .arg(slice)
                         .arg(QString::fromUtf8(state.Info.Name));
        return -1;
    }
    Received[setSlice] = 1;
    ++ReceivedCount;
    return CurrentPass;
}

bool Encoder::AddSlice(int file, uint32_t slice, const uint8_t *data, size_t bytes)
{
    const int pass = Accept(file, slice, bytes);
    if (pass < 0)
        return false;
    FileState &state = Files[size_t(file)];
    // Checksums are computed only in the first pass; later passes only add the slice to the
    // recovery data.
    if (pass == 0) {
        // A file's last slice is hashed as if padded with zeros to full size.
        Md5Stream md5;
        md5.Add(data, bytes);
        md5.AddZeros(Settings.SliceBytes - bytes);
        SliceChecksum &checksum = state.Checksums[slice];
        checksum.Md5 = md5.Finish();
        // The CRC-32 of the real bytes is extended over the zero padding. A last slice of 66,400
        // bytes in slices of 716800 adds 650,400 zeros to both checksums.
        checksum.Crc32 = Crc32OfZeros(Settings.SliceBytes - bytes, Crc32(data, bytes));
    }
    return Enqueue(state.FirstSlice + slice, data, bytes);
}

bool Encoder::AddSliceInOrder(int file, uint32_t slice, const uint8_t *data, size_t bytes)
{
    const int pass = Accept(file, slice, bytes);
    if (pass < 0)
        return false;
    FileState &state = Files[size_t(file)];
    if (pass == 0) {
        // The whole-file MD5 is one chain, so each slice must start where the hashed bytes end.
        // Slice 2 of 716800-byte slices needs 1,433,600 bytes hashed already.
        if (state.BytesHashed != uint64_t(slice) * Settings.SliceBytes) {
            Fail(QStringLiteral("PAR2: slice %1 of %2 was given out of order.")
                     .arg(slice)
                     .arg(QString::fromUtf8(state.Info.Name)));
            return false;
        }
        Md5State sliceMd5;
        // One pass over the data feeds both the whole-file and the slice MD5. Only the slice MD5
        // then gets the zero padding.
        AddToBoth(state.WholeMd5, sliceMd5, data, bytes);
        state.BytesHashed += bytes;
        sliceMd5.AddZeros(Settings.SliceBytes - bytes);
        SliceChecksum &checksum = state.Checksums[slice];
        checksum.Md5 = sliceMd5.Finish();
        checksum.Crc32 = Crc32OfZeros(Settings.SliceBytes - bytes, Crc32(data, bytes));
    }
    return Enqueue(state.FirstSlice + slice, data, bytes);
}

bool Encoder::Enqueue(uint32_t setSlice, const uint8_t *data, size_t bytes)
{
    // With no recovery slices there is nothing to multiply, so slices are only checked and
    // checksummed.
    if (RecoveryPerPass == 0)
        return true;

    std::unique_lock lock(Mutex);
    Batch *batch = nullptr;
    for (;;) {
        if (!FirstError.isEmpty())
            return false;
        // Takes a free batch when none is filling. If both batches are filling or queued, waits
        // until a worker frees one or an error is set.
        if (!Filling) {
            for (auto &candidate : Batches) {
                if (candidate->Now == Batch::State::Free) {
                    Filling = candidate.get();
                    Filling->Now = Batch::State::Filling;
                    Filling->Claimed = 0;
                    Filling->Filled = 0;
                    break;
                }
            }
        }
        if (Filling)
            break;
        Changed.wait(lock);
    }
    batch = Filling;
    // The slot is claimed under the lock but copied outside it, so several callers can fill slots
    // of one batch at once. Clearing Filling after the last claim sends the next caller to the
    // other batch.
    const size_t slotIndex = batch->Claimed++;
    batch->SetSlices[slotIndex] = setSlice;
    if (batch->Claimed == BatchSlots)
        Filling = nullptr;
    lock.unlock();

    uint8_t *slot = batch->Slots[slotIndex];
    // Prepare puts the data into the kernel's layout. The rest of the padded slot is zeroed
    // because slots are reused, so a short slice leaves no earlier bytes behind.
    Kernel->Prepare(slot, data, bytes);
    const uint64_t prepared = Gf16::PaddedBytes(bytes);
    std::memset(slot + prepared, 0, PaddedSliceBytes - prepared);

    lock.lock();
    ++batch->Filled;
    // Exactly one caller sees the last slot filled, and that caller submits the batch.
    const bool full = batch->Filled == BatchSlots;
    lock.unlock();
    Changed.notify_all();
    if (full) {
        batch->Count = BatchSlots;
        Submit(batch);
    }
    return true;
}

void Encoder::Submit(Batch *batch)
{
    // Pass p covers recovery exponents from p × RecoveryPerPass upward. The last pass may cover
    // fewer, such as 503 of 2000 with 1497 per pass.
    const uint32_t firstExponent = uint32_t(CurrentPass) * RecoveryPerPass;
    const uint32_t recoveries = std::min(RecoveryPerPass, Settings.RecoveryCount - firstExponent);
    const size_t tableBytes = Kernel->TableBytes;
    // Tables are built outside the lock by the submitting thread. They are laid out per recovery
    // slice, then per slot, so each recovery slice has one row of BatchSlots tables.
    for (uint32_t r = 0; r < recoveries; ++r)
        for (size_t slot = 0; slot < batch->Count; ++slot)
            Kernel->MakeTable(
                Gf16::RecoveryCoefficient(Constants[batch->SetSlices[slot]], firstExponent + r),
                batch->Tables.data() + (size_t(r) * BatchSlots + slot) * tableBytes);
    {
        std::lock_guard lock(Mutex);
        batch->Now = Batch::State::Queued;
        // Every worker takes every job, each on its own byte range.
        batch->WorkersLeft = Settings.Threads;
        Jobs.push_back(batch);
        // NextSequence numbers the jobs; a worker whose WorkerNext is below it has work waiting.
        ++NextSequence;
    }
    Changed.notify_all();
}

void Encoder::WorkerLoop(int worker)
{
    const uint64_t blocks = PaddedSliceBytes / Gf16::BlockBytes;
    // Each worker owns a fixed range of every padded slice, in whole blocks. Example: 100 blocks
    // over 3 threads gives 34 each, so worker 2 covers blocks 68 to 99. The ranges do not overlap,
    // so workers write the recovery memory without the lock.
    const uint64_t share = (blocks + Settings.Threads - 1) / Settings.Threads * Gf16::BlockBytes;
    const uint64_t begin = std::min<uint64_t>(PaddedSliceBytes, share * uint64_t(worker));
    const uint64_t end = std::min<uint64_t>(PaddedSliceBytes, begin + share);
    std::unique_lock lock(Mutex);
    for (;;) {
        Changed.wait(lock, [&] { return Stopping || WorkerNext[size_t(worker)] < NextSequence; });
        if (Stopping)
            return;
        // Jobs begins at sequence FirstJobSequence, so this offset finds the worker's next job.
        Batch *batch = Jobs[size_t(WorkerNext[size_t(worker)] - FirstJobSequence)];
        const uint32_t firstExponent = uint32_t(CurrentPass) * RecoveryPerPass;
        const uint32_t recoveries =
            std::min(RecoveryPerPass, Settings.RecoveryCount - firstExponent);
        lock.unlock();

        const size_t tableStride = BatchSlots * Kernel->TableBytes;
        // Within each tile, all recovery slices are updated before the next tile, so the tile's
        // input bytes stay in cache.
        for (uint64_t tile = begin; tile < end; tile += TileBytes) {
            const uint64_t tileBytes = std::min<uint64_t>(TileBytes, end - tile);
            for (uint32_t r = 0; r < recoveries; ++r)
                Kernel->MultiplyAccumulate(
                    RecoveryMemory.get() + uint64_t(r) * PaddedSliceBytes + tile,
                    batch->Slots.data(), batch->Tables.data() + r * tableStride, batch->Count, tile,
                    tileBytes);
        }

        lock.lock();
        ++WorkerNext[size_t(worker)];
        // Workers take jobs in sequence order, so the batch whose count reaches zero is the front
        // of Jobs.
        if (--batch->WorkersLeft == 0) {
            batch->Now = Batch::State::Free;
            Jobs.pop_front();
            ++FirstJobSequence;
            Changed.notify_all();
        }
    }
}

// Called from the hasher thread without Mutex. Out-of-range and empty files are ignored.
void Encoder::AddFileBytes(int file, const uint8_t *data, size_t bytes)
{
    if (file < 0 || size_t(file) >= Files.size())
        return;
    FileState &state = Files[size_t(file)];
    if (!state.InSet)
        return;
    state.WholeMd5.Add(data, bytes);
    state.BytesHashed += bytes;
}

bool Encoder::EndPass()
{
    {
        std::unique_lock lock(Mutex);
        if (PassEnded || Finished) {
            if (FirstError.isEmpty())
                FirstError = QStringLiteral("PAR2: a pass was ended twice.");
            return false;
        }
        if (RecoveryPerPass > 0) {
            // Waits for copies in progress. A partly claimed batch is then submitted with only its
            // claimed slots, and an unclaimed one is freed.
            Changed.wait(lock, [&] { return !Filling || Filling->Filled == Filling->Claimed; });
            Batch *last = Filling;
            Filling = nullptr;
            if (last) {
                if (last->Claimed == 0) {
                    last->Now = Batch::State::Free;
                } else {
                    last->Count = last->Claimed;
                    lock.unlock();
                    Submit(last);
                    lock.lock();
                }
            }
            // When all batches are free, the workers have added every slice of the pass into the
            // recovery memory.
            Changed.wait(lock, [&] {
                return std::all_of(Batches.begin(), Batches.end(), [](const auto &batch) {
                    return batch->Now == Batch::State::Free;
                });
            });
        }
        // Set even on error, so Accept refuses further slices of this pass.
        PassEnded = true;
        if (!FirstError.isEmpty())
            return false;
        if (ReceivedCount != InputSlices) {
            FirstError = QStringLiteral("PAR2: %1 of the %2 input slices were not given.")
                             .arg(InputSlices - ReceivedCount)
                             .arg(InputSlices);
            return false;
        }
    }
    // Writing runs outside the lock, since the recovery memory is complete and no worker has work.
    if (!WriteRecoverySlices())
        return false;
    std::lock_guard lock(Mutex);
    // After the last pass, CurrentPass and PassEnded stay as they are, so Finish skips EndPass and
    // another EndPass call fails.
    if (CurrentPass + 1 < PassTotal) {
        ++CurrentPass;
        PassEnded = false;
        std::fill(Received.begin(), Received.end(), 0);
        ReceivedCount = 0;
        std::memset(RecoveryMemory.get(), 0, uint64_t(RecoveryPerPass) * PaddedSliceBytes);
    }
    return true;
}

bool Encoder::WriteRecoverySlices()
{
    if (RecoveryPerPass == 0)
        return true;
    const uint32_t firstExponent = uint32_t(CurrentPass) * RecoveryPerPass;
    const uint32_t recoveries = std::min(RecoveryPerPass, Settings.RecoveryCount - firstExponent);
    std::mutex writeMutex;
    bool written = true;
    // Thread t writes recovery slices t, t + step, and so on. Each is converted by Kernel->Finish
    // from its accumulated form into a local buffer.
    auto writeSome = [&](uint32_t first, uint32_t step) {
        std::vector<uint8_t> slice(Settings.SliceBytes);
        for (uint32_t r = first; r < recoveries; r += step) {
            const uint32_t exponent = firstExponent + r;
            Kernel->Finish(slice.data(), RecoveryMemory.get() + uint64_t(r) * PaddedSliceBytes,
                           Settings.SliceBytes);
            const QByteArray head =
                RecoveryPacketHead(SetIdentity, exponent, slice.data(), slice.size());
            size_t volume = 0;
            // Volumes hold consecutive exponent ranges, and the loop finds the one holding this
            // exponent.
            while (exponent >= Volumes[volume].FirstExponent + Volumes[volume].Count)
                ++volume;
            QSaveFile &out = *VolumeOutputs[volume];
            // Packets sit at fixed positions: an exponent 2 past its volume's first lands two
            // packet sizes in. The end of the file is left for the critical packets that Finish
            // appends.
            const qint64 at = qint64(exponent - Volumes[volume].FirstExponent) *
                              qint64(RecoveryPacketBytes(Settings.SliceBytes));
            // The QSaveFile is shared between threads, so the seek and both writes run as one step
            // under writeMutex.
            std::lock_guard lock(writeMutex);
            if (!out.seek(at) || out.write(head) != head.size() ||
                out.write(reinterpret_cast<const char *>(slice.data()), qint64(slice.size())) !=
                    qint64(slice.size())) {
                // Only the first failure of this call is reported.
                if (written)
                    Fail(QStringLiteral("Cannot write %1: %2")
                             .arg(out.fileName(), out.errorString()));
                written = false;
            }
        }
    };
    std::vector<std::thread> helpers;
    const auto threads = static_cast<uint32_t>(Settings.Threads);
    for (uint32_t t = 1; t < threads; ++t)
        helpers.emplace_back(writeSome, t, threads);
    writeSome(0, threads);
    for (std::thread &helper : helpers)
        helper.join();
    return written;
}

bool Encoder::Finish()
{
    // A caller may skip the last EndPass, in which case Finish ends the pass itself.
    if (!PassEnded && !EndPass())
        return false;
    {
        std::lock_guard lock(Mutex);
        if (!FirstError.isEmpty())
            return false;
        if (CurrentPass + 1 < PassTotal) {
            FirstError = QStringLiteral("PAR2: %1 passes were needed, only %2 were made.")
                             .arg(PassTotal)
                             .arg(CurrentPass + 1);
            return false;
        }
        if (Finished) {
            FirstError = QStringLiteral("PAR2: the set was finished twice.");
            return false;
        }
        Finished = true;
    }
    for (int index : SetOrder) {
        const FileState &file = Files[size_t(index)];
        // The whole-file MD5 must have seen every byte, whether through AddSliceInOrder or
        // AddFileBytes.
        if (file.BytesHashed != file.Info.Size) {
            Fail(QStringLiteral("PAR2: %1 bytes of %2 were given for its checksum, not %3.")
                     .arg(file.BytesHashed)
                     .arg(QString::fromUtf8(file.Info.Name))
                     .arg(file.Info.Size));
            return false;
        }
    }
    // The critical packets, with files in set order, are: main, every file description, every
    // slice-checksum packet, then creator.
    QByteArray critical = MakePacket(SetIdentity, PacketType::Main, MainPacketBody);
    QByteArray checksums;
    for (int index : SetOrder) {
        FileState &file = Files[size_t(index)];
        const Md5Digest fileMd5 = file.WholeMd5.Finish();
        critical += MakePacket(SetIdentity, PacketType::FileDescription,
                               FileDescriptionBody(file.Id, fileMd5, file.Info.First16KiBMd5,
                                                   file.Info.Size, file.Info.Name));
        checksums += MakePacket(SetIdentity, PacketType::SliceChecksums,
                                SliceChecksumsBody(file.Id, file.Checksums));
    }
    critical += checksums;
    critical += MakePacket(SetIdentity, PacketType::Creator, CreatorBody(Settings.Creator));

    // The index file first and alone: the recovery files only help a reader
    // that has it or their own copies of the same packets.
    QSaveFile index(OutputBase + QStringLiteral(".par2"));
    if (!index.open(QIODevice::WriteOnly) || index.write(critical) != critical.size() ||
        !index.commit()) {
        Fail(QStringLiteral("Cannot write %1: %2").arg(index.fileName(), index.errorString()));
        return false;
    }
    // Each volume gets the critical packets after its Count recovery packets and is then
    // committed.
    for (size_t v = 0; v < Volumes.size(); ++v) {
        QSaveFile &out = *VolumeOutputs[v];
        const qint64 at =
            qint64(Volumes[v].Count) * qint64(RecoveryPacketBytes(Settings.SliceBytes));
        if (!out.seek(at) || out.write(critical) != critical.size() || !out.commit()) {
            Fail(QStringLiteral("Cannot write %1: %2").arg(out.fileName(), out.errorString()));
            return false;
        }
    }
    return true;
}

uint32_t InputSliceCountFor(uint64_t sliceBytes, const std::vector<uint64_t> &fileSizes)
{
    uint64_t count = 0;
    for (uint64_t size : fileSizes)
        count += (size + sliceBytes - 1) / sliceBytes;
    return static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
}

uint64_t ChooseSliceBytes(uint64_t requested, const std::vector<uint64_t> &fileSizes)
{
    // The search starts at the request rounded up to a multiple of 4, and at no less than 4.
    const uint64_t base = std::max<uint64_t>(4, (requested + 3) / 4 * 4);
    uint64_t slice = base;
    while (InputSliceCountFor(slice, fileSizes) > MaxInputSlices) {
        // Jump close to the answer instead of stepping by one multiple.
        uint64_t total = 0;
        for (uint64_t size : fileSizes)
            total += size;
        // Example: one file of 30,000,000,000 bytes at base 716800 makes 41,853 slices. The total
        // divided by 32768 and by the base is 1, so the step to 1,433,600 gives 20,927 slices and
        // ends the loop.
        const uint64_t lowest = total / MaxInputSlices / base;
        slice = std::max(slice + base, lowest * base);
    }
    return slice;
}

uint32_t RecoveryCountFor(double percent, uint32_t inputSlices)
{
    if (percent <= 0)
        return 0;
    // A tiny tolerance, so that 10 % of 380 slices is 38 and not 39 through
    // the rounding of 0.1 in binary.
    const double exact = percent * double(inputSlices) / 100.0;
    // The count is rounded up and capped at 65535; for example, 10 % of 381 slices is 38.1, which
    // becomes 39.
    return static_cast<uint32_t>(std::min(65535.0, std::ceil(exact - 1e-9)));
}

} // namespace Par2
