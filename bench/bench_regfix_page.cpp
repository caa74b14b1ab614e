// The scan-and-fix page's scan against the engine object's own scan, on the same generated machine
// of 200,000 keys (every item key holds a path to a missing DLL, so about one entry per item): the
// page's road (Next on step 1: settings saved, counting, registry pass, every found entry shown in
// the result lists as it comes, the end of the scan) against the engine's registry pass alone
// with the same categories and threads. Reported: the time of one scan and, for the page, its
// ratio to the engine's time measured just before (it should stay within 1.5); and how long Stop
// takes to end a running scan.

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
#include <map>
#include <memory>

using namespace cvn;

namespace {

const int MachineKeys = [] {
    const int keys = qEnvironmentVariableIntValue("CVN_BENCH_KEYS");
    return keys > 0 ? keys : 200000;
}();

QTemporaryDir* g_folder = nullptr;
QString g_programFolder;
std::map<int, double> g_engineSeconds; ///< per thread count, the engine's last time

bool PrepareMachine()
{
    return bench::PreparePageBenchMachine(MachineKeys, g_folder, g_programFolder);
}

void BM_EngineScan(benchmark::State& state)
{
    if (!PrepareMachine()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    const int threads = int(state.range(0));
    double seconds = 0;
    std::int64_t entries = 0;
    for (auto _ : state) {
        TRegFixClass engine(g_programFolder, QStringLiteral("excluded.def"), QByteArray(kDefFileKeyDefault),
                            QStringLiteral("Corvenna"));
        bool ended = false;
        engine.OnRegScanFinished = [&ended](TRegFixClass*) { ended = true; };
        engine.ScanFor = ListedCategories();
        engine.UseRegThreads = true;
        engine.MaxThreadsScanReg = threads;
        engine.UseCountRegThreads = false;
        engine.UseCountDirThreads = false;
        engine.iWarningTotalFoundEntries = 0;
        if (!engine.LoadScanSettings(Svc().ExclSettings.get())) {
            state.SkipWithError("the definitions file cannot be read");
            return;
        }
        QElapsedTimer timer;
        timer.start();
        engine.LoadExcludedRegEntriesFromSettings(Svc().ExclSettings.get());
        engine.FillAnalyseKeys();
        engine.DoScanReg();
        (void)WaitPumping([&ended] { return ended; });
        seconds += double(timer.nsecsElapsed()) / 1e9;
        entries = engine.GetTotalEntriesCount();
    }
    g_engineSeconds[threads] = seconds / double(state.iterations());
    state.counters["entries"] = double(entries);
}

void BM_PageScan(benchmark::State& state)
{
    if (!PrepareMachine()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    const int threads = int(state.range(0));
    double seconds = 0;
    std::int64_t entries = 0;
    for (auto _ : state) {
        auto page = std::make_unique<TCVN_RegFix>();
        page->resize(900, 640);
        page->CreateFrame(page.get());
        TRegFixClass& e = *page->Engine();
        e.UseRegThreads = true;
        e.MaxThreadsScanReg = threads;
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
        seconds += double(timer.nsecsElapsed()) / 1e9;
        entries = e.GetTotalEntriesCount();
    }
    const double mine = seconds / double(state.iterations());
    state.counters["entries"] = double(entries);
    if (g_engineSeconds.count(threads) && g_engineSeconds[threads] > 0)
        state.counters["ratio_to_engine"] = mine / g_engineSeconds[threads];
}

/// How long Stop (Next during the scan) takes to end the registry pass, pressed one second into
/// the scan; the page must answer within a second.
void BM_PageStop(benchmark::State& state)
{
    if (!PrepareMachine()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        auto page = std::make_unique<TCVN_RegFix>();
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

BENCHMARK(BM_EngineScan)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PageScan)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PageStop)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return cvn::bench::RunPageBenchmarks(argc, argv, g_folder);
}
