// The clock search, fast against the full scan, on the same targets.
#include "clocksearch.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {
std::vector<double> targets()
{
    std::vector<double> t = {1.5e9,  1.4e9,  1.3e9,  1.2e9,  1.1e9,  1.0e9,   900e6,
                             800e6,  700e6,  600e6,  500e6,  400e6,  300e6,   200e6,
                             100e6,  50e6,   25e6,   2e9,    123456789.0, 46.9e6};
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> dist(25e6, 2e9);
    for (int i = 0; i < 44; ++i)
        t.push_back(dist(rng));
    return t;
}

void BM_Fast(benchmark::State &state)
{
    const auto t = targets();
    ClockState s;
    size_t i = 0;
    for (auto _ : state) {
        clock_search::searchFast(t[i++ % t.size()], s);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Fast);

void BM_Exhaustive(benchmark::State &state)
{
    const auto t = targets();
    ClockState s;
    size_t i = 0;
    for (auto _ : state) {
        clock_search::searchExhaustive(t[i++ % t.size()], s);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Exhaustive)->Iterations(64 * 4)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
