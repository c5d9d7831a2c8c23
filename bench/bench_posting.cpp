// One connection posting a batch through the engine, for throughput and memory:
//
//   bench_posting [--mib N] [--ssize KB] [--port P | --inn] [--file PATH]
//                 [--tls-fingerprint HEX]
//
// Without --port or --inn it starts nntp-discard-server (next to this program)
// as a separate process, so the CPU time measured here is the poster's alone.
// Reports MB/s of article bytes (10^6 bytes per second, from StartPosting to
// the end of the run, whole-file checksum pass included), CPU seconds per GiB
// of article bytes, and how much the process's peak resident memory (VmHWM)
// grew while posting.
#include "FileListModel.h"
#include "HeapTuning.h"
#include "InnTestServer.h"
#include "PostingEngine.h"
#include "PostingHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <random>

#include <sys/resource.h>

namespace {

// Supplies the engine with fixed settings and a one-file list, and collects what the engine
// reports through its signals; any message in Errors makes main treat the run as failed.
class BenchHost final : public PostingHost
{
public:
    Account Settings;
    FileListModel List;
    qint64 BytesSent = 0;
    bool Finished = false;
    QElapsedTimer Clock;
    // Stays -1 until the first StatusTextChanged; it is then measured from the Clock.start() call
    // in main, just before StartPosting.
    qint64 FirstPart = -1; // nanoseconds on Clock
    QStringList Errors;

    Account CurrentAccount() const override { return Settings; }
    QString NewsgroupsText() const override { return QStringLiteral("alt.binaries.test"); }
    QString SubjectText() const override { return QStringLiteral("bench"); }
    QString DescriptionText() const override { return {}; }
    FileListModel &FileList() override { return List; }
    int ServerTimeoutSeconds() const override { return 60; }
    void LogError(const QString &message) override { Errors.append(message); }

