/*
 * Builds a PAR2 set from files on disk by driving an Encoder. CreateFromFiles first reads each
 * file's size and head to describe it, then derives the slice size and recovery count. It then
 * reads every file slice by slice once per encoder pass and hands each slice over. In the first
 * pass the whole-file MD5 is fed either inside AddSliceInOrder on the reading thread or, when the
 * setting asks, by a WholeFileHasher thread that gets the same buffers in file order from a small
 * pool. Each pass ends with EndPass, and Finish writes the set.
 */
#include "Par2Create.h"

#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Par2 {

namespace {

// Hands a file's bytes, in order, to one thread that hashes them whole, so
// the one serial MD5 chain of each file runs beside the rest of the work.
class WholeFileHasher
{
public:
    // Thread is declared last among the members, so Run starts only after the mutex, queue and
    // flags it uses are constructed.
    explicit WholeFileHasher(Encoder &encoder) : Target(encoder), Thread([this] { Run(); }) {}
    ~WholeFileHasher()
    {
        {
            std::lock_guard lock(Mutex);
            // Run returns only once Work is empty, so buffers already queued are still hashed
            // before the join.
            Stopping = true;
        }
        Changed.notify_all();
        Thread.join();
    }
    WholeFileHasher(const WholeFileHasher &) = delete;
    WholeFileHasher &operator=(const WholeFileHasher &) = delete;

    // Takes a buffer to fill; waits while all are queued.
    std::shared_ptr<QByteArray> FreeBuffer()
    {
        std::unique_lock lock(Mutex);
        // At most BufferCount buffers ever exist. When all are queued or being hashed, the reader
        // blocks here, which bounds memory and keeps the reader at most that many slices ahead of
        // the hasher.
        Changed.wait(lock, [&] { return !Spare.empty() || Created < BufferCount; });
        if (!Spare.empty()) {
            auto buffer = Spare.back();
            Spare.pop_back();
            return buffer;
        }
        ++Created;
        return std::make_shared<QByteArray>();
    }

    // Buffers are hashed in the order queued, which must be each file's byte order because a
    // file's MD5 is one serial chain.
    void Queue(int file, std::shared_ptr<QByteArray> buffer)
    {
        {
            std::lock_guard lock(Mutex);
            Work.emplace_back(file, std::move(buffer));
        }
        Changed.notify_all();
    }

    // Returns a buffer that was never queued to the pool, as after a failed read.
    void Recycle(std::shared_ptr<QByteArray> buffer)
    {
        {
            std::lock_guard lock(Mutex);
            Spare.push_back(std::move(buffer));
        }
        Changed.notify_all();
    }

    void WaitUntilDone()
    {
        std::unique_lock lock(Mutex);
        // Busy covers the buffer already popped from Work and still being hashed, so an empty
        // queue alone does not end the wait.
        Changed.wait(lock, [&] { return Work.empty() && !Busy; });
    }

private:
    void Run()
    {
        std::unique_lock lock(Mutex);
        for (;;) {
            Changed.wait(lock, [&] { return Stopping || !Work.empty(); });
            if (Work.empty())
                return;
            auto [file, buffer] = std::move(Work.front());
            Work.pop_front();
            Busy = true;
            // The lock is released while hashing, so the reader can queue and take buffers
            // meanwhile.
            lock.unlock();
            Target.AddFileBytes(file, reinterpret_cast<const uint8_t *>(buffer->constData()),
                                static_cast<size_t>(buffer->size()));
            lock.lock();
            Busy = false;
            // The hashed buffer goes back to Spare, and the notify wakes a reader waiting in
            // FreeBuffer or WaitUntilDone.
            Spare.push_back(std::move(buffer));
            Changed.notify_all();
        }
    }

    static constexpr int BufferCount = 6;
    Encoder &Target;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<std::pair<int, std::shared_ptr<QByteArray>>> Work;
    std::vector<std::shared_ptr<QByteArray>> Spare;
    // Counts buffers made so far, never above BufferCount.
    int Created = 0;
    bool Busy = false;
    bool Stopping = false;
    std::thread Thread;
};

} // namespace

