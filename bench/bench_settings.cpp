// The settings store on the user's path: the account dialog saves an account
// on every account switch, and quillet-post loads one before it connects.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "AccountStore.h"
#include "RegistryFileStore.h"
#include "RegistryKey.h"

namespace {

// Each field is built from the number, so all the accounts saved in one file differ from one
// another.
Account SampleAccount(int number)
{
    Account account;
    account.Name = QStringLiteral("Poster %1").arg(number);
    account.Email = QStringLiteral("poster%1@example.org").arg(number);
    account.Server = QStringLiteral("news%1.example.org").arg(number);
    account.Logon = true;
    account.Username = QStringLiteral("user%1").arg(number);
    account.Password = QStringLiteral("secret %1").arg(number);
    return account;
}

// The store and its file last across iterations, so each iteration saves all AccountCount accounts
// over the ones already written.
void SaveTenAccounts(benchmark::State &state)
{
    QTemporaryDir folder;
    const RegistryFileStore store(folder.filePath(QStringLiteral("registry.reg")));
    for (auto _ : state) {
        for (int number = 1; number <= AccountCount; ++number)
            SaveAccount(store, AccountKeyName(number), SampleAccount(number));
    }
}
BENCHMARK(SaveTenAccounts)->Unit(benchmark::kMillisecond);

void LoadOneAccount(benchmark::State &state)
{
    QTemporaryDir folder;
    const RegistryFileStore store(folder.filePath(QStringLiteral("registry.reg")));
    // The accounts are written once, outside the timing, so only the load of account 7 is
    // measured.
    for (int number = 1; number <= AccountCount; ++number)
        SaveAccount(store, AccountKeyName(number), SampleAccount(number));
    for (auto _ : state) {
        Account account;
        LoadAccount(store, AccountKeyName(7), account);
        benchmark::DoNotOptimize(account);
    }
}
BENCHMARK(LoadOneAccount)->Unit(benchmark::kMicrosecond);

// A hostile or runaway file: many values in one key, then one account load.
void ManyValues(benchmark::State &state)
{
    QTemporaryDir folder;
    const RegistryFileStore store(folder.filePath(QStringLiteral("registry.reg")));
    const int count = int(state.range(0));
    {
        RegistryKey key(store);
        key.BeginChanges();
        key.OpenKey(AccountKeyPath(1), true);
        for (int i = 0; i < count; ++i)
            key.WriteInteger(QStringLiteral("V%1").arg(i), i);
        key.CommitChanges();
    }
    for (auto _ : state) {
        Account account;
        // Loads account 1, whose key now holds all the extra values, so the load has to pass over
        // them.
        LoadAccount(store, AccountKeyName(1), account);
        benchmark::DoNotOptimize(account);
    }
}
BENCHMARK(ManyValues)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Created before any benchmark runs and lives until main returns.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
