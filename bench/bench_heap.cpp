// Heaps and pools against glibc malloc/free on a mixed workload of small
// blocks (8 to 512 bytes, freed in random order), the same in a steady
// churn (one block of the live set freed, a new one made, over and over),
// and freeing by colour against freeing the same blocks one by one.
// Figures are ns per operation (one allocation or one free); a summary
// with the ratios follows the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernel/heap.h"
#include "kernel/mpool.h"
#include "support/test_context.h"

namespace {

// Drives three allocators with one fixed sequence of block sizes and frees, so their times differ
// only by the allocator's work. Each benchmark fetches the shared Workload and creates its heap or
// pools before the timed loop, then declares how many allocations and frees it did through
// SetItemsProcessed. SummaryReporter turns the resulting items per second into ns per operation,
// keyed by function name, and prints the ratios at the end. The heaps and pools live in the shared
// test context, which main frees last.
const int BLOCKS = 4096;
const int32_t BENCH_COLOUR = 5;
const int POOL_CLASSES = 7;   // 8, 16, ... 512 bytes
const int CHURN_STEPS = 16384;

struct Workload {
    std::vector<uint32_t> sizes;
    std::vector<int>      freeOrder;
    std::vector<int>      churnSlots;   // the live block replaced at each churn step
    std::vector<uint32_t> churnSizes;
};


// Built on the first call and constant afterwards. Every benchmark calls it before its timed loop,
// so generating the data is never measured.
const Workload& workload()
{
    static Workload w = [] {
        Workload w;
        // One fixed-seed generator supplies the sizes, the shuffle and the churn steps in turn.
        // Adding or reordering a draw changes all the data that follows it.
        std::mt19937 rng(20010215);
        std::uniform_int_distribution<uint32_t> size(8, 512);
        for (int i = 0; i < BLOCKS; i++) {
            w.sizes.push_back(size(rng));
            w.freeOrder.push_back(i);
        }
        std::shuffle(w.freeOrder.begin(), w.freeOrder.end(), rng);
        std::uniform_int_distribution<int> slot(0, BLOCKS - 1);
        for (int i = 0; i < CHURN_STEPS; i++) {
            // A slot may come up more than once. That is harmless because churn refills a slot in
            // the same step that empties it.
            w.churnSlots.push_back(slot(rng));
            w.churnSizes.push_back(size(rng));
        }
        return w;
    }();
    return w;
}


GSV* context()
{
    return TEST_sharedContext();
}


// Finds the smallest class whose block holds size bytes: 100 passes 8, 16, 32 and 64 and stops at
// 128, class 4. Sizes up to 512 give at most class 6, the last of the pools; anything larger would
// index past them.
int poolClass(uint32_t size)
{
    int c = 0;
    while ((8u << c) < size)
        c++;
    return c;
}


void BM_glibcMalloc(benchmark::State& state)
{
    const Workload& w = workload();
    std::vector<void*> blocks(BLOCKS);
    for (auto _ : state) {
        for (int i = 0; i < BLOCKS; i++)
            blocks[i] = std::malloc(w.sizes[i]);
        benchmark::DoNotOptimize(blocks.data());
        for (int i : w.freeOrder)
            std::free(blocks[i]);
    }
    // Every block counts twice, once for its allocation and once for its free.
    state.SetItemsProcessed(state.iterations() * 2 * BLOCKS);
}


void BM_heapAlloc(benchmark::State& state)
{
    GSV* gsv = context();
    const Workload& w = workload();
    // One heap serves all the iterations, so creating and destroying it stays outside the figure.
    HEAP* heap = HEAP_create(gsv, 0, 0, "bench");
    std::vector<void*> blocks(BLOCKS);
    for (auto _ : state) {
        for (int i = 0; i < BLOCKS; i++)
            blocks[i] = HEAP_alloc(gsv, heap, w.sizes[i], HEAP_NO_ZERO);
        benchmark::DoNotOptimize(blocks.data());
        for (int i : w.freeOrder)
            HEAP_free(gsv, heap, blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * 2 * BLOCKS);
    HEAP_destroy(gsv, heap);
}


void BM_mpoolAlloc(benchmark::State& state)
{
    GSV* gsv = context();
    const Workload& w = workload();
    MPOOL* pools[POOL_CLASSES];
    for (int c = 0; c < POOL_CLASSES; c++)
        if (MPOOL_create(gsv, &pools[c], 8 << c) != 0)
            std::abort();
    std::vector<void*> blocks(BLOCKS);
    // MPOOL_alloc gives a number along with each block, and MPOOL_free takes it back with the
    // block and the pool it came from; all three must be kept together by index.
    std::vector<int32_t> numbers(BLOCKS);
    std::vector<int> classes(BLOCKS);
    // Classes are worked out ahead, so the choice of a pool costs only an array read in the timed
    // loop.
    for (int i = 0; i < BLOCKS; i++)
        classes[i] = poolClass(w.sizes[i]);
    for (auto _ : state) {
        for (int i = 0; i < BLOCKS; i++)
            blocks[i] = MPOOL_alloc(gsv, pools[classes[i]], &numbers[i]);
        benchmark::DoNotOptimize(blocks.data());
        for (int i : w.freeOrder)
            MPOOL_free(gsv, pools[classes[i]], blocks[i], numbers[i]);
    }
    state.SetItemsProcessed(state.iterations() * 2 * BLOCKS);
    for (MPOOL* p : pools)
        MPOOL_destroy(gsv, p);
}


// A live set of BLOCKS blocks made once; each step frees one and makes
// another in its place.
template <class Alloc, class Free>
void churn(benchmark::State& state, Alloc alloc, Free release)
{
    // The first fill and the last release are outside the timed loop. The live set carries over
    // from one iteration to the next, so later iterations start from blocks already mixed by the
    // earlier ones.
    const Workload& w = workload();
    std::vector<void*> blocks(BLOCKS);
    for (int i = 0; i < BLOCKS; i++)
        blocks[i] = alloc(w.sizes[i]);
    for (auto _ : state) {
        for (int i = 0; i < CHURN_STEPS; i++) {
            int k = w.churnSlots[i];
            // Freeing comes before allocating, so the live set never exceeds BLOCKS and the
            // allocator may reuse the block just returned.
            release(blocks[k]);
            blocks[k] = alloc(w.churnSizes[i]);
        }
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * CHURN_STEPS);
    for (void* p : blocks)
        release(p);
}


void BM_glibcChurn(benchmark::State& state)
{
    churn(state, [](uint32_t size) { return std::malloc(size); },
          [](void* p) { std::free(p); });
}


void BM_heapChurn(benchmark::State& state)
{
    GSV* gsv = context();
    HEAP* heap = HEAP_create(gsv, 0, 0, "bench");
    churn(state, [=](uint32_t size) { return HEAP_alloc(gsv, heap, size, HEAP_NO_ZERO); },
          [=](void* p) { HEAP_free(gsv, heap, p); });
    // Only after churn has returned, since it still releases the whole live set to this heap at
    // its end.
    HEAP_destroy(gsv, heap);
}


// Only the frees are timed: the blocks are made with the timer paused.
template <class FreeAll>
void timeFrees(benchmark::State& state, FreeAll freeAll)
{
    // Times freeAll on a full heap. It must release every block, because the next iteration
    // overwrites the pointers.
    GSV* gsv = context();
    const Workload& w = workload();
    HEAP* heap = HEAP_create(gsv, 0, 0, "bench");
    std::vector<void*> blocks(BLOCKS);
    for (auto _ : state) {
        state.PauseTiming();
        // The colour and the option bits travel in the same argument. Both callers free blocks
        // made this way, so they differ only in how they free.
        for (int i = 0; i < BLOCKS; i++)
            blocks[i] = HEAP_alloc(gsv, heap, w.sizes[i], BENCH_COLOUR | HEAP_NO_ZERO);
        state.ResumeTiming();
        freeAll(gsv, heap, blocks);
    }
    // One operation per block here, as the allocations are not timed.
    state.SetItemsProcessed(state.iterations() * BLOCKS);
    HEAP_destroy(gsv, heap);
}


void BM_freeOneByOne(benchmark::State& state)
{
    timeFrees(state, [](GSV* gsv, HEAP* heap, std::vector<void*>& blocks) {
        for (int i : workload().freeOrder)
            HEAP_free(gsv, heap, blocks[i]);
    });
}


void BM_freeByColour(benchmark::State& state)
{
    // A single call releases the 4096 blocks, and its time is still divided by the number of
    // blocks, which makes it comparable with the one-by-one figure.
    timeFrees(state, [](GSV* gsv, HEAP* heap, std::vector<void*>&) {
        HEAP_free_color(gsv, heap, BENCH_COLOUR);
    });
}


BENCHMARK(BM_glibcMalloc);
BENCHMARK(BM_heapAlloc);
BENCHMARK(BM_mpoolAlloc);
BENCHMARK(BM_glibcChurn);
BENCHMARK(BM_heapChurn);
BENCHMARK(BM_freeOneByOne);
BENCHMARK(BM_freeByColour);


// Keeps ns per operation of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // A single run, or the median of repetitions.
        for (const Run& r : runs) {
            auto items = r.counters.find("items_per_second");
            // With repetitions the mean and the deviations are passed over; the median is stored
            // under the same function name as the single runs and replaces their figure.
            bool counts = r.aggregate_name.empty() || r.aggregate_name == "median";
            // The counter is a rate, so 50 million items per second become 20 ns. The test for a
            // positive value keeps the division off zero.
            if (counts && items != r.counters.end() && items->second.value > 0)
                nsPerOp[r.run_name.function_name] = 1e9 / items->second.value;
        }
    }

