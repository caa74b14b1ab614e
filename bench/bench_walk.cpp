// Speed of a full registry walk on a generated machine of one million keys: one walker thread
// against eight, the vendors' branches shared out among the threads the way a scan gives each
// category its own start keys. Every key's hooks run and every value's data is read, as for an
// analyzer; the counting stays in the worker threads, each on a counter of its own. Reported besides the
// time: "cpu_us_per_key", the process's CPU time per key walked, which stays level from one thread to
// eight when the walkers never wait for each other, however much of the machine they are given.
//
// Current figures (2026-12-15, release build, quiet 8-core machine at load average 1.6), 1 / 8 threads:
// 1021 / 190 ms (5.4x), CPU time per key 1.02 / 1.15 us.
// Run (release build): cmake --preset release && cmake --build build/release --target bench_walk &&
//   build/release/bin/bench_walk

#include "engine/uMultiThreader.h"
#include "engine/uRegistryScan.h"
#include "engine/uStartup.h"
#include "foundation/uSynchronize.h"
#include "platform/uMachine.h"
#include "support/uBigMachine.h"
#include "support/uTempMachine.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/resource.h>

using namespace cvn;

namespace {

constexpr int MachineKeys = 1000000;

QTemporaryDir* g_folder = nullptr;
QStringList g_branches; // the vendors below HKEY_LOCAL_MACHINE\Software

/// CPU time of the whole process (the main thread sleeps while the walkers run).
double ProcessCpuSeconds()
{
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

bool PrepareMachine()
{
    if (g_folder)
        return !g_branches.isEmpty();
    g_folder = new QTemporaryDir();
    if (!g_folder->isValid() || !test::WriteBigMachine(g_folder->path(), MachineKeys))
        return false;
    static std::unique_ptr<TStartup> startup = test::OpenMachineFolder(g_folder->path());
    // Parsing the hive happens here, outside the timed walks.
    HKEY key = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, QStringLiteral("Software"), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char16_t name[300];
    for (DWORD i = 0;; ++i) {
        DWORD len = 300;
        if (RegEnumKeyExW(key, i, name, &len, nullptr) != ERROR_SUCCESS)
            break;
        g_branches << QStringLiteral("Software\\") + QString::fromUtf16(name, len);
    }
    RegCloseKey(key);
    return !g_branches.isEmpty();
}

/// What one walk counted, each walker on a cache line of its own: one counter shared by all would be the
/// walk's bottleneck, not the registry.
struct alignas(64) TCounts
{
    std::int64_t keys = 0;
    std::int64_t values = 0;
};

/// One walk of every vendor's branch by `threads` walkers; the keys and values it saw.
TCounts WalkAll(int threads)
{
    std::vector<TCounts> counts(static_cast<std::size_t>(threads));
    TMultiThreader pool(QStringLiteral("ScReg"));
    pool.SetMaxThreadsRun(threads);
    for (int t = 0; t < threads; ++t) {
        auto thread = std::make_unique<TThreadScanReg>();
        TClassScanReg* w = thread->ClassScanReg.get();
        for (int b = t; b < g_branches.size(); b += threads)
            w->AddKey(HKEY_LOCAL_MACHINE, g_branches[b], QString(), TSearchInSet::All());
        TCounts* mine = &counts[size_t(t)];
        w->OnKeyCheck = [](TClassScanReg*, HKEY, int, bool&, std::intptr_t&, bool&) {};
        w->OnValueNameCheck = [](TClassScanReg*, HKEY, std::intptr_t, bool&) {};
        w->OnStringValueCheck = [mine](TClassScanReg*, HKEY, std::intptr_t, bool&) { ++mine->values; };
        w->OnOtherValueCheck = [mine](TClassScanReg*, HKEY, std::intptr_t, bool&) { ++mine->values; };
        thread->OnThreadKey = [mine](TThreadScanReg*) { ++mine->keys; };
        thread->ConnectClassScanReg();
        pool.Add(std::move(thread));
    }
    bool ended = false;
    pool.OnTerminateAll = [&ended](TMultiThreader*) { ended = true; };
    pool.StartAll();
    (void)WaitPumping([&ended] { return ended; });
    TCounts total;
    for (const TCounts& c : counts) {
        total.keys += c.keys;
        total.values += c.values;
    }
    return total;
}

void BM_FullWalk(benchmark::State& state)
{
    if (!PrepareMachine()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    const int threads = int(state.range(0));
    // One walk first, untimed: the first one after the load is several times slower at any thread count,
    // and would land on whichever thread count runs first.
    (void)WalkAll(threads);
    std::int64_t keys = 0;
    std::int64_t values = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = ProcessCpuSeconds();
        const TCounts walked = WalkAll(threads);
        cpu += ProcessCpuSeconds() - cpuBefore;
        keys = walked.keys;
        values = walked.values;
    }
    if (keys < MachineKeys)
        state.SkipWithError("the walk did not visit every key");
    state.counters["keys"] = double(keys);
    // The CPU time of a key, whichever thread walked it: level from one thread to eight when the walkers
    // never wait for each other, however busy the machine is (the wall time also shows how much of it
    // the walkers were given).
    state.counters["cpu_us_per_key"] = cpu * 1e6 / double(state.iterations()) / double(std::max<std::int64_t>(keys, 1));
    state.counters["keys/s"] =
        benchmark::Counter(double(keys) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["values/s"] =
        benchmark::Counter(double(values) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullWalk)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TMachine::Close();
    delete g_folder;
    return 0;
}
