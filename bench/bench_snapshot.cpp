// Speed of registry snapshots.
// - Taking a snapshot (key counters, reading HKEY_LOCAL_MACHINE and HKEY_USERS, saving the file) of a
//   generated machine of about 110,000 keys, beside counting its keys the way `cvn-dev walk count`
//   does; "x_walk" is the snapshot's time over the walk's (the goal: 2 or less).
// - Comparing two generated snapshots of 125,000 and 500,000 keys that differ in 1% of their keys;
//   "x_125k" of the larger run is its time over the smaller one's (linear growth: 4 of 4.5 at most).
// - Loading a snapshot file of 500,000 keys ("bytes_per_second"; the goal: 100 MB/s or more).
// Every benchmark reports "peak_MB", the highest resident memory of the process while it ran.
//
// Current figures (2026-12-15, release build, shared 8-core machine at load average 4-6, other builds
// beside, so single figures vary by a fifth): walk 75-87 ms; taking 112-144 ms (x_walk 1.39-1.74):
// counters started 16-18 ms, reading beside the counters 38-46 ms, saving 47-49 ms, stopping 2 ms; peak
// 128 MB with the machine's 72 MB. Comparing 125,000 keys 24 ms, 500,000 keys 92-95 ms (x_125k 3.92),
// about 180 ns per key at both sizes. Loading 106 MB: 264-284 MB/s.
// Run (release build): cmake --preset release && cmake --build build/release --target bench_snapshot &&
//   build/release/bin/bench_snapshot

#include "engine/uMultiThreader.h"
#include "engine/uRegSnapshots.h"
#include "engine/uRegistryScan.h"
#include "engine/uStartup.h"
#include "foundation/uSynchronize.h"
#include "platform/uMachine.h"
#include "support/uBigMachine.h"
#include "support/uTempMachine.h"
#include "uBenchMachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

using namespace cvn;

