// Speed of a full scan through the engine object: all fourteen categories the pages offer, on a
// generated machine of 200,000 keys (every item key holds a path to a missing DLL, so the file-path
// category reports one entry per item and each entry travels to the main thread, is built, risked,
// grouped and checked), with one scan thread and with eight. The shipped definitions file is read
// from the program folder as the program itself reaches it: through the drive that holds it, or
// else through Z:, which a machine without a Z: drive still opens onto the program folder (and
// nothing else of the host). Reported: the time of one registry pass and the time per 100,000 keys
// of the machine, and the main thread's own time per entry (its CPU time over the pass: it sleeps
// while it waits, and the scan threads queue their entries without waiting for it).
//
// The speed-up of eight threads over one is read from BM_FullScanEightAgainstOne: full scans with one
// and with eight threads side by side, five pairs, the median ratio with its range.
//
// Figures of 2026-12-15, release build, 8-core machine at load average 1.6-3.5, once each entry keeps
// its place in the groupings, a target's key carries its hash, the scan threads make the target and
// read the value with the entry, hand their findings over in runs, and every thread of the pass may
// help the shared walk: one thread / eight threads median 4.51 (2.87 .. 7.63), 3.89 s against 0.80 s
// on average (other runs the same afternoon: 3.27, 3.36, 3.53, 4.00, 4.69, 5.54, 5.88, 6.04); the
// main thread 3.8 / 2.6 us per entry at 1 / 8 threads. The goal of 3x is reached. The one-thread
// pass swings most (3.3 .. 6.6 s between runs): its memory is touched for the first time.
//
// Figures of 2026-12-15, release build, quiet 8-core machine (load average 1.2-1.6), once the walk of
// the invalid paths (every entry here) is shared among threads: one thread / eight threads median
// 2.55 (1.63 .. 3.77), 3.82 s against 1.46 s on average (another run: 2.09, 1.39 .. 2.98); the main
// thread 8.7 / 7.2 us per entry at 1 / 8 threads. At eight threads the pass waits for the main thread
// alone, which takes each entry into the category's list, the groupings and the targets (a third of
// its time is memory first touched); the goal of 3x is not reached.
//
// Figures of 2026-12-15, release build, quiet 8-core machine: the full scan of 200,000 entries,
// 1 / 8 threads: 5.66 / 3.40 s (1.67x; every entry is in one category, and a category is walked by
// one thread), main thread 9.7 / 5.9 us per entry; the folder pass, 2,000 / 8,000 / 32,000 entries:
// 27.1 / 30.8 / 30.8 us per entry.
//
// Figures of 2026-12-15, release build, shared 8-core machine at load average 5-6 (other builds
// running): the full scan of 200,000 entries, 1 / 8 threads: 5.6 / 4.5 s (2395 / 1838 ms per 100,000
// keys), main thread 10.3 / 7.3 us per entry. Earlier the same day at load average 38-40: 11.1 / 7.5 s,
// main thread 14.6 / 9.2 us per entry (before the entries were queued: 11-19 s and 45-53 us per entry).
// The folder pass with many missing files, 2,000 / 8,000 / 32,000 entries, in the same run: 92 / 378 /
// 1593 ms, 34.7 / 34.4 / 36.6 us per entry.
//
// Figures of 2026-12-14, release build, shared 8-core machine at load average 22: the folder pass with
// many missing files, 2,000 / 8,000 / 32,000 entries: 159 / 710 / 2454 ms, 37 / 48 / 38 us per entry.

#include "engine/analyz_reg_common.h"
#include "engine/uFilePathCheckW.h"
#include "engine/uRegFixClass.h"
#include "engine/uStartup.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uOSInfo.h"
#include "foundation/uSynchronize.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uEnvironment.h"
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
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include <time.h>

using namespace cvn;

