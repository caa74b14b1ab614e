// The search page's search against the engine object's own search pass, on the same generated
// machine of 200,000 keys searched for a text that every item key holds once (its display name
// reads "Item <n> of product <p> by vendor <v>", so one match per item): the page's road (Next
// on step 1: strings and options saved, the registry pass, the matches shown in the result lists
// as they come, the end of the search with every match unchecked) against the engine's registry
// pass alone with the same strings, places and threads, side by side: each iteration is one
// pair (the engine first in even pairs, the page first in odd ones). Reported: the median page /
// engine ratio over the pairs with its range (it should stay within 1.5) and both times; and how
// long Stop takes to end a running search (it should stay within 300 ms).
//
// Current figures (2026-12-15, release build, 8-core machine at load average 1.6-3.5, 200,000 matches):
// page / engine median 1.22 (0.90 .. 1.51) at 1 thread, 1.11 (0.91 .. 1.25) at 8; Stop at worst 34 / 53 ms.
// Run (release build): cmake --preset release && cmake --build build/release --target bench_search_page &&
//   build/release/bin/bench_search_page

#include "engine/analyz_reg_common.h"
#include "engine/uFilePathCheckW.h"
#include "engine/uRegFixClass.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uSynchronize.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "pages/uRegSearch.h"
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
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace cvn;

namespace {

const int MachineKeys = [] {
    const int keys = qEnvironmentVariableIntValue("CVN_BENCH_KEYS");
    return keys > 0 ? keys : 200000;
}();

/// Found once in the display name of every item key, nowhere else.
const QString SearchText = QStringLiteral("of product");

QTemporaryDir* g_folder = nullptr;
QString g_programFolder;

bool PrepareMachine(TCvnServices& services)
{
    return bench::PreparePageBenchMachine(services, MachineKeys, g_folder, g_programFolder);
}

/// The engine's search settings as the page gives them: the one string checked, any string,
/// without case, in key paths, value names and data, the current user.
void SetSearch(TRegFixClass& Engine, int Threads)
{
    Engine.ScanFor = TEntryTypeSet{TEntryType::etSrchMatch};
    if (!Engine.SearchStringsList)
        Engine.SearchStringsList = std::make_unique<TWStrList>();
    // The marks are plain flags, not owned objects: taken off before the list is emptied.
    for (int i = 0; i < Engine.SearchStringsList->GetCount(); ++i)
        Engine.SearchStringsList->SetObjects(i, nullptr);
    Engine.SearchStringsList->Clear();
    Engine.SearchStringsList->AddObject(SearchText, reinterpret_cast<void*>(std::intptr_t(1)));
    Engine.bSearchAll = false;
    Engine.bSearchCaseSensitive = false;
    Engine.SearchRegIn = TSearchInSet::All();
    Engine.ShowReadOnlyEntries = true;
    Engine.LoadScanUserHives = false;
    Engine.UseRegThreads = true;
    Engine.MaxThreadsScanReg = Threads;
    Engine.UseCountRegThreads = false;
    Engine.UseCountDirThreads = false;
    Engine.iWarningTotalFoundEntries = 0;
    Engine.bWarningTotalFoundEntries = false;
}

/// One search pass of the engine alone; its time in seconds, `Entries` its matches.
double EngineSearch(TCvnServices& services, int Threads, std::int64_t& Entries)
{
    TRegFixClass engine(g_programFolder, QStringLiteral("excluded.def"), QByteArray(kDefFileKeyDefault),
                        QStringLiteral("Corvenna"));
    bool ended = false;
    engine.OnRegScanFinished = [&ended](TRegFixClass*) { ended = true; };
    SetSearch(engine, Threads);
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

/// A search page on step 1 with the bench's string and options in its controls.
std::unique_ptr<TCVN_RegSearch> MakePage(TCvnServices& services, int Threads)
{
    auto page = std::make_unique<TCVN_RegSearch>(services);
    page->resize(900, 640);
    page->CreateFrame(page.get());
    SetSearch(*page->Engine(), Threads);
    page->bShowWarningOnEndScan = false;
    page->show();
    page->ShowFrame(page.get());
    TSearchStrings strings;
    strings.Strings << SearchText;
    strings.Checked << true;
    page->SetListedStrings(strings);
    page->RBSrchAnyString->setChecked(true);
    page->ChBoxCaseSensitive->setChecked(false);
    page->ChBoxSrchInPath->setChecked(true);
    page->ChBoxSrchInParam->setChecked(true);
    page->ChBoxSrchInValue->setChecked(true);
    page->ChBoxHideReadOnlyKeySearch->setChecked(false);
    page->RBScanCurUsr->setChecked(true);
    return page;
}

/// One search through the page, from Next on step 1 to the end; its time in seconds, `Entries`
/// its matches and `Shown` the lines of its result list.
double PageSearch(TCvnServices& services, int Threads, std::int64_t& Entries, int& Shown)
{
    auto page = MakePage(services, Threads);
    QElapsedTimer timer;
    timer.start();
    page->BitBtnNextClick();
    // The main thread waits as the program's event loop does: it sleeps until an event comes.
    while (page->bBusy || page->bScanRegRunning || page->bScanDirsRunning)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    Entries = page->Engine()->GetTotalEntriesCount();
    Shown = page->PListBoxRegItems->count();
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
    int shown = 0;
    for (auto _ : state)
        ratios.RunPair([&] { return PageSearch(services, threads, pageEntries, shown); },
                       [&] { return EngineSearch(services, threads, engineEntries); });
    state.counters["entries"] = double(pageEntries);
    state.counters["engine_entries"] = double(engineEntries);
    state.counters["shown"] = double(shown);
    state.counters["engine_ms"] = ratios.BaseMeanMs();
    state.counters["page_ms"] = ratios.MeanMs();
    ratios.Report(state, QStringLiteral("search, %1 thread(s)").arg(threads).toUtf8().constData());
}

/// How long Stop (Next during the search) takes to end the registry pass, pressed 700 ms into
/// the search; the page must answer within 300 ms.
void BM_PageStop(benchmark::State& state, TCvnServices& services)
{
    if (!PrepareMachine(services)) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    const int threads = int(state.range(0));
    double worst = 0;
    for (auto _ : state) {
        auto page = MakePage(services, threads);
        page->BitBtnNextClick();
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 700 && page->bBusy)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!page->bBusy) {
            state.SkipWithError("the search ended before Stop was pressed");
            return;
        }
        QElapsedTimer timer;
        timer.start();
        page->BitBtnNextClick(); // Stop
        while (page->bBusy || page->bScanRegRunning || page->bScanDirsRunning)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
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
            ->Arg(1)
            ->Arg(8)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    });
}
