// The registry-tree library on a large undo file: a version 5.00 file of about 50 MB (argument: MB)
// read into a handler's tree, and read and written back into the registry, next to the same file
// read and imported through the code of `cvn-dev reg import` (TRegKeyTree::LoadFromFile and
// WriteToRegistry). Each benchmark reports the peak resident memory it reached ("peak_MB", the
// process's high-water mark reset before it runs) and the file size. BM_StopAnswer reads the file
// in a worker and asks it to stop once its progress has begun: "stop_ms" is the time from the stop
// to the read's return.
//
// Run (release build): cmake --preset release && cmake --build build/release --target bench_regtree &&
//   build/release/bin/bench_regtree

#include "foundation/uKeyloomDLLHandler.h"
#include "platform/uMachine.h"
#include "platform/uRegTreeLib.h"
#include "platform/uWinReg.h"
#include "support/uTempMachine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

using namespace cvn;

namespace {

std::unique_ptr<test::TTempMachine> g_machine;
int g_fileMB = 0;

const QString WinFile = QStringLiteral("C:\\undo\\big.reg");

QString HostFile()
{
    return g_machine->HostPath(QStringLiteral("drive_c/undo/big.reg"));
}

/// A version 5.00 undo file of about `mb` megabytes: keys of four values each.
void MakeFile(int mb)
{
    if (!g_machine) {
        g_machine = std::make_unique<test::TTempMachine>();
        g_machine->Folder(QStringLiteral("undo")).Open();
    }
    if (g_fileMB == mb)
        return;
    QFile f(HostFile());
    if (!f.open(QIODevice::WriteOnly))
        return;
    auto put = [&f](const QString& s) { f.write(reinterpret_cast<const char*>(s.utf16()), s.size() * 2); };
    f.write("\xFF\xFE", 2);
    put(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"));
    const qint64 target = qint64(mb) * 1024 * 1024;
    for (int i = 0; f.size() < target; ++i)
        put(QStringLiteral("[HKEY_CURRENT_USER\\Software\\BenchUndo\\Group%1\\Key%2]\r\n"
                           "\"Path\"=\"C:\\\\Program Files\\\\Some Application\\\\file%2.dll\"\r\n"
                           "\"Count\"=dword:%3\r\n"
                           "\"Data\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14\r\n"
                           "\"Gone\"=-\r\n\r\n")
                .arg(i % 100)
                .arg(i)
                .arg(i, 8, 16, QLatin1Char('0')));
    f.close();
    g_fileMB = mb;
}

/// Resets the process's peak resident memory (Linux: writing 5 to clear_refs).
void ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

/// The peak resident memory in MB (VmHWM).
double PeakMB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

/// Deletes what a write-back made, outside the timing.
void DropWritten()
{
    TRegKeyTree drop;
    if (drop.ParseText(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                      "[-HKEY_CURRENT_USER\\Software\\BenchUndo]\r\n"))) {
        TRegTreeApplyResult result;
        (void)drop.WriteToRegistry(result);
    }
}

void Report(benchmark::State& state)
{
    state.counters["peak_MB"] = PeakMB();
    state.counters["file_MB"] = double(QFile(HostFile()).size()) / (1024.0 * 1024.0);
}

void BM_TreeRead(benchmark::State& state)
{
    MakeFile(int(state.range(0)));
    ResetPeak();
    for (auto _ : state) {
        TKeyloomHandler h;
        if (h.ReadRegFileW(h.GetRootItem(), WinFile) != 0) {
            state.SkipWithError(h.LastError().toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(h.GetRootItem());
    }
    Report(state);
}

void BM_TreeReadAndWriteBack(benchmark::State& state)
{
    MakeFile(int(state.range(0)));
    ResetPeak();
    for (auto _ : state) {
        TKeyloomHandler h;
        if (h.ReadRegFileW(h.GetRootItem(), WinFile) != 0) {
            state.SkipWithError(h.LastError().toStdString().c_str());
            return;
        }
        if (!h.WriteKeyToRegistry(h.GetRootItem())) {
            state.SkipWithError("the write-back failed");
            return;
        }
        state.PauseTiming();
        DropWritten();
        state.ResumeTiming();
    }
    Report(state);
}

void BM_RegImportRead(benchmark::State& state)
{
    MakeFile(int(state.range(0)));
    ResetPeak();
    for (auto _ : state) {
        TRegKeyTree tree;
        QString error;
        if (!tree.LoadFromFile(HostFile(), &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(tree.Root(0));
    }
    Report(state);
}

void BM_RegImport(benchmark::State& state)
{
    MakeFile(int(state.range(0)));
    ResetPeak();
    for (auto _ : state) {
        TRegKeyTree tree;
        QString error;
        if (!tree.LoadFromFile(HostFile(), &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        TRegTreeApplyResult result;
        if (!tree.WriteToRegistry(result)) {
            state.SkipWithError("the import failed");
            return;
        }
        state.PauseTiming();
        DropWritten();
        state.ResumeTiming();
    }
    Report(state);
}

void StopStep(void* context, std::int32_t)
{
    static_cast<std::atomic<bool>*>(context)->store(true);
}

void BM_StopAnswer(benchmark::State& state)
{
    MakeFile(int(state.range(0)));
    double worstMs = 0;
    for (auto _ : state) {
        TKeyloomHandler h;
        std::atomic<bool> begun{false};
        h.SetCallbackContext(&begun);
        h.SetStepCallback(StopStep, 0);
        std::atomic<qint64> endedNs{0};
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QThread> worker(QThread::create([&] {
            (void)h.ReadRegFileW(h.GetRootItem(), WinFile);
            endedNs = clock.nsecsElapsed();
        }));
        worker->start();
        while (!begun.load())
            QThread::yieldCurrentThread();
        const qint64 stopNs = clock.nsecsElapsed();
        h.Stop();
        worker->wait();
        worstMs = std::max(worstMs, double(endedNs.load() - stopNs) / 1e6);
    }
    state.counters["stop_ms"] = worstMs;
}

BENCHMARK(BM_TreeRead)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TreeReadAndWriteBack)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RegImportRead)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RegImport)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StopAnswer)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    g_machine.reset();
    return 0;
}
