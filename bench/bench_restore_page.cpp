// The undo-file restore page with a large undo file: 200,000 values, in keys of 10 values each, of
// 1,000, or all in one key. Each iteration opens the file in the page (read in the worker, the tree
// shown), ticks the root node, and writes every value back into the registry (the question answered
// Yes, the checks cleared and the list read again); each step is timed until the page has shown its
// result, and each should stay within 2 s in a release build.
//
// Current figures (2026-12-16, release build, 8-core machine shared with other builds, load average
// 3-10; two runs): 10 values a key: load 1.44-1.77 s, tick the root 0.06 s, write back 0.97-1.13 s;
// 1,000 values a key: load 1.44-1.49 s, tick 0.04-0.05 s, write back 1.03-1.27 s; all in one key:
// load 1.42-1.84 s, tick 0.03-0.04 s, write back 1.04-1.76 s. Before the registry's value list kept
// its name index through inserts, the one-key write-back had not ended after 22 minutes (each new
// value built the index again and moved every later value), and 1,000 values a key wrote back in
// 3.2 s.
// Run (release build): cmake --preset release && cmake --build build/release --target bench_restore_page &&
//   build/release/bin/bench_restore_page

#include "controls/uCheckTree.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "pagekit/uServices.h"
#include "tools/uRegRestore.h"
#include "uPageBenchMachine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <memory>

using namespace cvn;

namespace {

constexpr int kValues = 200000;
const QString kUndoName = QStringLiteral("2026_12_16_101500.reg");

QTemporaryDir* g_folder = nullptr;
QString g_programFolder;

/// An undo file of `kValues` string values, `perKey` of them in each key below HKCU.
QByteArray UndoFile(int perKey)
{
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n;date_CVN_Created: 2026-12-16 10:15:00\r\n");
    text.reserve(kValues * 40);
    for (int v = 0; v < kValues; ++v) {
        if (v % perKey == 0)
            text += QStringLiteral("\r\n[HKEY_CURRENT_USER\\Software\\Bench Restore\\Key%1]\r\n").arg(v / perKey);
        text += QStringLiteral("\"Value%1\"=\"C:\\\\Program Files\\\\Bench\\\\file%1.dll\"\r\n").arg(v);
    }
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

void WaitIdle(TCVN_RegRestore& page)
{
    while (page.Busy())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    QApplication::processEvents();
}

double Seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_RestoreLargeUndoFile(benchmark::State& state, TCvnServices& services)
{
    if (!bench::PreparePageBenchMachine(services, 2000, g_folder, g_programFolder)) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    const QString folder = g_folder->path() + QStringLiteral("/drive_c/undo");
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + kUndoName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(UndoFile(int(state.range(0)))) < 0) {
        state.SkipWithError("the undo file could not be written");
        return;
    }
    file.close();
    services.Settings().MainSettings->WriteString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"),
                                                  QStringLiteral("C:\\undo\\"));
    double load = 0, tick = 0, write = 0;
    for (auto _ : state) {
        TScopedMsgBoxAnswers answers{IDYES};
        auto page = std::make_unique<TCVN_RegRestore>(services);
        page->resize(860, 600);
        page->FrameCreate(page.get());
        page->show();
        page->ShowFrame(page.get());
        QApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        if (!page->rb_SetSelectedBackupFile(kUndoName)) {
            state.SkipWithError("the undo file is not listed");
            return;
        }
        WaitIdle(*page);
        load += Seconds(timer);
        if (page->rb_TreeView->topLevelItemCount() == 0) {
            state.SkipWithError("the undo file was not read");
            return;
        }

        timer.restart();
        for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i)
            (void)page->CheckTree()->ToggleNode(page->rb_TreeView->topLevelItem(i));
        QApplication::processEvents();
        tick += Seconds(timer);

        timer.restart();
        page->rb_ButRestoreClick();
        WaitIdle(*page);
        write += Seconds(timer);
        if (page->LastOutcome().Written < kValues) {
            state.SkipWithError("not every value was written back");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["load_s"] = load / n;
    state.counters["tick_root_s"] = tick / n;
    state.counters["write_back_s"] = write / n;
}

} // namespace

int main(int argc, char** argv)
{
    return cvn::bench::RunPageBenchmarks(argc, argv, g_folder, [](TCvnServices& services) {
        benchmark::RegisterBenchmark("BM_RestoreLargeUndoFile",
                                     [&services](benchmark::State& state) { BM_RestoreLargeUndoFile(state, services); })
            ->ArgName("values_per_key")
            ->Arg(10)
            ->Arg(1000)
            ->Arg(kValues)
            ->UseRealTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    });
}