namespace {

// CVN_BENCH_KEYS overrides the size for a quick look (profiling); the figures are for 200,000.
const int MachineKeys = bench::BenchKeys(200000);

QTemporaryDir* g_folder = nullptr;
QString g_programFolder; ///< the program folder as a Windows path of the machine, with a trailing "\"

/// CPU time of the calling thread: the main thread sleeps while it waits for events, so what it
/// spends during a scan is its own work on the findings.
double MainThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool PrepareMachine()
{
    bench::TBenchMachine how;
    how.Keys = MachineKeys;
    return bench::PrepareBenchMachine(how, g_folder, g_programFolder);
}

void BM_FullScan(benchmark::State& state)
{
    if (!PrepareMachine()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    const int threads = int(state.range(0));
    std::int64_t entries = 0;
    double seconds = 0;
    double mainCpu = 0;
    for (auto _ : state) {
        double cpuBefore = 0;
        const bench::TScanRun run = bench::RunFullScan(g_programFolder, threads, [&](bool before) {
            if (before)
                cpuBefore = MainThreadCpuSeconds();
            else
                mainCpu += MainThreadCpuSeconds() - cpuBefore;
        });
        if (!run.Error.isEmpty()) {
            state.SkipWithError(run.Error.toUtf8().constData());
            return;
        }
        seconds += run.Seconds;
        entries = run.Entries;
    }
    if (entries < MachineKeys / 2)
        state.SkipWithError("the scan did not report the planted paths");
    state.counters["entries"] = double(entries);
    if (entries > 0)
        state.counters["main_us_per_entry"] = mainCpu * 1e6 / double(state.iterations()) / double(entries);
    state.counters["ms_per_100k_keys"] =
        seconds * 1000.0 / double(state.iterations()) / (double(MachineKeys) / 100000.0);
}
BENCHMARK(BM_FullScan)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The speed-up of eight scan threads over one, read in one run: each iteration is one pair of full
// scans side by side (the order alternating), the ratio one thread / eight threads.
void BM_FullScanEightAgainstOne(benchmark::State& state)
{
    if (!PrepareMachine()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    bench::TPairedRatios ratios;
    QString error;
    const auto scan = [&error](int threads) {
        const bench::TScanRun run = bench::RunFullScan(g_programFolder, threads);
        if (!run.Error.isEmpty())
            error = run.Error;
        else if (run.Entries < MachineKeys / 2)
            error = QStringLiteral("the scan did not report the planted paths");
        return run.Seconds;
    };
    for (auto _ : state) {
        ratios.RunPair([&] { return scan(1); }, [&] { return scan(8); });
        if (!error.isEmpty()) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
    }
    state.counters["one_thread_ms"] = ratios.MeanMs();
    state.counters["eight_threads_ms"] = ratios.BaseMeanMs();
    ratios.Report(state, "full scan, one thread / eight threads");
}
BENCHMARK(BM_FullScanEightAgainstOne)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::PairedIterations);

// Many entries that miss a file, each of its own name: the folder pass makes one mask per distinct
// name and must not compare each name with every mask made before it. A small machine whose one
// key holds N values, each the path of a missing DLL, scanned for invalid paths; timed: the folder
// pass (masks and the search of drive C:). Run at 2,000, 8,000 and 32,000 entries (1x, 4x, 16x):
// "us_per_entry" stays level (within 1.5x) when the pass is linear.
void BM_FolderPassManyMissingFiles(benchmark::State& state)
{
    const int count = int(state.range(0));
    QByteArray hive = "[Software\\\\Masks] 1700000000\n";
    for (int i = 0; i < count; ++i)
        hive +=
            QByteArray("\"V") + QByteArray::number(i) + "\"=\"C:\\\\Gone\\\\lib" + QByteArray::number(i) + ".dll\"\n";
    QTemporaryDir program;
    QFile def(program.path() + QStringLiteral("/excluded.def"));
    if (!program.isValid() || !def.open(QIODevice::WriteOnly) ||
        def.write(EncipherBytes(kDefFileKeyDefault, QByteArray("[main]\r\nVersion=7\r\n"))) < 0) {
        state.SkipWithError("the definitions file cannot be written");
        return;
    }
    def.close();
    test::TTempMachine m;
    m.System(QString::fromUtf8(hive)).File(QStringLiteral("windows/system32/kernel32.dll"));
    m.Drive('p', program.path());
    m.Open();
    std::int64_t masked = 0;
    double seconds = 0;
    for (auto _ : state) {
        TRegFixClass engine(QStringLiteral("P:\\"), QStringLiteral("excluded.def"), QByteArray(kDefFileKeyDefault),
                            QStringLiteral("Corvenna"));
        bool regEnded = false;
        bool dirEnded = false;
        engine.OnRegScanFinished = [&regEnded](TRegFixClass*) { regEnded = true; };
        engine.OnDirScanFinished = [&dirEnded](TRegFixClass*) { dirEnded = true; };
        engine.ScanFor = TEntryTypeSet{TEntryType::etInvalidPath};
        engine.UseRegThreads = false;
        engine.UseDirThreads = false;
        engine.UseCountRegThreads = false;
        engine.UseCountDirThreads = false;
        engine.iWarningTotalFoundEntries = 0;
        if (!engine.LoadScanSettings(nullptr)) {
            state.SkipWithError("the definitions file cannot be read");
            return;
        }
        engine.SearchingPaths->Clear();
        engine.SearchingPaths->Add(QStringLiteral("C:\\"));
        engine.FillAnalyseKeys();
        engine.DoScanReg();
        (void)WaitPumping([&regEnded] { return regEnded; });
        masked = engine.GetCheckedEntriesCount(TEntryType::etInvalidPath);
        QElapsedTimer timer;
        timer.start();
        engine.DoScanDirs();
        (void)WaitPumping([&dirEnded] { return dirEnded; });
        seconds += double(timer.nsecsElapsed()) / 1e9;
    }
    if (masked < count) {
        state.SkipWithError("the scan did not report every missing file");
        return;
    }
    state.counters["entries"] = double(masked);
    state.counters["us_per_entry"] = seconds * 1e6 / double(state.iterations()) / double(count);
}
BENCHMARK(BM_FolderPassManyMissingFiles)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(32000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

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
