// The scan-and-fix page's scan against the engine object's own scan, on the same generated machine
// of 200,000 keys (every item key holds a path to a missing DLL, so about one entry per item): the
// page's road (Next on step 1: settings saved, counting, registry pass, every found entry shown in
// the result lists as it comes, the end of the scan) against the engine's registry pass alone
// with the same categories and threads, side by side: each iteration is one pair (the engine
// first in even pairs, the page first in odd ones). Reported: the median page / engine ratio over
// the pairs with its range (it should stay within 1.5) and both times; and how long Stop takes to
// end a running scan.
//
// Current figures (2026-12-15, release build, 8-core machine at load average 1.6-3.5, 200,000 entries):
// page / engine median 1.02 (0.83 .. 1.61) at 1 thread (page 3.79 s, engine 3.50 s), 1.28 (1.09 .. 1.54)
// at 8 (page 0.92 s, engine 0.75 s); Stop at worst 12 ms.
// Run (release build): cmake --preset release && cmake --build build/release --target bench_regfix_page &&
//   build/release/bin/bench_regfix_page

#include "engine/analyz_reg_common.h"
#include "engine/uFilePathCheckW.h"
#include "engine/uRegFixClass.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uSynchronize.h"
#include "pagekit/uProcMain.h"
#include "pages/uRegFix.h"
#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "platform/uWinFiles.h"
#include "shell/uProcAgent.h"
#include "support/uBigMachine.h"
#include "uPageBenchMachine.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace cvn;

namespace {

const int MachineKeys = [] {
    const int keys = qEnvironmentVariableIntValue("CVN_BENCH_KEYS");
    return keys > 0 ? keys : 200000;
}();

QTemporaryDir* g_folder = nullptr;
QString g_programFolder;

bool PrepareMachine(TCvnServices& services)
{
    return bench::PreparePageBenchMachine(services, MachineKeys, g_folder, g_programFolder);
}

/// One registry pass of the engine alone; its time in seconds, `Entries` its entries (-1 when the
/// definitions cannot be read).
double EngineScan(TCvnServices& services, int Threads, std::int64_t& Entries)
{
    TRegFixClass engine(g_programFolder, QStringLiteral("excluded.def"), QByteArray(kDefFileKeyDefault),
                        QStringLiteral("Corvenna"));
    bool ended = false;
    engine.OnRegScanFinished = [&ended](TRegFixClass*) { ended = true; };
    engine.ScanFor = ListedCategories();
    engine.UseRegThreads = true;
    engine.MaxThreadsScanReg = Threads;
    engine.UseCountRegThreads = false;
    engine.UseCountDirThreads = false;
    engine.iWarningTotalFoundEntries = 0;
    if (!engine.LoadScanSettings(services.Settings().ExclSettings.get())) {
        Entries = -1;
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    engine.LoadExcludedRegEntriesFromSettings(services.Settings().ExclSettings.get());
    engine.FillAnalyseKeys();
    engine.DoScanReg();
    (void)WaitPumping([&ended] { return ended; });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    Entries = engine.GetTotalEntriesCount();
    return seconds;
}

/// One scan through the page, from Next on step 1 to the end of the scan; its time in seconds.
double PageScan(TCvnServices& services, int Threads, std::int64_t& Entries)
{
    auto page = std::make_unique<TCVN_RegFix>(services);
    page->resize(900, 640);
    page->CreateFrame(page.get());
    TRegFixClass& e = *page->Engine();
    e.UseRegThreads = true;
    e.MaxThreadsScanReg = Threads;
    e.UseCountRegThreads = false;
    e.UseCountDirThreads = false;
    e.iWarningTotalFoundEntries = 0;
    e.bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    page->show();
    page->ShowFrame(page.get());
    page->ChBoxSelAll->setChecked(true);
    page->ChBoxSelAllChange();
    QElapsedTimer timer;
    timer.start();
    page->BitBtnNextClick();
    // The main thread waits as the program's event loop does: it sleeps until an event comes.
    while (page->bBusy || page->bScanRegRunning || page->bScanDirsRunning)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    Entries = e.GetTotalEntriesCount();
    return seconds;
}

/// Page and engine side by side: each iteration runs both, the engine first in even pairs and
/// the page first in odd ones. The time shown is that of a pair.
void BM_PageAgainstEngine(benchmark::State& state, TCvnServices& services)
{
    if (!PrepareMachine(services)) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    const int threads = int(state.range(0));
    bench::TPairedRatios ratios;
    std::int64_t engineEntries = 0;
    std::int64_t pageEntries = 0;
    for (auto _ : state) {
        ratios.RunPair([&] { return PageScan(services, threads, pageEntries); },
                       [&] { return EngineScan(services, threads, engineEntries); });
        if (engineEntries < 0) {
            state.SkipWithError("the definitions file cannot be read");
            return;
        }
    }
    state.counters["entries"] = double(pageEntries);
    state.counters["engine_entries"] = double(engineEntries);
    state.counters["engine_ms"] = ratios.BaseMeanMs();
    state.counters["page_ms"] = ratios.MeanMs();
    ratios.Report(state, QStringLiteral("scan, %1 thread(s)").arg(threads).toUtf8().constData());
}

/// How long Stop (Next during the scan) takes to end the registry pass, pressed one second into
/// the scan; the page must answer within a second.
void BM_PageStop(benchmark::State& state, TCvnServices& services)
{
    if (!PrepareMachine(services)) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        auto page = std::make_unique<TCVN_RegFix>(services);
        page->resize(900, 640);
        page->CreateFrame(page.get());
        page->Engine()->iWarningTotalFoundEntries = 0;
        page->Engine()->bWarningTotalFoundEntries = false;
        page->bShowWarningOnEndScan = false;
        page->show();
        page->ShowFrame(page.get());
        page->ChBoxSelAll->setChecked(true);
        page->ChBoxSelAllChange();
        page->BitBtnNextClick();
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 1000 && page->bBusy)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QElapsedTimer timer;
        timer.start();
        page->BitBtnNextClick(); // Stop
        while (page->bBusy || page->bScanRegRunning || page->bScanDirsRunning)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        worst = std::max(worst, double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["stop_ms_worst"] = worst;
}

} // namespace

int main(int argc, char** argv)
{
    return cvn::bench::RunPageBenchmarks(argc, argv, g_folder, [](TCvnServices& services) {
        benchmark::RegisterBenchmark("BM_PageAgainstEngine",
                                     [&services](benchmark::State& state) { BM_PageAgainstEngine(state, services); })
            ->Arg(1)
            ->Arg(8)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(bench::PairedIterations);
        benchmark::RegisterBenchmark("BM_PageStop",
                                     [&services](benchmark::State& state) { BM_PageStop(state, services); })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    });
}
