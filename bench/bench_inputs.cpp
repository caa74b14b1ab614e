// Inputs that used to cost their square: each hostile shape next to an ordinary input of the same
// size, so that a figure far above its neighbour shows a reader or checker that is no longer linear.
//
//   path value   "C:" + N times "\a" (one registry value)  vs  a path of the same length in a few names
//   .reg import  N sibling keys under one key               vs  N keys under 64 parents
//   .reg hex     one value continued over N lines           vs  N values of one line each
//   INI          N keys in one section / N sections         vs  64 sections of N/64 keys
//
//   values       N values in one key: imported, exported    vs  N values over 64 keys
//   deletion     a key with N subkeys deleted               vs  N keys under 64 parents deleted
//   new keys     N sibling keys created in descending order vs  in ascending order
//
// The argument is N; the older pairs run at two sizes, so a quadratic case shows as four times the
// time for twice the size; the registry shapes run at 1x, 4x and 16x, where a linear one takes 4 and
// 16 times as long and a quadratic one 16 and 256 times. They run warm (a short untimed run first) and
// for a second at least, and report "items_per_second", level across the sizes when linear: a single
// cold run of the largest size pays for fresh memory and reads as growth that is not there.
//
// Each round ends saved, as an import of the program does (untimed): the store keeps every change since
// the last save to make it again on a newer file, and rounds never saved made that record grow to
// gigabytes, with pauses wherever it grew.
//
// The export rounds time the export alone: each round's list (three lines a value) is freed untimed and
// shown as "release_ms". Freed inside the round, it and the allocator's merging of its chunks (at the next
// round's first large request, inside the next export) took up to 40% of a 16x round and grew faster than
// the list.
//
// Current figures (2026-12-15, release build, 8-core machine; items per second at 1x / 4x / 16x):
//   values exported, one key      2060k / 1569k / 1420k   (quiet machine, load average 1.6)
//   values exported, 64 keys      1724k / 1282k / 1249k   (the same run; peak memory 73 MB)
//   values imported, one key      586k / 612k / 487k      (shared machine, load average 10-14)
//   values imported, 64 keys      480k / 490k / 537k      (the same run, as are the rows below)
//   key with many subkeys deleted 647k / 599k / 507k
//   spread keys deleted           617k / 602k / 619k
//   siblings made descending      995k / 1062k / 864k
//   siblings made ascending       1078k / 1050k / 994k
// The export's step is from 1x to 4x, where the list stops fitting the caches; what grows there is memory,
// not work (the first touch of fresh chunks and the copy of each value out of the store).
// Older pairs at N and 2N (ms of CPU): sibling keys imported 33.1 / 67.0, spread 36.5 / 82.8; hex over many
// lines 9.7 / 18.4, one-line values 15.7 / 37.4; path of many names 0.121 / 0.214 (in a pass 0.116 / 0.220);
// path of few names 1.31 / 62.4 (in a pass 0.169 / 0.291). Outside a pass the few-names path grows far
// faster than its length: most of it is the heap given back to the system and taken again at each check
// (in the kernel); the checker's own part grows by about 8 for twice the length.
// Run (release build): cmake --preset release && cmake --build build/release --target bench_inputs &&
//   build/release/bin/bench_inputs

#include "engine/uFilePathCheckW.h"
#include "foundation/uIniFileW.h"
#include "foundation/uNTReg.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uMachine.h"
#include "platform/uRegTreeLib.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinReg.h"
#include "support/uTempMachine.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

using namespace cvn;