CreateResult CreateFromFiles(const QStringList &paths, const QString &outputBase,
                             const CreateSettings &settings,
                             const std::function<void(const QString &)> &say)
{
    CreateResult result;
    std::vector<EncoderFile> files;
    std::vector<uint64_t> sizes;
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            result.Error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
            return result;
        }
        const auto size = static_cast<uint64_t>(file.size());
        // This head read serves only the first-16KiB MD5 in the file's description. A short read
        // means the file could not be read as far as its size says.
        const QByteArray head = file.read(qint64(std::min<uint64_t>(size, First16KiB)));
        if (uint64_t(head.size()) != std::min<uint64_t>(size, First16KiB)) {
            result.Error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
            return result;
        }
        result.BytesRead += uint64_t(head.size());
        EncoderFile entry;
        // Names are stored without folders, so two paths with one file name make the Encoder
        // refuse the set.
        entry.Name = QFileInfo(path).fileName().toUtf8();
        entry.Size = size;
        entry.First16KiBMd5 = Md5Of(head.constData(), size_t(head.size()));
        files.push_back(entry);
        sizes.push_back(size);
    }
    // ChooseSliceBytes may grow the requested size so the set stays within 32768 input slices. The
    // slice count and the percentage-based recovery count then follow from the chosen size, unless
    // RecoveryCount is 0 or more.
    result.SliceBytes = ChooseSliceBytes(settings.SliceBytes, sizes);
    result.InputSlices = InputSliceCountFor(result.SliceBytes, sizes);
    result.RecoverySlices = settings.RecoveryCount >= 0
                                ? uint32_t(settings.RecoveryCount)
                                : RecoveryCountFor(settings.RecoveryPercent, result.InputSlices);
    // ChooseSliceBytes starts from the request rounded up to a multiple of 4, so a difference here
    // means it grew the size. A request of 716800 that fits stays 716800 and prints nothing.
    if (say && result.SliceBytes != (settings.SliceBytes + 3) / 4 * 4)
        say(QStringLiteral("PAR2: slices of %1 bytes, so that the set has at most 32768 of them.")
                .arg(result.SliceBytes));

    EncoderSettings encoderSettings;
    encoderSettings.SliceBytes = result.SliceBytes;
    encoderSettings.RecoveryCount = result.RecoverySlices;
    encoderSettings.Threads = settings.Threads;
    encoderSettings.MemoryLimitBytes = settings.MemoryLimitBytes;
    encoderSettings.Creator = settings.Creator;
    encoderSettings.Kernel = settings.Kernel;
    Encoder encoder(outputBase, files, encoderSettings);
    if (!encoder.IsValid()) {
        result.Error = encoder.Error();
        return result;
    }
    result.Passes = encoder.PassCount();
    if (say && result.Passes > 1)
        say(QStringLiteral(
                "PAR2: the %1 recovery slices need %2 MiB, more than the memory limit of %3 MiB; "
                "the files are read %4 times.")
                .arg(result.RecoverySlices)
                .arg(uint64_t(result.RecoverySlices) * result.SliceBytes >> 20)
                .arg(settings.MemoryLimitBytes >> 20)
                .arg(result.Passes));

    // Each pass rereads every file in full, while the encoder computes a different group of
    // recovery slices in each pass.
    for (int pass = 0; pass < result.Passes; ++pass) {
        std::unique_ptr<WholeFileHasher> hasher;
        // The whole-file MD5 is needed only once, so a hasher exists only in the first pass and is
        // destroyed at the end of that pass's loop body.
        if (pass == 0 && settings.WholeFileMd5OnOwnThread)
            hasher = std::make_unique<WholeFileHasher>(encoder);
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const int index = int(i);
            const uint32_t slices = encoder.SliceCountOf(index);
            // Empty files have no slices and are not part of the set.
            if (slices == 0)
                continue;
            QFile file(paths[i]);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                result.Error =
                    QStringLiteral("Cannot open %1: %2").arg(paths[i], file.errorString());
                return result;
            }
            QByteArray own;
            for (uint32_t slice = 0; slice < slices; ++slice) {
                const auto bytes = static_cast<qint64>(encoder.SliceSizeOf(index, slice));
                // FreeBuffer may block until the hasher returns a buffer. Without a hasher, one
                // local array is reused for every slice.
                std::shared_ptr<QByteArray> buffer = hasher ? hasher->FreeBuffer() : nullptr;
                QByteArray &data = buffer ? *buffer : own;
                data.resize(bytes);
                qint64 got = 0;
                // QFile::read may return fewer bytes than asked, so the loop repeats until the
                // slice is whole. It stops at end of file or error (0 or -1).
                while (got < bytes) {
                    const qint64 now = file.read(data.data() + got, bytes - got);
                    if (now <= 0)
                        break;
                    got += now;
                }
                if (got != bytes) {
                    result.Error = QStringLiteral("Cannot read %1 (it may have changed): %2")
                                       .arg(paths[i], file.errorString());
                    // This buffer was never queued, so it goes back to the pool. On return, the
                    // hasher's destructor joins its thread.
                    if (buffer)
                        hasher->Recycle(buffer);
                    return result;
                }
                result.BytesRead += uint64_t(bytes);
                const auto *bytesRead = reinterpret_cast<const uint8_t *>(data.constData());
                // Only the first pass computes checksums. Without a hasher, AddSliceInOrder also
                // feeds the whole-file MD5 and so needs slices in order, which this loop gives.
                // With a hasher, or in later passes, AddSlice is enough.
                const bool added =
                    pass == 0 && !hasher
                        ? encoder.AddSliceInOrder(index, slice, bytesRead, size_t(bytes))
                        : encoder.AddSlice(index, slice, bytesRead, size_t(bytes));
                // The buffer is queued after the encoder call, so the reader no longer touches it
                // once the hasher owns it. It is queued even when that call failed.
                if (buffer)
                    hasher->Queue(index, buffer);
                if (!added) {
                    result.Error = encoder.Error();
                    return result;
                }
            }
        }
        // Every byte must reach the whole-file MD5 before Finish compares each file's hashed count
        // with its size.
        if (hasher)
            hasher->WaitUntilDone();
        if (!encoder.EndPass()) {
            result.Error = encoder.Error();
            return result;
        }
    }
    if (!encoder.Finish()) {
        result.Error = encoder.Error();
        return result;
    }
    // OutputFiles lists the index file first, then the recovery volumes.
    result.Files = encoder.OutputFiles();
    result.Succeeded = true;
    return result;
}

} // namespace Par2
