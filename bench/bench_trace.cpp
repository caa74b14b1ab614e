// Cost of the routine trace guard: a small routine without a guard, with a guard while the trace
// is off (what every user pays), and with the trace on (the ring fills and drops its oldest lines).
//
// Run (release build): cmake --preset release && cmake --build build/release --target bench_trace &&
//   build/release/bin/bench_trace

#include "foundation/uPelloryHandler.h"

#include <benchmark/benchmark.h>

using namespace cvn;

namespace {

// Not inlined, so every variant pays one real call and the guard is measured inside a routine.
[[gnu::noinline]] int Plain(int value)
{
    benchmark::DoNotOptimize(value);
    return value + 1;
}

[[gnu::noinline]] int Guarded(int value)
{
    TTraceScope trace("TBenchPage.ButtonClick");
    benchmark::DoNotOptimize(value);
    return value + 1;
}

/// Sets the trace switch and a handler for one benchmark, and takes both away afterwards.
class TTraceSetup
{
public:
    explicit TTraceSetup(bool on)
    {
        FreeTraceHandler();
        SetTraceEnabled(true);
        InitTraceHandler(0);
        SetTraceEnabled(on);
    }
    ~TTraceSetup()
    {
        FreeTraceHandler();
        SetTraceEnabled(true);
    }
    TTraceSetup(const TTraceSetup&) = delete;
    TTraceSetup& operator=(const TTraceSetup&) = delete;
};

void BM_NoGuard(benchmark::State& state)
{
    const TTraceSetup setup(false);
    int value = 0;
    for (auto _ : state)
        value = Plain(value);
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_NoGuard);

void BM_GuardTraceOff(benchmark::State& state)
{
    const TTraceSetup setup(false);
    int value = 0;
    for (auto _ : state)
        value = Guarded(value);
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_GuardTraceOff);

void BM_GuardTraceOn(benchmark::State& state)
{
    const TTraceSetup setup(true);
    int value = 0;
    for (auto _ : state)
        value = Guarded(value);
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_GuardTraceOn);

} // namespace

BENCHMARK_MAIN();