    void summary() const
    {
        auto at = [&](const char* name) {
            auto it = nsPerOp.find(name);
            return it == nsPerOp.end() ? 0.0 : it->second;
        };
        double glibc = at("BM_glibcMalloc"), heap = at("BM_heapAlloc");
        double pool = at("BM_mpoolAlloc");
        double glibcChurn = at("BM_glibcChurn"), heapChurn = at("BM_heapChurn");
        double one = at("BM_freeOneByOne"), colour = at("BM_freeByColour");
        std::printf("\n%d blocks of 8..512 bytes, frees in random order; ns per operation\n",
                    BLOCKS);
        std::printf("  glibc malloc/free   %8.2f\n", glibc);
        std::printf("  HEAP_alloc/free     %8.2f   (%.2f x glibc)\n", heap, heap / glibc);
        std::printf("  MPOOL_alloc/free    %8.2f   (%.2f x glibc)\n", pool, pool / glibc);
        std::printf("churn of %d live blocks, one freed and one made per step\n", BLOCKS);
        std::printf("  glibc malloc/free   %8.2f\n", glibcChurn);
        std::printf("  HEAP_alloc/free     %8.2f   (%.2f x glibc)\n", heapChurn,
                    heapChurn / glibcChurn);
        std::printf("  HEAP_free each      %8.2f   per block\n", one);
        std::printf("  HEAP_free_color     %8.2f   per block (%.2f x one by one)\n", colour,
                    colour / one);
    }

private:
    std::map<std::string, double> nsPerOp;
};

}  // namespace


int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summary();
    // Comes last because the benchmarks' heaps and pools were created in this context.
    TEST_contextFree(context());
    return 0;
}
