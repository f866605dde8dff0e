// Sub-files against plain files: 1 KB reads and writes, sequential and
// at random KB offsets, on an 8 MB sub-file of a version-1 container and
// on an 8 MB plain file, both through channels; MB/s and the ratio of
// the two.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "collect.h"
#include "files/vct.h"
#include "files/vdir.h"
#include "support/test_context.h"

namespace {

const int32_t kBlock = 1024;
const int32_t kBlocks = 8 * 1024;       // 8 MB
const int32_t kOpsPerRound = 1024;

struct Bench {
    GSV*                 gsv = nullptr;
    std::string          plainPath, containerPath;
    VctHandle            plain = 0, container = 0, sub = 0;
    std::vector<int32_t> randomOffsets;
    std::vector<char>    buffer = std::vector<char>(kBlock, 'x');
};


std::string scratch(const char* stem)
{
    std::string tmpl = std::string("/tmp/") + stem + "-XXXXXX";
    int made = mkstemp(tmpl.data());
    if (made < 0)
        std::abort();
    close(made);
    return tmpl;
}


Bench& bench()
{
    static Bench b = [] {
        Bench b;
        b.gsv = TEST_sharedContext();
        if (VCT_init(b.gsv, 0, 0) != 0)
            std::abort();
        b.plainPath = scratch("bench_vdir_plain");
        b.containerPath = scratch("bench_vdir_container");
        if (VCT_open(b.gsv, 2, &b.plain, b.plainPath.c_str(), VCT_ACCESS_CREATE, 0, nullptr) ||
            VCT_open(b.gsv, 2, &b.container, b.containerPath.c_str(), VCT_ACCESS_CREATE, 0,
                     nullptr))
            std::abort();
        VctOption opts[] = {{VCT_OPTION_CONTAINER, (int32_t)b.container}, {VCT_OPTION_END, 0}};
        if (VCT_open(b.gsv, VCT_KIND_VDIR, &b.sub, "dat", VCT_ACCESS_CREATE, 0, opts) != 0)
            std::abort();
        std::vector<char> block(kBlock, 'a');
        for (int32_t i = 0; i < kBlocks; i++) {
            if (VCT_write(b.gsv, b.plain, i * kBlock, kBlock, block.data()) != kBlock ||
                VCT_write(b.gsv, b.sub, i * kBlock, kBlock, block.data()) != kBlock)
                std::abort();
        }
        std::mt19937 rng(20261227);
        std::uniform_int_distribution<int32_t> page(0, kBlocks - 1);
        for (int32_t i = 0; i < kOpsPerRound; i++)
            b.randomOffsets.push_back(page(rng) * kBlock);
        return b;
    }();
    return b;
}


template <bool Sub, bool Write, bool Random>
void BM_transfer(benchmark::State& state)
{
    Bench& b = bench();
    VctHandle h = Sub ? b.sub : b.plain;
    int64_t op = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kOpsPerRound; i++, op++) {
            int32_t at = Random ? b.randomOffsets[(size_t)(op % kOpsPerRound)]
                                : (int32_t)(op % kBlocks) * kBlock;
            int32_t n = Write ? VCT_write(b.gsv, h, at, kBlock, b.buffer.data())
                              : VCT_read(b.gsv, h, at, kBlock, b.buffer.data());
            if (n != kBlock)
                state.SkipWithError("short transfer");
        }
        benchmark::DoNotOptimize(b.buffer.data());
    }
    int64_t ops = state.iterations() * kOpsPerRound;
    state.SetItemsProcessed(ops);
    state.SetBytesProcessed(ops * kBlock);
}

BENCHMARK_TEMPLATE(BM_transfer, false, false, false)->Name("plain_read/sequential");
BENCHMARK_TEMPLATE(BM_transfer, true, false, false)->Name("sub_read/sequential");
BENCHMARK_TEMPLATE(BM_transfer, false, false, true)->Name("plain_read/random");
BENCHMARK_TEMPLATE(BM_transfer, true, false, true)->Name("sub_read/random");
BENCHMARK_TEMPLATE(BM_transfer, false, true, false)->Name("plain_write/sequential");
BENCHMARK_TEMPLATE(BM_transfer, true, true, false)->Name("sub_write/sequential");
BENCHMARK_TEMPLATE(BM_transfer, false, true, true)->Name("plain_write/random");
BENCHMARK_TEMPLATE(BM_transfer, true, true, true)->Name("sub_write/random");


// MB/s from the time of one round of kOpsPerRound KB.
double mbPerSecond(const Collect& c, const char* name)
{
    auto it = c.ns.find(name);
    return it == c.ns.end() || it->second <= 0
               ? 0.0
               : (double)kOpsPerRound * kBlock / (1024.0 * 1024.0) / (it->second * 1e-9);
}


void summary(const Collect& c)
{
    static const char* const rows[][2] = {
        {"plain_read/sequential", "sub_read/sequential"},
        {"plain_read/random", "sub_read/random"},
        {"plain_write/sequential", "sub_write/sequential"},
        {"plain_write/random", "sub_write/random"},
    };
    std::printf("\n1 KB transfers, 8 MB sub-file against 8 MB plain file\n");
    std::printf("  %-24s %10s %10s   %s\n", "", "plain MB/s", "sub MB/s", "sub / plain");
    for (const auto& row : rows) {
        double p = mbPerSecond(c, row[0]), s = mbPerSecond(c, row[1]);
        std::printf("  %-24s %10.1f %10.1f   %.2f x\n", row[1], p, s, p > 0 ? s / p : 0.0);
    }
}

}  // namespace


int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    Bench& b = bench();
    VCT_close(b.gsv, b.sub, 0);
    VCT_close(b.gsv, b.container, 0);
    VCT_close(b.gsv, b.plain, 0);
    unlink(b.plainPath.c_str());
    unlink(b.containerPath.c_str());
    VCT_term(b.gsv, nullptr);
    TEST_contextFree(b.gsv);
    return 0;
}
