// Proves the benchmark wiring: the library's version text against itself.
#include <benchmark/benchmark.h>
#include <cstring>

#include "kernel/version.h"

static void BM_versionLength(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(std::strlen(TS_versionText()));
}
BENCHMARK(BM_versionLength);

BENCHMARK_MAIN();
