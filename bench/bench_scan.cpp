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
// Current figures (2026-12-15, release build, 8-core machine at load average 1.6-3.5): one thread /
// eight threads median 4.51 (2.87 .. 7.63), 3.89 s against 0.80 s on average; the main thread 3.8 / 2.6 us
// per entry at 1 / 8 threads (the goal of 3x is reached; the one-thread pass swings most between runs, as
// its memory is touched for the first time). The folder pass, 2,000 / 8,000 / 32,000 entries (quiet
// machine): 27.1 / 30.8 / 30.8 us per entry.
// Run (release build): cmake --preset release && cmake --build build/release --target bench_scan &&
//   build/release/bin/bench_scan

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
