// The hive tools against the program's own load and save of the registry (`reg resave`): a full
// backup of every hive and a compaction of every hive of a machine of about 150,000 keys, each in the
// same iteration as a load and save of that machine, so that their ratios are read in one run.
// Counters: backup/resave and compact/resave, the median of the iterations' ratios.
// Goal: the backup within 1.5x and the compaction within 2x of the load and save.
//
// The second benchmark runs a full backup as the program and `cvn-dev hive backup` run it (the hive
// list of the machine, the backup run in the list's worker with its events in the main thread, the
// dated folder with its marker, note and index) against a load and save of the same machine, the
// pair's order alternating. Goal: within 1.5x.
//
// Figures (2026-12-16, release build, 5 pairs each, a busy 8-core machine at load average 12 to 30):
// full backup / resave medians 1.02, 1.39, 1.45, 1.45, 1.54, 1.60 over six runs. A profile of the run
// puts the full backup's own steps (folder, marker, note, index, sweep) under 0.5% of its samples;
// the rest was the hive list's save: each hive's copy taken under a lock of its own, with every hive
// file checked (and, written in the last 2 s, digested) again for each; each live file read and
// measured once more after the list had done so; the backup folder flushed after every file.
//
// Now the backup copies every hive under one lock after one check, keeps the list's reading while the
// file still holds it, and flushes each file once and the folder once after the last (12 fsyncs in
// place of 17; the resave 7 in place of 9). Measured 2026-12-16 with the binaries before and after run
// in turn, 20 runs of 5 pairs each (--benchmark_repetitions=2, load average 9 to 24): the median of
// the runs' median ratios went from 1.49 (1.24 .. 1.95) to 1.20 (0.96 .. 1.54); backup 582 ms against
// 462 ms, resave 398 ms against 390 ms (medians of the runs' means). A profile gives the backup 1.24
// times the resave's samples (1.50 before).
//
// The first benchmark's figures (2026-12-15, release build, quiet 8-core machine at load average 1.6, 5 iterations):
// backup / resave median 1.33 (2.15 at most), compaction / resave median 1.55 (2.15 at most).
// Run (release build): cmake --preset release && cmake --build build/release --target bench_hive_tools &&
//   build/release/bin/bench_hive_tools

#include "foundation/uFullBackup.h"
#include "foundation/uHiveListDllHandler.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "support/uBigMachine.h"
#include "uPairedRatios.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace cvn;

namespace {

constexpr int kKeys = 150000;

/// A machine of `kKeys` keys with a drive C: inside it, made once for the whole run.
QString MachineFolder()
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        const QString m = dir->path();
        test::WriteBigMachine(m, kKeys);
        QDir().mkpath(m + QStringLiteral("/drive_c/backups"));
        QDir().mkpath(m + QStringLiteral("/dosdevices"));
        QFile::link(QStringLiteral("../drive_c"), m + QStringLiteral("/dosdevices/c:"));
        // Every hive of the list holds a key, so that each can be saved.
        TMachine::Open(m);
        for (const auto& [root, path] : {std::pair{HKEY_LOCAL_MACHINE, QStringLiteral("System\\Bench")},
                                         std::pair{HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\Bench")},
                                         std::pair{HKEY_USERS, QStringLiteral(".DEFAULT\\Software\\Bench")}}) {
            HKEY key = 0;
            if (RegCreateKeyExW(root, path, 0, KEY_ALL_ACCESS, &key, nullptr) == ERROR_SUCCESS)
                RegCloseKey(key);
        }
        (void)TMachine::Current().Registry().Flush();
        TMachine::Close();
    }
    return dir->path();
}

double Resave(const QString& machine)
{
    QElapsedTimer clock;
    clock.start();
    TMachine::Open(machine);
    TRegistryStore& store = TMachine::Current().Registry();
    store.Load();
    const bool saved = store.SaveAll();
    TMachine::Close();
    return saved ? double(clock.nsecsElapsed()) : -1;
}