    // Must be called before StartPosting so that no signal is missed. Using the engine as the
    // connection context drops the lambdas when the engine is destroyed, and main declares the
    // host first, so the host outlives it.
    void Watch(PostingEngine &engine)
    {
        QObject::connect(&engine, &PostingEngine::PostingFinished, &engine,
                         [this] { Finished = true; });
        // The first status is the first part's label, once it was read and
        // encoded and a connection is open.
        QObject::connect(&engine, &PostingEngine::StatusTextChanged, &engine, [this] {
            // Only the first status is recorded; later ones leave the time unchanged.
            if (FirstPart < 0)
                FirstPart = Clock.nsecsElapsed();
        });
        // The running total of these counts is the article byte figure behind both MB/s and CPU
        // s/GiB.
        QObject::connect(&engine, &PostingEngine::BytesSent, &engine,
                         [this](qint64 count) { BytesSent += count; });
    }
};

// Takes a line such as "VmHWM:   12345 kB", drops the 6-character label, trims it and keeps the
// first word, giving 12345. It returns -1 when the file cannot be opened or has no such line.
qint64 PeakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// User plus system time of the whole process. The two microsecond fields may add up to more than
// 10^6, which the division into seconds absorbs.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The seed is fixed, so the same content is produced on every run. The file holds exactly
// mebibytes MiB, and 0 gives an empty file.
bool WriteRandomFile(const QString &path, qint64 mebibytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937_64 generator(42);
    QByteArray block(qsizetype(1024) * 1024, Qt::Uninitialized);
    for (qint64 i = 0; i < mebibytes; ++i) {
        auto *words = reinterpret_cast<quint64 *>(block.data());
        for (qsizetype w = 0; w < block.size() / 8; ++w)
            words[w] = generator();
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // As the programs do: the part buffers stay in the heap.
    KeepPartBuffersInTheHeap();
    QCoreApplication app(argc, argv);
    qint64 mebibytes = 256;
    int ssize = 700;
    int port = 0;
    bool inn = false;
    QString path;
    QString fingerprint; // TLS to localhost:port, trusting this certificate
    const QStringList args = app.arguments();
    // An option that takes a value consumes the next argument. If it is the last argument, the
    // value is an empty string, which toInt turns into 0; for --port that means the discard server
    // is started. Any unknown argument prints the usage text and exits with 2.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (arg == QLatin1String("--mib"))
            mebibytes = next.toLongLong(), ++i;
        else if (arg == QLatin1String("--ssize"))
            ssize = next.toInt(), ++i;
        else if (arg == QLatin1String("--port"))
            port = next.toInt(), ++i;
        else if (arg == QLatin1String("--file"))
            path = next, ++i;
        else if (arg == QLatin1String("--inn"))
            inn = true;
        else if (arg == QLatin1String("--tls-fingerprint"))
            fingerprint = next, ++i;
        else {
            std::fprintf(stderr, "usage: bench_posting [--mib N] [--ssize KB] [--port P | --inn] "
                                 "[--file PATH] [--tls-fingerprint HEX]\n");
            return 2;
        }
    }

    QTemporaryDir dir;
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("batch.bin"));
        if (!WriteRandomFile(path, mebibytes)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    QProcess discard;
    std::unique_ptr<InnTestServer> innServer;
    QString target = QStringLiteral("given port");
    // --inn takes precedence over --port. Without either, port stays 0 and the discard server is
    // started.
    if (inn) {
        innServer = std::make_unique<InnTestServer>();
        if (!innServer->Start()) {
            std::fprintf(stderr, "INN: %s\n", qPrintable(innServer->ErrorText()));
            return 1;
        }
        port = innServer->AnonymousPort();
        target = QStringLiteral("INN");
    } else if (port == 0) {
        discard.start(
            QCoreApplication::applicationDirPath() + QStringLiteral("/nntp-discard-server"), {});
        // The server prints its port as the first line it writes, so the benchmark waits up to 5 s
        // for that line before giving up.
        if (!discard.waitForReadyRead(5000)) {
            std::fprintf(stderr, "nntp-discard-server did not start\n");
            return 1;
        }
        port = discard.readLine().trimmed().toInt();
        target = QStringLiteral("discard server");
    }

    BenchHost host;
    host.Settings.Name = QStringLiteral("Bench");
    host.Settings.Email = QStringLiteral("bench@example.invalid");
    host.Settings.Server = QStringLiteral("127.0.0.1");
    host.Settings.Port = port;
    host.Settings.SSize = ssize;
    // A fingerprint switches the host name to localhost and turns TLS on; the port stays the one
    // chosen above.
    if (!fingerprint.isEmpty()) {
        host.Settings.Server = QStringLiteral("localhost");
        host.Settings.TLS = true;
        host.Settings.TLSFingerprint = fingerprint;
        target += QStringLiteral(" over TLS");
    }
    if (host.List.AddFile(path) != AddFileResult::Added) {
        std::fprintf(stderr, "cannot add %s\n", qPrintable(path));
        return 1;
    }
    const qint64 fileSize = host.List.First().Size;
    // Built only after the file is in the list; Watch is then connected before the clock starts.
    PostingEngine engine(host);
    host.Watch(engine);

    const qint64 peakBefore = PeakResidentKiB();
    const double cpuBefore = CpuSeconds();
    QElapsedTimer &clock = host.Clock;
    clock.start();
    engine.StartPosting();
    // Blocks until events arrive, so the loop does not spin; it ends when the PostingFinished
    // handler sets Finished.
    while (!host.Finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = CpuSeconds() - cpuBefore;
    const qint64 peakAfter = PeakResidentKiB();

    if (!host.Errors.isEmpty()) {
        std::fprintf(stderr, "run failed: %s\n", qPrintable(host.Errors.join(QLatin1Char(' '))));
        return 1;
    }
    // MB/s uses 10^6 bytes while the CPU figure uses 2^30 bytes; for example, 268,435,456 article
    // bytes in 2 s give 134.2 MB/s and 0.25 GiB.
    const double gibibytes = double(host.BytesSent) / double(1 << 30);
    std::printf("target: %s, file %.0f MiB, part %d KiB, one connection\n", qPrintable(target),
                double(fileSize) / (1 << 20), ssize);
    std::printf("article bytes %lld in %.3f s: %.1f MB/s\n", static_cast<long long>(host.BytesSent),
                seconds, double(host.BytesSent) / 1e6 / seconds);
    std::printf("first part on its way after %.3f s\n", double(host.FirstPart) / 1e9);
    std::printf("CPU %.3f s: %.3f CPU s/GiB\n", cpu, cpu / gibibytes);
    // VmHWM is a high-water mark, so the difference is how far the peak rose during posting, not
    // the memory in use at the end.
    std::printf("peak RSS before %lld KiB, after %lld KiB: +%.1f MiB\n",
                static_cast<long long>(peakBefore), static_cast<long long>(peakAfter),
                double(peakAfter - peakBefore) / 1024.0);
    // Stops the discard server only when this program started it; with --port or --inn, discard
    // never ran.
    if (discard.state() != QProcess::NotRunning) {
        discard.terminate();
        discard.waitForFinished(5000);
    }
    return 0;
}
