// Sub-files against plain files: 1 KB reads and writes, sequential and
// at random KB offsets, on 8 MB sub-files of a version-1 container and
// on 8 MB plain files, each opened plainly and through the page cache
// (the plain file cached as a shared-device channel); MB/s and the
// ratios of the four.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "collect.h"
#include "files/vcm.h"
#include "files/vct.h"
#include "files/vdir.h"
#include "kernel/gsv.h"
#include "support/test_context.h"

namespace {

// All four targets are reached through channel calls, so one template can measure them, picking
// its handle by the Target index. bench() opens the two plain files, the container and the two
// sub-files in it, then fills and commits them before anything is timed. The results are gathered
// in a Collect by benchmark name, and summary() rebuilds those names to find the times and turn
// them into MB/s. Main closes the sub-files before their container.
const int32_t kBlock = 1024;
const int32_t kBlocks = 8 * 1024;       // 8 MB
const int32_t kOpsPerRound = 1024;

// The values index both kTargetNames and Bench::h, so names and handles must keep this order.
// TARGETS is the count and has to stay last.
enum Target { PLAIN, PLAIN_CACHED, SUB, SUB_CACHED, TARGETS };

const char* const kTargetNames[TARGETS] = {"plain", "plain_cached", "sub", "sub_cached"};

// The container has a handle of its own outside h, as it is never measured and has to stay open as
// long as the sub-files do.
struct Bench {
    GSV*                 gsv = nullptr;
    std::string          plainPath, cachedPath, containerPath;
    VctHandle            container = 0;
    VctHandle            h[TARGETS] = {};
    std::vector<int32_t> randomOffsets;
    std::vector<char>    buffer = std::vector<char>(kBlock, 'x');
};


// mkstemp creates the file and puts its final name into tmpl; the descriptor is closed because the
// channels open the file by path.
std::string scratch(const char* stem)
{
    std::string tmpl = std::string("/tmp/") + stem + "-XXXXXX";
    int made = mkstemp(tmpl.data());
    if (made < 0)
        std::abort();
    close(made);
    return tmpl;
}


// The sub-file is tied to its container by passing the container's handle in the option list,
// which ends with VCT_OPTION_END. Caching is one more bit in the kind, so both sub-files take the
// same path apart from that.
VctHandle openSub(GSV* gsv, VctHandle k, const char* name, bool cached)
{
    VctOption opts[] = {{VCT_OPTION_CONTAINER, (int32_t)k}, {VCT_OPTION_END, 0}};
    VctHandle h = 0;
    int32_t kind = (int32_t)VCT_KIND_VDIR | (cached ? (int32_t)VCT_KIND_CACHED : 0);
    if (VCT_open(gsv, kind, &h, name, VCT_ACCESS_CREATE, 0, opts) != 0)
        std::abort();
    return h;
}


Bench& bench()
{
    static Bench b = [] {
        Bench b;
        b.gsv = TEST_sharedContext();
        if (VCT_init(b.gsv, 0, 0) != 0)
            std::abort();
        b.plainPath = scratch("bench_vdir_plain");
        b.cachedPath = scratch("bench_vdir_cached");
        b.containerPath = scratch("bench_vdir_container");
        int32_t cachedKind = (int32_t)VCT_DEVICE_VDEV | (int32_t)VCT_KIND_CACHED;
        // The chain stops at the first open that returns nonzero, and the setup aborts.
        if (VCT_open(b.gsv, VCT_DEVICE_UIO, &b.h[PLAIN], b.plainPath.c_str(), VCT_ACCESS_CREATE,
                     0, nullptr) ||
            VCT_open(b.gsv, cachedKind, &b.h[PLAIN_CACHED], b.cachedPath.c_str(),
                     VCT_ACCESS_CREATE, 0, nullptr) ||
            VCT_open(b.gsv, VCT_DEVICE_UIO, &b.container, b.containerPath.c_str(),
                     VCT_ACCESS_CREATE, 0, nullptr))
            std::abort();
        // Needs the container handle opened just above. The two names must differ, since both
        // sub-files live in the same container.
        b.h[SUB] = openSub(b.gsv, b.container, "dat", false);
        b.h[SUB_CACHED] = openSub(b.gsv, b.container, "dac", true);
        std::vector<char> block(kBlock, 'a');
        // Block i goes to all four targets before block i + 1, so the two sub-files grow side by
        // side in the container instead of one after the other.
        for (int32_t i = 0; i < kBlocks; i++)
            for (VctHandle h : b.h)
                if (VCT_write(b.gsv, h, i * kBlock, kBlock, block.data()) != kBlock)
                    std::abort();
        // Commits the fill of every target, so that its cost falls into the setup and not into the
        // first timed round.
        for (VctHandle h : b.h)
            if (VCT_sync(b.gsv, h, VCT_SYNC_COMMIT) != 0)
                std::abort();
        std::mt19937 rng(20261227);
        std::uniform_int_distribution<int32_t> page(0, kBlocks - 1);
        for (int32_t i = 0; i < kOpsPerRound; i++)
            b.randomOffsets.push_back(page(rng) * kBlock);
        return b;
    }();
    return b;
}


// Target, direction and pattern are fixed at compile time; only the handle differs between
// targets, so the loop costs the same for all four.
template <Target T, bool Write, bool Random>
void BM_transfer(benchmark::State& state)
{
    Bench& b = bench();
    VctHandle h = b.h[T];
    int64_t op = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kOpsPerRound; i++, op++) {
            // Sequential access wraps after 8192 blocks, or 8 rounds; random access goes through
            // the same 1024 offsets in every round, so operation 1025 takes entry 1.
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

// T must be one of the enumerators, as it is used both as a template argument and as an index into
// kTargetNames. The suffixes must equal the strings in the ops table of summary(), or the lookup
// by name finds nothing.
#define TRANSFERS(T)                                                                   \
    BENCHMARK_TEMPLATE(BM_transfer, T, false, false)->Name(std::string(kTargetNames[T]) \
                                                           + "_read/sequential");     \
    BENCHMARK_TEMPLATE(BM_transfer, T, false, true)->Name(std::string(kTargetNames[T])  \
                                                          + "_read/random");          \
    BENCHMARK_TEMPLATE(BM_transfer, T, true, false)->Name(std::string(kTargetNames[T])  \
                                                          + "_write/sequential");     \
    BENCHMARK_TEMPLATE(BM_transfer, T, true, true)->Name(std::string(kTargetNames[T])   \
                                                         + "_write/random");

TRANSFERS(PLAIN)
TRANSFERS(PLAIN_CACHED)
TRANSFERS(SUB)
TRANSFERS(SUB_CACHED)


// MB/s from the time of one round of kOpsPerRound KB.
double mbPerSecond(const Collect& c, Target t, const char* op)
{
    // A round moves 1 MB, so 500000 ns give 1 / 0.0005 = 2000 MB/s. A name without a time yields
    // 0.
    auto it = c.ns.find(std::string(kTargetNames[t]) + op);
    return it == c.ns.end() || it->second <= 0
               ? 0.0
               : (double)kOpsPerRound * kBlock / (1024.0 * 1024.0) / (it->second * 1e-9);
}


// A divisor of 0 means that the benchmark has no result, and the ratio is then shown as 0.
double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}


// Prints one line per kind of access. The three ratios set the sub-file against the plain file,
// first without and then with the cache, and finally the cached sub-file against the uncached one.
void summary(const Collect& c, int32_t pages)
{
    static const char* const ops[] = {"_read/sequential", "_read/random", "_write/sequential",
                                      "_write/random"};
    std::printf("\n1 KB transfers on 8 MB files, page cache of %d KB\n", pages);
    std::printf("  %-18s %9s %9s %9s %9s   %9s %9s %9s\n", "MB/s", "plain", "plain$", "sub",
                "sub$", "sub/plain", "sub$/pl$", "sub$/sub");
    for (const char* op : ops) {
        double v[TARGETS];
        for (int32_t t = 0; t < TARGETS; t++)
            v[t] = mbPerSecond(c, (Target)t, op);
        // op + 1 skips the underscore that joins target and operation, so "_read/random" prints as
        // "read/random".
        std::printf("  %-18s %9.1f %9.1f %9.1f %9.1f   %8.2fx %8.2fx %8.2fx\n", op + 1, v[PLAIN],
                    v[PLAIN_CACHED], v[SUB], v[SUB_CACHED], ratio(v[SUB], v[PLAIN]),
                    ratio(v[SUB_CACHED], v[PLAIN_CACHED]), ratio(v[SUB_CACHED], v[SUB]));
    }
}

}  // namespace


int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Bench& b = bench();
    // Has to come before VCT_term, while the context can still be asked for its page cache;
    // without a cache the size is given as 0.
    summary(reporter, b.gsv->pageCache != nullptr ? b.gsv->pageCache->pageCount : 0);
    // Goes backwards so that both sub-files are closed before the plain files, and the container
    // only after the loop, when nothing in it is open any more.
    for (int32_t t = TARGETS - 1; t >= 0; t--)
        VCT_close(b.gsv, b.h[t], VCT_SYNC_COMMIT);
    VCT_close(b.gsv, b.container, 0);
    unlink(b.plainPath.c_str());
    unlink(b.cachedPath.c_str());
    unlink(b.containerPath.c_str());
    VCT_term(b.gsv, nullptr);
    TEST_contextFree(b.gsv);
    return 0;
}
