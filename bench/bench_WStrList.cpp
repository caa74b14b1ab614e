// Speed of the string list and text helpers on the sizes a scan produces (key and value name
// lists of tens of thousands of entries).
//
// Run (release build): cmake --preset release && cmake --build build/release --target bench_WStrList &&
//   build/release/bin/bench_WStrList

#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"

#include <benchmark/benchmark.h>

using namespace cvn;

namespace {

// Builds n unique names; the vendor number cycles through 97 values, so many entries share a long
// common prefix and differ only near the end.
void FillNames(TWStrList& list, int n)
{
    for (int i = 0; i < n; ++i)
        list.Add(QStringLiteral("Software\\Vendor%1\\Product\\Key%2").arg(i % 97).arg(i));
}

void BM_AddAndClear(benchmark::State& state)
{
    // Each iteration makes and destroys its own list, so the time covers both filling and freeing
    // n entries.
    for (auto _ : state) {
        TWStrList list;
        FillNames(list, int(state.range(0)));
        benchmark::DoNotOptimize(list.GetCount());
    }
    // Reports entries per second, so the 1000 and 100000 runs compare directly; equal rates mean
    // linear growth.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddAndClear)->Arg(1000)->Arg(100000);

void BM_IndexedLoop(benchmark::State& state)
{
    // The list is filled once, outside the timed loop, so only indexed access through Strings(i)
    // is measured.
    TWStrList list;
    FillNames(list, int(state.range(0)));
    for (auto _ : state) {
        qsizetype total = 0;
        for (int i = 0; i < list.GetCount(); ++i)
            total += list.Strings(i).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IndexedLoop)->Arg(1000)->Arg(100000);

void BM_IndexOfText(benchmark::State& state)
{
    TWStrList list;
    FillNames(list, int(state.range(0)));
    // The target is written in upper case, while the list holds mixed-case names.
    const QString wanted = QStringLiteral("SOFTWARE\\VENDOR1\\PRODUCT\\KEY%1").arg(state.range(0) - 96);
    for (auto _ : state)
        benchmark::DoNotOptimize(list.IndexOfText(wanted));
}
BENCHMARK(BM_IndexOfText)->Arg(1000)->Arg(100000);

void BM_IndexOfItemInStrWithoutCase(benchmark::State& state)
{
    TWStrList list;
    // None of these item texts occurs in the path below, so no item can be found as a part of it.
    for (int i = 0; i < state.range(0); ++i)
        list.Add(QStringLiteral("excluded%1").arg(i));
    const QString path =
        QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{00021401-0000-0000-C000-000000000046}");
    for (auto _ : state)
        benchmark::DoNotOptimize(list.IndexOfItemInStr(path, false));
}
BENCHMARK(BM_IndexOfItemInStrWithoutCase)->Arg(100)->Arg(10000);

void BM_TextRoundTrip(benchmark::State& state)
{
    TWStrList list;
    FillNames(list, int(state.range(0)));
    for (auto _ : state) {
        TWStrList copy;
        // Text() and SetText() run one after the other, so the time covers both joining the list
        // and splitting it again.
        copy.SetText(list.Text());
        benchmark::DoNotOptimize(copy.GetCount());
    }
}
BENCHMARK(BM_TextRoundTrip)->Arg(10000);

void BM_StrReplaceTextW(benchmark::State& state)
{
    // The input holds "%windir%" 20 times, in lower case, while the pattern below is in upper
    // case.
    const QString s = QStringLiteral("%SystemRoot%\\system32\\%windir%\\x.dll ").repeated(20);
    for (auto _ : state) {
        QString r;
        benchmark::DoNotOptimize(StrReplaceTextW(r, QStringLiteral("%WINDIR%"), QStringLiteral("C:\\windows"), s));
    }
}
BENCHMARK(BM_StrReplaceTextW);

} // namespace

BENCHMARK_MAIN();
