// The cost of the check that brings the registry up to its hive files before each operation (a scan, a
// search, a snapshot, a backup, a fix, a save) when nothing changed, against a full scan of the generated
// machine of 200,000 keys (the one of bench_scan): each hive file is looked at (device, inode, size,
// time in nanoseconds) and the read-only state asked again (is a Wine server running for the machine).
// The hive files are dated a minute back, as those of a machine in use are: a file written within the
// last two seconds is also read for its digest. Reported: the time of one check, of one scan (eight
// threads) and the check's share of the scan in percent; it must stay under 1.
//
// Current figures (2026-12-15, release build, shared 8-core machine at load average 10-11): a check
// 7.2 ms (median of 200), a scan at eight threads 7.28 s: the check is 0.10 percent of the scan.
// Run (release build): cmake --preset release && cmake --build build/release --target bench_refresh &&
//   build/release/bin/bench_refresh

#include "engine/analyz_reg_common.h"
#include "engine/uRegFixClass.h"
#include "engine/uStartup.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uSynchronize.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinFiles.h"
#include "support/uBigMachine.h"
#include "support/uTempMachine.h"
#include "uBenchMachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

using namespace cvn;

namespace {

const int MachineKeys = bench::BenchKeys(200000);

QTemporaryDir* g_folder = nullptr;
QString g_programFolder;

bool PrepareMachine()
{
    bench::TBenchMachine how;
    how.Keys = MachineKeys;
    how.MinuteOld = true;
    return bench::PrepareBenchMachine(how, g_folder, g_programFolder);
}

void BM_CheckBeforeAnOperation(benchmark::State& state)
{
    if (!PrepareMachine()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    TRegistryStore& store = TMachine::Current().Registry();
    const bench::TScanRun run = bench::RunFullScan(g_programFolder, 8);
    if (!run.Error.isEmpty()) {
        state.SkipWithError(run.Error.toUtf8().constData());
        return;
    }
    const double scan = run.Seconds;
    QString error;
    std::vector<double> checks;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const bool ok = store.Refresh(&error);
        checks.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (!ok) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
    }
    std::sort(checks.begin(), checks.end());
    const double median = checks[checks.size() / 2];
    state.counters["check_us"] = median * 1e6;
    state.counters["scan_ms"] = scan * 1e3;
    state.counters["check_percent_of_scan"] = median / scan * 100.0;
}
BENCHMARK(BM_CheckBeforeAnOperation)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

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