namespace {

// Items of the generated machine; with its vendor and product keys about 110,000 keys.
constexpr int MachineItems = 107000;

QTemporaryDir* g_folder = nullptr;
std::unique_ptr<TStartup> g_startup;
double g_walkSeconds = 0;
std::map<std::int64_t, double> g_compareSeconds;

/// Starts a new peak of the resident memory (Linux: writing 5 to clear_refs resets VmHWM).
void ResetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

/// The peak resident memory since the last reset, in MB.
double PeakMemoryMB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

bool PrepareMachine()
{
    if (g_folder)
        return bool(g_startup);
    g_folder = new QTemporaryDir();
    if (!g_folder->isValid() || !test::WriteBigMachine(g_folder->path() + QStringLiteral("/machine"), MachineItems))
        return false;
    g_startup = test::OpenMachineFolder(g_folder->path() + QStringLiteral("/machine"));
    // The hives are parsed here, outside the timed runs.
    HKEY key = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, QStringLiteral("Software"), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void BM_WalkCount(benchmark::State& state)
{
    if (!PrepareMachine()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    ResetPeakMemory();
    std::int64_t keys = 0;
    double best = 1e9;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        keys = bench::CountKeys({HKEY_LOCAL_MACHINE});
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    g_walkSeconds = best;
    state.counters["keys"] = double(keys);
    state.counters["peak_MB"] = PeakMemoryMB();
}
BENCHMARK(BM_WalkCount)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TakeSnapshot(benchmark::State& state)
{
    if (!PrepareMachine()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    ResetPeakMemory();
    const QString folder = g_folder->path() + QStringLiteral("/snapshots");
    {
        // One untimed snapshot first: the first one after the machine was made finds the heap
        // scattered by the machine's text and takes half as long again, whichever benchmark runs it.
        TRegSnapshotTaker taker;
        TRegSnapshot snapshot;
        QString path;
        if (taker.Take(folder, QStringLiteral("warm-up"), snapshot, &path))
            QFile::remove(path);
    }
    std::int64_t keys = 0;
    double best = 1e9;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        TRegSnapshotTaker taker;
        TRegSnapshot snapshot;
        QString path;
        QString error;
        if (!taker.Take(folder, QStringLiteral("benchmark"), snapshot, &path, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.PauseTiming();
        keys = snapshot.KeyCount();
        QFile::remove(path);
        state.ResumeTiming();
    }
    state.counters["keys"] = double(keys);
    if (g_walkSeconds > 0)
        state.counters["x_walk"] = best / g_walkSeconds;
    state.counters["peak_MB"] = PeakMemoryMB();
}
BENCHMARK(BM_TakeSnapshot)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

/// Where the time of taking goes: starting the counters, reading (beside the counters), saving, stopping
/// the counters, freeing; milliseconds per snapshot.
void BM_TakePhases(benchmark::State& state)
{
    if (!PrepareMachine()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    double t[5] = {0, 0, 0, 0, 0};
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto lap = [&](int i) {
            auto n = std::chrono::steady_clock::now();
            t[i] += std::chrono::duration<double>(n - t0).count() * 1000;
            t0 = n;
        };
        TRegSnapshotTaker taker;
        TRegSnapshot snapshot;
        taker.StartCount();
        lap(0);
        (void)taker.ReadRegistry(snapshot, QString());
        lap(1);
        QString path;
        (void)snapshot.SaveAsNewFile(g_folder->path() + QStringLiteral("/x.snp"), &path);
        lap(2);
        taker.StopCount();
        lap(3);
        QFile::remove(path);
        snapshot.Clear();
        lap(4);
    }
    const char* names[5] = {"start_ms", "read_ms", "save_ms", "stop_ms", "free_ms"};
    for (int i = 0; i < 5; ++i)
        state.counters[names[i]] = t[i] / double(state.iterations());
}
BENCHMARK(BM_TakePhases)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

/// The two halves of taking, for where the time goes: reading the registry, and saving the file.
void BM_ReadRegistry(benchmark::State& state)
{
    if (!PrepareMachine()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    ResetPeakMemory();
    std::int64_t keys = 0;
    for (auto _ : state) {
        TRegSnapshotTaker taker;
        TRegSnapshot snapshot;
        if (!taker.ReadRegistry(snapshot, QString())) {
            state.SkipWithError("the registry could not be read");
            return;
        }
        state.PauseTiming();
        keys = snapshot.KeyCount();
        snapshot.Clear();
        state.ResumeTiming();
    }
    state.counters["keys"] = double(keys);
    state.counters["peak_MB"] = PeakMemoryMB();
}
BENCHMARK(BM_ReadRegistry)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveSnapshot(benchmark::State& state)
{
    if (!PrepareMachine()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    TRegSnapshotTaker taker;
    TRegSnapshot snapshot;
    if (!taker.ReadRegistry(snapshot, QString())) {
        state.SkipWithError("the registry could not be read");
        return;
    }
    ResetPeakMemory();
    const QString path = g_folder->path() + QStringLiteral("/save.snp");
    for (auto _ : state) {
        if (!snapshot.SaveToFile(path)) {
            state.SkipWithError("the snapshot could not be saved");
            return;
        }
    }
    state.SetBytesProcessed(QFileInfo(path).size() * std::int64_t(state.iterations()));
    state.counters["peak_MB"] = PeakMemoryMB();
}
BENCHMARK(BM_SaveSnapshot)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

/// A snapshot of about `keys` keys below HKEY_LOCAL_MACHINE\Software in three levels (vendors,
/// products, items), each item with three values. With `changed`, one key in a hundred differs:
/// a value's data, a value added, an item removed or an item added, in turn.
TRegSnapshot MakeSnapshot(std::int64_t keys, bool changed)
{
    const int width = std::max(1, int(std::cbrt(double(keys))));
    TRegSnapshot s;
    TSnapKey hklm;
    hklm.Name = QStringLiteral("HKEY_LOCAL_MACHINE");
    hklm.SubKeys.emplace_back();
    TSnapKey& software = hklm.SubKeys.back();
    software.Name = QStringLiteral("Software");
    std::int64_t made = 0;
    for (int v = 0; v < width && made < keys; ++v) {
        software.SubKeys.emplace_back();
        TSnapKey& vendor = software.SubKeys.back();
        vendor.Name = QStringLiteral("Vendor%1").arg(v, 4, 10, QLatin1Char('0'));
        ++made;
        for (int p = 0; p < width && made < keys; ++p) {
            vendor.SubKeys.emplace_back();
            TSnapKey& product = vendor.SubKeys.back();
            product.Name = QStringLiteral("Product%1").arg(p, 4, 10, QLatin1Char('0'));
            ++made;
            for (int i = 0; i < width && made < keys; ++i, ++made) {
                const int change = changed && made % 100 == 0 ? int(made / 100 % 4) + 1 : 0;
                if (change == 3)
                    continue; // removed
                product.SubKeys.emplace_back();
                TSnapKey& item = product.SubKeys.back();
                item.Name = QStringLiteral("Item%1").arg(i, 5, 10, QLatin1Char('0'));
                const QString text = QStringLiteral("Item %1 of product %2 by vendor %3").arg(i).arg(p).arg(v);
                item.Values.push_back(
                    TSnapValue{QStringLiteral("DisplayName"), 1,
                               QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2)});
                const std::uint32_t size = std::uint32_t(made) * (change == 1 ? 7u : 2654435761u);
                item.Values.push_back(
                    TSnapValue{QStringLiteral("Size"), 4, QByteArray(reinterpret_cast<const char*>(&size), 4)});
                item.Values.push_back(TSnapValue{QStringLiteral("Path"), 1, QByteArray(48, char(made & 0x7f))});
                if (change == 2)
                    item.Values.push_back(TSnapValue{QStringLiteral("Added"), 3, QByteArray(8, '\1')});
                if (change == 4) {
                    product.SubKeys.emplace_back();
                    product.SubKeys.back().Name = QStringLiteral("Item%1x").arg(i, 5, 10, QLatin1Char('0'));
                }
            }
        }
    }
    s.Root().SubKeys.push_back(std::move(hklm));
    s.Root().SortSubKeys();
    return s;
}

void BM_Compare(benchmark::State& state)
{
    ResetPeakMemory();
    const std::int64_t keys = state.range(0);
    const TRegSnapshot older = MakeSnapshot(keys, false);
    const TRegSnapshot newer = MakeSnapshot(keys, true);
    double best = 1e9;
    TSnapDiffCounts counts;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        TRegSnapshotDiff diff;
        if (!diff.Compare(older, newer)) {
            state.SkipWithError("the comparison failed");
            return;
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.PauseTiming();
        counts = diff.Counts();
        state.ResumeTiming();
    }
    g_compareSeconds[keys] = best;
    state.counters["keys"] = double(older.KeyCount());
    state.counters["changed_keys"] = double(counts.AddedKeys + counts.RemovedKeys);
    state.counters["ns_per_key"] = best * 1e9 / double(keys);
    if (keys != 125000 && g_compareSeconds.count(125000))
        state.counters["x_125k"] = best / g_compareSeconds[125000];
    state.counters["peak_MB"] = PeakMemoryMB();
}
BENCHMARK(BM_Compare)->Arg(125000)->Arg(500000)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Load(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.snp"));
    {
        TRegSnapshot s = MakeSnapshot(500000, false);
        if (!s.SaveToFile(path)) {
            state.SkipWithError("the snapshot could not be saved");
            return;
        }
    }
    ResetPeakMemory();
    const qint64 size = QFileInfo(path).size();
    for (auto _ : state) {
        TRegSnapshot s;
        QString error;
        if (!s.LoadFromFile(path, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        state.PauseTiming();
        s.Clear(); // freeing is not loading
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(size) * std::int64_t(state.iterations()));
    state.counters["file_MB"] = double(size) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = PeakMemoryMB();
}
BENCHMARK(BM_Load)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_startup.reset();
    TMachine::Close();
    delete g_folder;
    return 0;
}
