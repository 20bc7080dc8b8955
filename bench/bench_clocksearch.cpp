// The clock search, fast against the full scan, on the same targets: the 17 presets, the
// range limits and random targets. Prints the ratio of their mean times at the end.
#include "clocksearch.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {
// The 18 fixed values and 46 random ones make 64 targets, the number the iteration counts below
// are multiples of. The seed is fixed, so both searches get the same list.
std::vector<double> targets()
{
    std::vector<double> t = {1.5e9, 1.4e9, 1.3e9, 1.2e9, 1.1e9, 1.0e9, 900e6, 800e6, 700e6,
                             600e6, 500e6, 400e6, 300e6, 200e6, 100e6, 50e6,  25e6,  2e9};
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> dist(25e6, 2e9);
    for (int i = 0; i < 46; ++i)
        t.push_back(dist(rng));
    return t;
}

template <bool (*Search)(double, ClockState &)> void runSearch(benchmark::State &state)
{
    // Built before the timed loop, so making the list costs the search nothing.
    const auto t = targets();
    ClockState s;
    size_t i = 0;
    for (auto _ : state) {
        Search(t[i++ % t.size()], s);
        // Keeps the compiler from dropping a search whose result is otherwise unread.
        benchmark::DoNotOptimize(s);
    }
}

void BM_ClockSearchFast(benchmark::State &state)
{
    runSearch<clock_search::searchFast>(state);
}
void BM_ClockSearchExhaustive(benchmark::State &state)
{
    runSearch<clock_search::searchExhaustive>(state);
}
// Whole passes over the 64 targets, so both searches see the same mix.
BENCHMARK(BM_ClockSearchFast)->Iterations(64 * 20000);
BENCHMARK(BM_ClockSearchExhaustive)->Iterations(64 * 2)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // The adjusted time is per iteration in the run's own unit, so it is brought to seconds
        // here. Only milliseconds are told apart from nanoseconds: another unit needs its own
        // factor.
        for (const Run &r : runs)
            m_seconds[r.benchmark_name()] =
                r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1e-3 : 1e-9);
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        double fast = 0, full = 0;
        for (const auto &[name, s] : m_seconds) {
            // Matched by part of the name, because the library appends the iteration count to it.
            if (name.find("Fast") != std::string::npos)
                fast = s;
            if (name.find("Exhaustive") != std::string::npos)
                full = s;
        }
        // A search left out by a filter stays at 0; then no ratio is printed and nothing is
        // divided by zero.
        if (fast > 0 && full > 0)
            std::printf("\nfast search: %.1f ns, full scan: %.3f ms, ratio: %.0f times faster\n",
                        fast * 1e9, full * 1e3, full / fast);
    }

private:
    std::map<std::string, double> m_seconds;
};
} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
