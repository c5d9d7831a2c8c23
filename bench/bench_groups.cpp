// Handling a server's whole group list: a LIST reply of 100,000 and
// 1,000,000 lines (about 4.5 and 45 MB) stripped, parsed, sorted and written
// to the cache, the cache loaded back, and the whole list dialogue receiving
// the reply from a scripted server over loopback.

#include "FakeNntpServer.h"
#include "GroupDialogueHost.h"
#include "GroupNameSet.h"
#include "ListDialogue.h"
#include "NewsgroupCache.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

namespace {

// "215 ..." then lines like "alt.binaries.group0123456 0000012345 0000012300 y"
// in a shuffled order, a tenth of them closed ("n"), some in capitals.
QByteArray ListReply(qint64 lines)
{
    // Indices 0 to lines-1 shuffled with a fixed seed, so group names arrive unsorted but in the
    // same order every run.
    std::vector<qint64> order(std::size_t(lines), 0);
    for (qint64 i = 0; i < lines; ++i)
        order[std::size_t(i)] = i;
    QRandomGenerator random(42);
    std::shuffle(order.begin(), order.end(), random);
    QByteArray reply = "215 Newsgroups in form \"group high low status\"\r\n";
    // Lines are about 50 bytes, so one reservation holds the reply: 100,000 lines reserve
    // 5,000,000 bytes.
    reply.reserve(lines * 50);
    static const char *const hierarchies[] = {"alt.binaries.", "Alt.Binaries.", "comp.lang.",
                                              "de.rec.", "news.test."};
    for (const qint64 n : order) {
        // n % 5 picks the hierarchy and n % 10 == 3 closes a tenth of the groups: n = 13 gives
        // "de.rec.group0000013" with status n.
        reply += hierarchies[n % 5];
        reply += "group" + QByteArray::number(n).rightJustified(7, '0');
        reply += n % 10 == 3 ? " 0000012345 0000012300 n\r\n" : " 0000012345 0000012300 y\r\n";
    }
    reply += ".\r\n";
    return reply;
}

const QByteArray &CachedReply(qint64 lines)
{
    // Replies are kept per line count for the whole process, so each size is generated once and
    // shared by all three benchmarks.
    static std::map<qint64, QByteArray> replies;
    QByteArray &reply = replies[lines];
    if (reply.isEmpty())
        reply = ListReply(lines);
    return reply;
}

void ReportPeakMemory(benchmark::State &state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, so this is megabytes; it is the process's peak so far,
    // earlier benchmarks included.
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_ListReplyToCache(benchmark::State &state)
{
    const QByteArray &reply = CachedReply(state.range(0));
    QTemporaryDir folder;
    const QString path = CacheFilePath(folder.path() + QLatin1Char('/'), 1);
    for (auto _ : state) {
        // The copy is made with the timer paused, so only stripping, parsing, sorting and writing
        // are measured.
        state.PauseTiming();
        QByteArray text(reply.constData(), reply.size()); // as the dialogue holds it
        state.ResumeTiming();
        StripReplyFrame(text);
        GroupNameSet groups;
        AddPostableGroups(text, groups);
        // Drops the reply text before WriteCache, so it and the cache output are not held
        // together.
        text = QByteArray();
        QString error;
        if (!WriteCache(groups, path, &error))
            state.SkipWithError(qPrintable(error));
    }
    state.SetBytesProcessed(state.iterations() * reply.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ReportPeakMemory(state);
}

void BM_LoadCache(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = CacheFilePath(folder.path() + QLatin1Char('/'), 1);
    {
        QByteArray text = CachedReply(state.range(0));
        StripReplyFrame(text);
        GroupNameSet groups;
        AddPostableGroups(text, groups);
        QString error;
        WriteCache(groups, path, &error);
    }
    for (auto _ : state) {
        QString error;
        const std::optional<GroupNameSet> groups = LoadCache(path, &error);
        benchmark::DoNotOptimize(groups->Count());
    }
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
    // Nine tenths of the lines are counted as items, the share not marked closed: 1,000,000 lines
    // give 900,000.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 9 / 10);
    ReportPeakMemory(state);
}

// Gives the dialogue an account aimed at the scripted server, account number 1, a 60-second
// timeout and the temporary folder; errors go to qWarning.
class BenchHost final : public GroupDialogueHost
{
public:
    Account CurrentAccount() const override { return Current; }
    int CurrentAccountNumber() const override { return 1; }
    int ServerTimeoutSeconds() const override { return 60; }
    QString DataFolder() const override { return Folder; }
    void LogError(const QString &text) override { qWarning("%s", qPrintable(text)); }

    Account Current;
    QString Folder;
};

// The whole download: the reply arrives over loopback in the pieces the
// socket delivers, is gathered, counted and searched for its terminator,
// then stripped, parsed, sorted and written.
void BM_ListDialogue(benchmark::State &state)
{
    const QByteArray &reply = CachedReply(state.range(0));
    QTemporaryDir folder;
    BenchHost host;
    host.Folder = folder.path() + QLatin1Char('/');
    host.Current.Server = QStringLiteral("127.0.0.1");
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh scripted server per iteration, built with the timer paused: it greets, answers
        // the GROUP command with 411, sends the whole reply to LIST and then stays silent.
        FakeNntpServer server;
        server.Listen();
        server.Send("200 ready\r\n").Expect("GROUP varnox.rulez").Send("411 no\r\n").Expect("LIST");
        server.Send(reply).Silence();
        host.Current.Port = server.Port();
        ListDialogue dialogue(host);
        QEventLoop loop;
        // The iteration ends when the dialogue emits LoadCachedListRequested, which quits this
        // loop.
        QObject::connect(&dialogue, &GroupDialogue::LoadCachedListRequested, &loop,
                         &QEventLoop::quit);
        state.ResumeTiming();
        dialogue.StartListDownload();
        loop.exec();
    }
    state.SetBytesProcessed(state.iterations() * reply.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ReportPeakMemory(state);
}

} // namespace

BENCHMARK(BM_ListReplyToCache)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCache)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDialogue)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The list dialogue runs on Qt's event loop and sockets, so an application object must exist
    // before any benchmark runs.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Arguments left over that the benchmark library did not recognise end the program with status
    // 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