namespace {

std::unique_ptr<test::TTempMachine> g_machine;

void OpenMachine()
{
    if (g_machine)
        return;
    g_machine = std::make_unique<test::TTempMachine>();
    g_machine->File(QStringLiteral("windows/system32/kernel32.dll")).Folder(QStringLiteral("Program Files/App")).Open();
    InitFilePathCheck();
}

// ---- path checker ---------------------------------------------------------------------------

QString ManyComponents(int n)
{
    QString s = QStringLiteral("C:");
    for (int i = 0; i < n; ++i)
        s += QStringLiteral("\\a");
    return s;
}

/// A missing program in an existing folder, as long as `ManyComponents(n)`.
QString FewComponents(int n)
{
    QString s = QStringLiteral("C:\\Program Files\\App\\");
    const qsizetype want = 2 + 2 * qsizetype(n) - 4;
    while (s.size() < want)
        s += u'x';
    return s + QStringLiteral(".exe");
}

void RunPathCheck(benchmark::State& state, const QString& value, bool pass)
{
    OpenMachine();
    TFilePathCheckW checker;
    for (auto _ : state) {
        if (pass)
            BeginPathCheckPass();
        QString path;
        checker.GetInvalidPath(path, value, true);
        benchmark::DoNotOptimize(path.constData());
        if (pass)
            EndPathCheckPass();
    }
    state.counters["chars"] = double(value.size());
}

void BM_PathManyComponents(benchmark::State& state)
{
    RunPathCheck(state, ManyComponents(int(state.range(0))), state.range(1) != 0);
}
void BM_PathFewComponents(benchmark::State& state)
{
    RunPathCheck(state, FewComponents(int(state.range(0))), state.range(1) != 0);
}
BENCHMARK(BM_PathManyComponents)->ArgsProduct({{3000, 6000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathFewComponents)->ArgsProduct({{3000, 6000}, {0, 1}})->Unit(benchmark::kMillisecond);

// ---- .reg import ----------------------------------------------------------------------------

const QString RegHeader = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");

/// Applies a .reg text to the machine; false when it does not parse or apply.
bool Apply(const QString& text)
{
    TRegKeyTree tree;
    QString error;
    TRegTreeApplyResult result;
    return tree.ParseText(text, &error) && tree.WriteToRegistry(result);
}

const QString DropBench = RegHeader + QStringLiteral("[-HKEY_CURRENT_USER\\Software\\Bench]\r\n");

/// Saves the machine, as the program does after each import: the store keeps every change made since the
/// last save to make it again on a newer file, and thousands of rounds never saved would measure that
/// record growing (gigabytes, and pauses wherever it grows) instead of the shape.
void Save()
{
    QString error;
    (void)TMachine::Current().Registry().Flush(&error);
}

/// Takes HKCU\Software\Bench away and saves; untimed.
void DropAndSave(benchmark::State& state)
{
    state.PauseTiming();
    (void)Apply(DropBench);
    Save();
    state.ResumeTiming();
}

QString SiblingKeys(int n, int parents)
{
    QString text = RegHeader;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("[HKEY_CURRENT_USER\\Software\\Bench\\P%1\\K%2]\r\n\"v\"=\"x\"\r\n\r\n")
                    .arg(i % parents)
                    .arg(i);
    return text;
}

void RunImport(benchmark::State& state, const QString& text)
{
    OpenMachine();
    for (auto _ : state) {
        TRegKeyTree tree;
        QString error;
        if (!tree.ParseText(text, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        TRegTreeApplyResult result;
        if (!tree.WriteToRegistry(result)) {
            state.SkipWithError("the import failed");
            return;
        }
        // The next round creates every key again.
        DropAndSave(state);
    }
    state.counters["chars"] = double(text.size());
}

void BM_ImportSiblingKeys(benchmark::State& state)
{
    RunImport(state, SiblingKeys(int(state.range(0)), 1));
}
void BM_ImportSpreadKeys(benchmark::State& state)
{
    RunImport(state, SiblingKeys(int(state.range(0)), 64));
}
BENCHMARK(BM_ImportSiblingKeys)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSpreadKeys)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond);

QString HexLines(int n, bool continued)
{
    const QString bytes = QStringLiteral("00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17");
    QString text = RegHeader + QStringLiteral("[HKEY_CURRENT_USER\\Software\\Bench]\r\n");
    if (continued) {
        text += QStringLiteral("\"v\"=hex:");
        for (int i = 0; i < n; ++i)
            text += QStringLiteral("  ") + bytes + (i + 1 < n ? QStringLiteral(",\\\r\n") : QStringLiteral("\r\n"));
    } else {
        for (int i = 0; i < n; ++i)
            text += QStringLiteral("\"v%1\"=hex:").arg(i, 5, 10, QLatin1Char('0')) + bytes + QStringLiteral("\r\n");
    }
    return text;
}

void RunParse(benchmark::State& state, const QString& text)
{
    for (auto _ : state) {
        TRegKeyTree tree;
        QString error;
        if (!tree.ParseText(text, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(tree.Root(0));
    }
    state.counters["chars"] = double(text.size());
}

void BM_RegHexContinued(benchmark::State& state)
{
    RunParse(state, HexLines(int(state.range(0)), true));
}
void BM_RegHexOneLineValues(benchmark::State& state)
{
    RunParse(state, HexLines(int(state.range(0)), false));
}
BENCHMARK(BM_RegHexContinued)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegHexOneLineValues)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// ---- registry shapes at 1x, 4x and 16x --------------------------------------------------------

/// A registry-shape benchmark at 1x, 4x and 16x of `Base` items, warm for a second each.
template <int Base> void Shapes(benchmark::internal::Benchmark* b)
{
    b->Arg(Base)->Arg(4 * Base)->Arg(16 * Base)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3)->MinTime(1.0);
}

/// N values in `keys` keys below HKCU\Software\Bench, as a .reg text.
QString ManyValues(int n, int keys)
{
    QString text = RegHeader;
    for (int k = 0; k < keys; ++k) {
        text += QStringLiteral("[HKEY_CURRENT_USER\\Software\\Bench\\P%1]\r\n").arg(k);
        for (int i = k; i < n; i += keys)
            text += QStringLiteral("\"v%1\"=\"x\"\r\n").arg(i, 6, 10, QLatin1Char('0'));
        text += QStringLiteral("\r\n");
    }
    return text;
}

/// N keys under `parents` parents below HKCU\Software\Bench, as a .reg text.
QString ManyKeys(int n, int parents)
{
    QString text = RegHeader;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("[HKEY_CURRENT_USER\\Software\\Bench\\P%1\\K%2]\r\n\r\n")
                    .arg(i % parents)
                    .arg(i, 6, 10, QLatin1Char('0'));
    return text;
}

void RunValueImport(benchmark::State& state, int keys)
{
    OpenMachine();
    const QString text = ManyValues(int(state.range(0)), keys);
    for (auto _ : state) {
        if (!Apply(text)) {
            state.SkipWithError("the import failed");
            return;
        }
        DropAndSave(state);
    }
    state.SetItemsProcessed(state.range(0) * std::int64_t(state.iterations()));
}
void BM_ImportValuesOneKey(benchmark::State& state)
{
    RunValueImport(state, 1);
}
void BM_ImportValuesSpread(benchmark::State& state)
{
    RunValueImport(state, 64);
}
BENCHMARK(BM_ImportValuesOneKey)->Apply(Shapes<2000>);
BENCHMARK(BM_ImportValuesSpread)->Apply(Shapes<2000>);

/// Makes the allocator merge the small chunks freed just before: glibc does it at the next request of a
/// large chunk, which would otherwise be the first growing list of the next round's export.
void MergeFreedChunks()
{
    void* large = std::malloc(std::size_t(64) << 10);
    benchmark::DoNotOptimize(large);
    std::free(large);
}

void RunExport(benchmark::State& state, int keys)
{
    OpenMachine();
    (void)Apply(DropBench);
    if (!Apply(ManyValues(int(state.range(0)), keys))) {
        state.SkipWithError("the import failed");
        return;
    }
    Save();
    double releaseSeconds = 0;
    for (auto _ : state) {
        auto lines = std::make_unique<TWStrList>();
        QString error;
        if (!RegExportKey(lines.get(), QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("Software\\Bench"), false,
                          TRegFileType::rftRegEdit5, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(lines->GetCount());
        // The round's list (three lines a value) is released outside the export's time and shown on its
        // own: freeing it and the allocator's merging of the freed chunks are no part of the export.
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        lines.reset();
        MergeFreedChunks();
        releaseSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.range(0) * std::int64_t(state.iterations()));
    state.counters["release_ms"] = benchmark::Counter(releaseSeconds * 1e3, benchmark::Counter::kAvgIterations);
    (void)Apply(DropBench);
    Save();
}
void BM_ExportValuesOneKey(benchmark::State& state)
{
    RunExport(state, 1);
}
void BM_ExportValuesSpread(benchmark::State& state)
{
    RunExport(state, 64);
}
BENCHMARK(BM_ExportValuesOneKey)->Apply(Shapes<6250>);
BENCHMARK(BM_ExportValuesSpread)->Apply(Shapes<6250>);

void RunKeyDeletion(benchmark::State& state, int parents)
{
    OpenMachine();
    const QString text = ManyKeys(int(state.range(0)), parents);
    for (auto _ : state) {
        state.PauseTiming();
        Save(); // the deletion of the round before
        if (!Apply(text)) {
            state.SkipWithError("the import failed");
            return;
        }
        Save();
        state.ResumeTiming();
        if (!Apply(DropBench)) {
            state.SkipWithError("the deletion failed");
            return;
        }
    }
    state.SetItemsProcessed(state.range(0) * std::int64_t(state.iterations()));
}
void BM_DeleteKeyWithManySubkeys(benchmark::State& state)
{
    RunKeyDeletion(state, 1);
}
void BM_DeleteSpreadKeys(benchmark::State& state)
{
    RunKeyDeletion(state, 64);
}
BENCHMARK(BM_DeleteKeyWithManySubkeys)->Apply(Shapes<1000>);
BENCHMARK(BM_DeleteSpreadKeys)->Apply(Shapes<1000>);

void RunSiblingCreation(benchmark::State& state, bool descending)
{
    OpenMachine();
    const int n = int(state.range(0));
    for (auto _ : state) {
        HKEY parent = 0;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, QStringLiteral("Software\\Bench"), 0, KEY_ALL_ACCESS, &parent,
                            nullptr) != ERROR_SUCCESS) {
            state.SkipWithError("cannot create the parent");
            return;
        }
        for (int i = 0; i < n; ++i) {
            const int k = descending ? n - 1 - i : i;
            HKEY h = 0;
            if (RegCreateKeyExW(parent, QStringLiteral("K%1").arg(k, 6, 10, QLatin1Char('0')), 0, KEY_ALL_ACCESS, &h,
                                nullptr) == ERROR_SUCCESS)
                RegCloseKey(h);
        }
        RegCloseKey(parent);
        DropAndSave(state);
    }
    state.SetItemsProcessed(std::int64_t(n) * std::int64_t(state.iterations()));
}
void BM_CreateSiblingsDescending(benchmark::State& state)
{
    RunSiblingCreation(state, true);
}
void BM_CreateSiblingsAscending(benchmark::State& state)
{
    RunSiblingCreation(state, false);
}
BENCHMARK(BM_CreateSiblingsDescending)->Apply(Shapes<2000>);
BENCHMARK(BM_CreateSiblingsAscending)->Apply(Shapes<2000>);

// ---- INI ------------------------------------------------------------------------------------

/// The machine's path of a generated INI file (written on first use).
QString IniFile(int n, int sections)
{
    const QString name = QStringLiteral("bench-%1-%2.ini").arg(n).arg(sections);
    const QString path = g_machine->HostPath(QStringLiteral("drive_c/") + name);
    if (!QFile::exists(path)) {
        QByteArray text;
        const int perSection = std::max(1, n / sections);
        for (int s = 0; s < sections; ++s) {
            text += "[Section" + QByteArray::number(s) + "]\r\n";
            for (int k = 0; k < perSection; ++k)
                text += "Key" + QByteArray::number(k) + "=value " + QByteArray::number(k) + "\r\n";
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return QString();
    }
    return QStringLiteral("C:\\") + name;
}

void RunIni(benchmark::State& state, int sections)
{
    OpenMachine();
    const int n = int(state.range(0));
    const QString file = IniFile(n, sections);
    for (auto _ : state) {
        TIniFileW ini(file);
        ini.SetUpdateOnDestroy(false);
        (void)ini.Reload();
        benchmark::DoNotOptimize(ini.SectionExists(QStringLiteral("Section0")));
    }
}

void BM_IniManyLinesOneSection(benchmark::State& state)
{
    RunIni(state, 1);
}
void BM_IniManySections(benchmark::State& state)
{
    RunIni(state, int(state.range(0)));
}
void BM_IniOrdinary(benchmark::State& state)
{
    RunIni(state, 64);
}
BENCHMARK(BM_IniManyLinesOneSection)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniManySections)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniOrdinary)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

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
