#pragma once
// The ratio of two roads timed side by side in one benchmark run, pair by pair, with its median and
// range: the figure a goal of the form "within 1.5x of" is read from.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace cvn::bench {

/// The ratios of one road to another (a page to the engine, a scan to its walk), one per pair of
/// runs made side by side in the same iteration (the order alternating from pair to pair, so
/// neither side always runs on a warmer machine), and their median and range as the benchmark's
/// counters and one printed line.
class TPairedRatios
{
public:
    /// One pair: the road measured and the road it is measured against.
    void Add(double Seconds, double BaseSeconds)
    {
        if (BaseSeconds > 0)
            m_ratios.push_back(Seconds / BaseSeconds);
    }
    /// Runs one pair, `Measured` and `Base` each returning its seconds, in alternating order from
    /// pair to pair, and adds its ratio and times.
    template <class TMeasured, class TBase> void RunPair(TMeasured&& Measured, TBase&& Base)
    {
        double seconds = 0;
        double baseSeconds = 0;
        if (m_pairs % 2 == 0) {
            baseSeconds = Base();
            seconds = Measured();
        } else {
            seconds = Measured();
            baseSeconds = Base();
        }
        ++m_pairs;
        m_total += seconds;
        m_baseTotal += baseSeconds;
        Add(seconds, baseSeconds);
    }
    /// The mean time of the measured road and of its base over the pairs run, in milliseconds.
    [[nodiscard]] double MeanMs() const noexcept { return m_pairs ? m_total * 1000.0 / m_pairs : 0.0; }
    [[nodiscard]] double BaseMeanMs() const noexcept { return m_pairs ? m_baseTotal * 1000.0 / m_pairs : 0.0; }
    [[nodiscard]] bool Empty() const noexcept { return m_ratios.empty(); }
    [[nodiscard]] double Median() const
    {
        std::vector<double> r = m_ratios;
        std::sort(r.begin(), r.end());
        const std::size_t n = r.size();
        return n == 0 ? 0.0 : n % 2 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2.0;
    }
    [[nodiscard]] double Min() const { return Empty() ? 0.0 : *std::min_element(m_ratios.begin(), m_ratios.end()); }
    [[nodiscard]] double Max() const { return Empty() ? 0.0 : *std::max_element(m_ratios.begin(), m_ratios.end()); }
    /// Sets "ratio_median", "ratio_min", "ratio_max" and "pairs", and prints them under `Name`.
    void Report(benchmark::State& State, const char* Name) const
    {
        State.counters["pairs"] = double(m_ratios.size());
        State.counters["ratio_median"] = Median();
        State.counters["ratio_min"] = Min();
        State.counters["ratio_max"] = Max();
        std::fprintf(stderr, "%s: median ratio %.3f over %zu pairs, range %.3f .. %.3f\n", Name, Median(),
                     m_ratios.size(), Min(), Max());
    }

private:
    std::vector<double> m_ratios;
    int m_pairs = 0;
    double m_total = 0;
    double m_baseTotal = 0;
};

/// Pairs of runs per benchmark: each iteration is one pair.
inline constexpr int PairedIterations = 5;

} // namespace cvn::bench