/// A backup (into a new folder each time) or a compaction of every hive, from the opening on.
double HiveTool(const QString& machine, THiveSaveMode mode, int round)
{
    QElapsedTimer clock;
    clock.start();
    TMachine::Open(machine);
    bool ok = false;
    {
        THiveList list;
        list.BackupFolder = QStringLiteral("C:\\backups\\%1").arg(round);
        (void)list.SetSaveMode(mode);
        for (int i = 0; i < list.GetCount(); ++i)
            (void)list.SetItemSelected(list.GetItem(i), true);
        ok = list.RunSave(nullptr, nullptr, nullptr);
    } // a compaction that queues nothing leaves nothing behind
    TMachine::Close();
    const double ns = double(clock.nsecsElapsed());
    QDir(machine + QStringLiteral("/drive_c/backups/%1").arg(round)).removeRecursively();
    return ok ? ns : -1;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_HiveToolsAgainstResave(benchmark::State& state)
{
    const QString machine = MachineFolder();
    (void)Resave(machine); // the files in the page cache, as for every later run
    std::vector<double> backup;
    std::vector<double> compact;
    int round = 0;
    for (auto _ : state) {
        const double resave = Resave(machine);
        const double b = HiveTool(machine, THiveSaveMode::hsBackup, ++round);
        const double c = HiveTool(machine, THiveSaveMode::hsCompact, ++round);
        if (resave <= 0 || b <= 0 || c <= 0) {
            state.SkipWithError("a run failed");
            break;
        }
        backup.push_back(b / resave);
        compact.push_back(c / resave);
        state.SetIterationTime((resave + b + c) / 1e9);
    }
    state.counters["backup/resave"] = Median(backup);
    state.counters["compact/resave"] = Median(compact);
    state.counters["backup/resave max"] = backup.empty() ? 0 : *std::max_element(backup.begin(), backup.end());
    state.counters["compact/resave max"] = compact.empty() ? 0 : *std::max_element(compact.begin(), compact.end());
}
BENCHMARK(BM_HiveToolsAgainstResave)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

/// A full backup of every hive, from the opening on, as `cvn-dev hive backup` makes it.
double FullBackup(const QString& machine, int round)
{
    QElapsedTimer clock;
    clock.start();
    TMachine::Open(machine);
    bool ok = false;
    {
        THiveListDll list;
        for (THiveListDll::TItem i = list.GetFirst(); i; i = list.GetNext(i))
            list.SetItemSelected(i, true);
        TFullBackupRun run(list);
        bool ended = false;
        run.OnEnd = [&] { ended = true; };
        ok = run.Start(QStringLiteral("C:\\backups\\full%1").arg(round), nullptr);
        // As cvn-dev waits: asleep until the worker's next event.
        while (ok && !ended)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        ok = ok && run.Complete();
    }
    TMachine::Close();
    const double s = double(clock.nsecsElapsed()) / 1e9;
    QDir(machine + QStringLiteral("/drive_c/backups/full%1").arg(round)).removeRecursively();
    return ok ? s : -1;
}

void BM_FullBackupAgainstResave(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench_hive_tools";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv); // the events of the run reach the main thread as in the program
    const QString machine = MachineFolder();
    (void)Resave(machine);
    bench::TPairedRatios ratios;
    int round = 0;
    for (auto _ : state) {
        bool failed = false;
        ratios.RunPair(
            [&] {
                const double s = FullBackup(machine, ++round);
                failed = failed || s <= 0;
                return s;
            },
            [&] {
                const double s = Resave(machine) / 1e9;
                failed = failed || s <= 0;
                return s;
            });
        if (failed) {
            state.SkipWithError("a run failed");
            break;
        }
        state.SetIterationTime((ratios.MeanMs() + ratios.BaseMeanMs()) / 1000.0);
    }
    state.counters["backup_ms"] = ratios.MeanMs();
    state.counters["resave_ms"] = ratios.BaseMeanMs();
    ratios.Report(state, "full backup / resave");
}
BENCHMARK(BM_FullBackupAgainstResave)
    ->UseManualTime()
    ->Iterations(bench::PairedIterations)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
