// A full scan against its floor, the count of every key of the machine (what `cvn-dev walk count`
// does), on a generated machine of about ten fresh prefixes (113,662 keys) whose items name a file
// that exists, so that the scan finds little and its time is the walk, the exclusions and the
// analyzers' tests. All fourteen categories the pages offer, with the shipped definitions file and
// its exclusions, at one scan thread and at eight. Each iteration is one pair (the count first in
// even pairs, the scan first in odd ones); reported: the median ratio of scan to count with its
// range, and both times.
//
// Current figures (2026-12-15, release build, 8-core machine at load average 1.6-3.5): count 102 / 97 ms,
// scan 482 / 144 ms; scan / count median 4.53 (4.33 .. 5.91) at one thread, 1.37 (1.05 .. 2.24) at eight.
// Run (release build): cmake --preset release && cmake --build build/release --target bench_scan_floor &&
//   build/release/bin/bench_scan_floor

#include "engine/analyz_reg_common.h"
#include "engine/uFilePathCheckW.h"
#include "engine/uMultiThreader.h"
#include "engine/uRegFixClass.h"
#include "engine/uRegistryScan.h"
#include "engine/uStartup.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uSynchronize.h"
#include "platform/uMachine.h"
#include "platform/uWinFiles.h"
#include "support/uBigMachine.h"
#include "support/uTempMachine.h"
#include "uBenchMachine.h"
#include "uPairedRatios.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace cvn;

namespace {

const int MachineKeys = bench::BenchKeys(113662);

QTemporaryDir* g_folder = nullptr;
QString g_programFolder;

/// The big machine with every item's path turned into the path of a file that exists.
bool PrepareMachine()
{
    bench::TBenchMachine how;
    how.Keys = MachineKeys;
    how.ItemsExist = true;
    return bench::PrepareBenchMachine(how, g_folder, g_programFolder);
}

/// Every key of the machine counted, one root after the other in a counting thread; seconds.
double WalkCount(std::int64_t& Keys)
{
    QElapsedTimer timer;
    timer.start();
    Keys = bench::CountKeys({HKEY_LOCAL_MACHINE, HKEY_USERS});
    return double(timer.nsecsElapsed()) / 1e9;
}

/// One registry pass of the engine over every category; seconds (-1 when it cannot run).
double FullScan(int Threads, std::int64_t& Entries)
{
    const bench::TScanRun run = bench::RunFullScan(g_programFolder, Threads);
    Entries = run.Entries;
    return run.Error.isEmpty() ? run.Seconds : -1;
}

void BM_ScanAgainstWalkCount(benchmark::State& state)
{
    if (!PrepareMachine()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    const int threads = int(state.range(0));
    bench::TPairedRatios ratios;
    std::int64_t keys = 0;
    std::int64_t entries = 0;
    for (auto _ : state) {
        bool failed = false;
        ratios.RunPair(
            [&] {
                const double scan = FullScan(threads, entries);
                failed = scan < 0;
                return scan;
            },
            [&] { return WalkCount(keys); });
        if (failed) {
            state.SkipWithError("the scan could not run or did not walk everything");
            return;
        }
    }
    state.counters["keys"] = double(keys);
    state.counters["entries"] = double(entries);
    state.counters["count_ms"] = ratios.BaseMeanMs();
    state.counters["scan_ms"] = ratios.MeanMs();
    ratios.Report(state, QStringLiteral("scan / walk count, %1 thread(s)").arg(threads).toUtf8().constData());
}
BENCHMARK(BM_ScanAgainstWalkCount)
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::PairedIterations);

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
