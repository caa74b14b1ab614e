// The values of one key with many of them, as the registry store sets, finds, lists and deletes
// them: each new value goes where Wine puts it (found by halving on the names' order), so a
// write-back of numbered names ("Value0", "Value1", ...) puts nearly every one before the end.
// Shapes: names set in number order, in a shuffled order, in reverse name order; and names that
// differ only in the high bits of their code units, which pile up in a hash that keeps the low bits
// of each unit apart. Items are values set, found, listed or deleted.
//
// Figures (2026-12-16, release build, shared 8-core machine), whole runs of 20,000 values, before
// the list kept its name index through inserts and erases -> now: set (each value set new, then set
// again) numbered 3.27 s -> 18 ms, shuffled 4.30 s -> 22 ms, reverse 3.51 s -> 12 ms, high bits
// 16.1 s -> 15 ms; delete every value by name 3.84 s -> 1.8 ms, 5.15 s -> 3.4 ms, 3.35 s -> 2.5 ms,
// 16.9 s -> 2.7 ms. At 200,000 values now: set 0.31 s, 1.00 s, 0.31 s, 0.46 s; delete 34, 103, 44,
// 65 ms; find each by name in another case and list all by position 61, 76, 36, 45 ms.
//
// Run (release build): cmake --preset release && cmake --build build/release --target bench_value_list &&
//   build/release/bin/bench_value_list

#include "platform/uRegTree.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

using namespace cvn::reg;

namespace {

enum TShape : int
{
    shNumbered = 0,
    shShuffled = 1,
    shReverse = 2,
    shHighBits = 3,
};

QString NameOf(int shape, int i)
{
    if (shape == shHighBits) {
        const char16_t units[] = {char16_t(0x0041 + ((i % 64) << 10)), char16_t(0x0042 + ((i / 64 % 64) << 10)),
                                  char16_t(0x0043 + ((i / 4096) << 10))};
        return QString::fromUtf16(units, 3);
    }
    return QStringLiteral("Value%1").arg(i);
}

/// The names of a shape in the order they are set.
std::vector<QString> Names(int shape, int n)
{
    std::vector<QString> names;
    names.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        names.push_back(NameOf(shape, i));
    if (shape == shShuffled) {
        std::mt19937 random(7);
        std::shuffle(names.begin(), names.end(), random);
    } else if (shape == shReverse) {
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return CompareNames(a, b) > 0; });
    }
    return names;
}

/// Sets a value as the store does: replaced when the name is there, else put where Wine puts it.
void Set(TRegKey& key, const QString& name, const QByteArray& data)
{
    const qsizetype at = key.FindValue(name);
    if (at >= 0)
        key.values[size_t(at)].data = data;
    else
        key.values.insert(key.values.InsertionPoint(name), TRegValue{name, 1, data});
}

const char* ShapeName(int shape)
{
    static const char* const names[] = {"numbered", "shuffled", "reverse", "high_bits"};
    return names[shape];
}

void PerValue(benchmark::State& state, int n)
{
    state.SetLabel(ShapeName(int(state.range(0))));
    state.SetItemsProcessed(state.iterations() * n);
}

/// Sets `n` new values into an empty key, then sets each again (found, replaced).
void BM_SetNewValues(benchmark::State& state)
{
    const int n = int(state.range(1));
    const std::vector<QString> names = Names(int(state.range(0)), n);
    const QByteArray data("C\0:\0\\\0", 6);
    for (auto _ : state) {
        TRegKey key;
        for (const QString& name : names)
            Set(key, name, data);
        for (const QString& name : names)
            Set(key, name, data);
        benchmark::DoNotOptimize(key.values.size());
    }
    PerValue(state, 2 * n);
}

/// Finds each of `n` values by name in another case, and lists them all by position.
void BM_FindAndList(benchmark::State& state)
{
    const int n = int(state.range(1));
    const std::vector<QString> names = Names(int(state.range(0)), n);
    TRegKey key;
    for (const QString& name : names)
        Set(key, name, {});
    std::vector<QString> upper;
    for (const QString& name : names)
        upper.push_back(name.toUpper());
    for (auto _ : state) {
        qsizetype sum = 0;
        for (const QString& name : upper)
            sum += key.FindValue(name);
        for (size_t i = 0; i < key.values.size(); ++i)
            sum += key.values[i].name.size();
        benchmark::DoNotOptimize(sum);
    }
    PerValue(state, 2 * n);
}

/// Deletes every value by name, in the order they were set.
void BM_DeleteValues(benchmark::State& state)
{
    const int n = int(state.range(1));
    const std::vector<QString> names = Names(int(state.range(0)), n);
    for (auto _ : state) {
        state.PauseTiming();
        auto key = std::make_unique<TRegKey>();
        for (const QString& name : names)
            Set(*key, name, {});
        state.ResumeTiming();
        for (const QString& name : names)
            key->values.erase(key->values.begin() + key->FindValue(name));
        benchmark::DoNotOptimize(key->values.size());
        state.PauseTiming();
        key.reset();
        state.ResumeTiming();
    }
    PerValue(state, n);
}

void Shapes(benchmark::internal::Benchmark* b)
{
    for (int values : {20000, 200000})
        for (int shape : {shNumbered, shShuffled, shReverse, shHighBits})
            b->Args({shape, values});
    b->ArgNames({"shape", "values"});
}

} // namespace

BENCHMARK(BM_SetNewValues)->Apply(Shapes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FindAndList)->Apply(Shapes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteValues)->Apply(Shapes)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
