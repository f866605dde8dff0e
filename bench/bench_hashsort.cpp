// Hash tables and sorts against the standard library and Abseil.
//
// Hash tables: text and integer keys at 1 k, 64 k and 256 k entries; build
// (insert), lookups that hit and lookups that miss, in ns per operation.
// Sorts: SORT_quick (and the value sort) on 1 M int32 values in four
// arrangements against std::sort and qsort; SORT_indexMerge against
// std::stable_sort of an index. After the runs a table gives the ratio of
// each library figure to each peer's.
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/gsv.h"
#include "kernel/hash.h"
#include "kernel/sort.h"
#include "support/test_context.h"

namespace {

// Measures the library's hash tables and sorts beside their peers on identical data and prints how
// the times compare. The benchmarks draw on key sets, sort inputs and records that are generated
// once from fixed seeds and cached in static storage, so a library routine and its peer see the
// same bytes. Each benchmark reports its cost through the time/op counter set by perOp;
// RatioReporter collects that counter under the benchmark's full name. printRatios then rebuilds
// those names from text, so the registered names, the argument names and the strings it looks up
// must stay in step.
GSV* context()
{
    return TEST_sharedContext();
}


// ---- hash tables ------------------------------------------------------

struct KeySet {
    // The views below point into these two vectors of strings, so neither may change once the
    // views have been taken.
    std::vector<std::string>      text;      // present keys
    std::vector<std::string>      absent;    // keys never inserted
    std::vector<std::string_view> textView;
    std::vector<std::string_view> absentView;
    std::vector<int32_t>          ints;
    std::vector<int32_t>          absentInts;
};

// Makes the key set for n on first use and hands out the cached one afterwards. Adding a set for
// another n leaves earlier references valid, because std::map doesn't move its elements.
const KeySet& keys(size_t n)
{
    static std::map<size_t, KeySet> cache;
    auto it = cache.find(n);
    if (it != cache.end())
        return it->second;
    KeySet&      k = cache[n];
    // Seeding with n gives every run of the program the same keys for a given size.
    std::mt19937 rng(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        // The index at the end keeps the keys distinct even if the generator repeats a number, and
        // the two prefixes keep present and absent keys apart.
        k.text.push_back("doc/" + std::to_string(rng()) + "/" + std::to_string(i));
        k.absent.push_back("miss/" + std::to_string(rng()) + "/" + std::to_string(i));
        // The product is cut to its low 32 bits. The multiplier is odd, so different indexes below
        // 2^32 give different keys, scattered over the range: index 1 gives -1640531535.
        k.ints.push_back(static_cast<int32_t>(i * 2654435761u));
        // One above the present key of the same index, so index 1 gives -1640531534. A present key
        // could equal an absent one only at an index distance of 244002641 or more, far beyond the
        // 262144 entries used here.
        k.absentInts.push_back(static_cast<int32_t>(i * 2654435761u + 1));
    }
    // The views wait for a second loop because push_back may reallocate the string vectors, and
    // short strings keep their characters inside the object that moves.
    for (size_t i = 0; i < n; ++i) {
        k.textView.push_back(k.text[i]);
        k.absentView.push_back(k.absent[i]);
    }
    return k;
}

// The numeric values are passed as the op argument and index the ops names in printRatios, so the
// order matters in both places.
enum Op { INSERT, HIT, MISS };

// Publishes seconds per operation, where n is the number of operations in one iteration. The rate
// flag divides the total count by the measured time and the invert flag turns that round: 10
// iterations of 1024 operations in 1.024 ms give 1e-7, shown as 100 ns.
void perOp(benchmark::State& state, size_t n)
{
    state.counters["time/op"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}


// The library's table; text keys are held by the caller, as with the peers' views.
HashTable* buildTable(const KeySet& k, bool text)
{
    HashTable* t = nullptr;
    // Text tables pass no callbacks and leave hashing and equality to the library, while integer
    // keys need the matching pair of functions.
    if (text)
        HASH_createSimple(context(), nullptr, HASH_UNIQUE | HASH_NO_LOCK, 0, nullptr, nullptr, &t);
    else
        HASH_createSimple(context(), nullptr, HASH_UNIQUE | HASH_NO_LOCK, 0, HASH_hashInt, HASH_equalInt, &t);
    // Values start at 1, so a stored value is never a null pointer; the peers store the same
    // numbers. The key strings belong to the cached KeySet, which outlives the table.
    for (size_t i = 0; i < k.ints.size(); ++i)
        HASH_insert(t, text ? static_cast<const void*>(k.text[i].c_str()) : HASH_intKey(k.ints[i]),
                    reinterpret_cast<void*>(i + 1));
    return t;
}


// Text picks the key kind at compile time, so the lookup loop has no test for it. An insert
// iteration covers creating the table and adding n keys; a hit or miss iteration is n lookups in
// one table built before timing starts.
template <bool Text>
void BM_HashTable(benchmark::State& state)
{
    size_t        n  = static_cast<size_t>(state.range(0));
    Op            op = static_cast<Op>(state.range(1));
    const KeySet& k  = keys(n);
    if (op == INSERT) {
        for (auto _ : state) {
            HashTable* t = buildTable(k, Text);
            benchmark::DoNotOptimize(t);
            // Destroying the table is kept off the clock, so the insert figure holds only the
            // building.
            state.PauseTiming();
            HASH_destroy(t);
            state.ResumeTiming();
        }
    } else {
        HashTable* t = buildTable(k, Text);
        for (auto _ : state) {
            for (size_t i = 0; i < n; ++i) {
                void* v = nullptr;
                const void* key;
                if constexpr (Text)
                    key = op == HIT ? k.text[i].c_str() : k.absent[i].c_str();
                else
                    key = HASH_intKey(op == HIT ? k.ints[i] : k.absentInts[i]);
                // Both the result and the value found are passed on as used, so the compiler can't
                // drop the lookup.
                benchmark::DoNotOptimize(HASH_find(t, key, &v));
                benchmark::DoNotOptimize(v);
            }
        }
        HASH_destroy(t);
    }
    perOp(state, n);
}


// Runs the same three operations on a standard or Abseil map. The key branches must be if
// constexpr, since a map keyed by string_view would not compile with the integer calls, nor the
// other way round.
template <class Map, bool Text>
void BM_Peer(benchmark::State& state)
{
    size_t        n  = static_cast<size_t>(state.range(0));
    Op            op = static_cast<Op>(state.range(1));
    const KeySet& k  = keys(n);
    auto build = [&](Map& m) {
        for (size_t i = 0; i < n; ++i) {
            if constexpr (Text)
                m.emplace(k.textView[i], i + 1);
            else
                m.emplace(k.ints[i], i + 1);
        }
    };
    if (op == INSERT) {
        for (auto _ : state) {
            Map m;
            build(m);
            benchmark::DoNotOptimize(m);
            state.PauseTiming();
            // Swapping with an empty temporary frees the entries while the clock is stopped. The
            // destructor of m runs with the clock on again but then has only an empty map to
            // clear.
            Map().swap(m);
            state.ResumeTiming();
        }
    } else {
        Map m;
        build(m);
        for (auto _ : state) {
            for (size_t i = 0; i < n; ++i) {
                if constexpr (Text)
                    benchmark::DoNotOptimize(m.find(op == HIT ? k.textView[i] : k.absentView[i]));
                else
                    benchmark::DoNotOptimize(m.find(op == HIT ? k.ints[i] : k.absentInts[i]));
            }
        }
    }
    perOp(state, n);
}

using StdText  = std::unordered_map<std::string_view, size_t>;
using StdInt   = std::unordered_map<int32_t, size_t>;
using AbslText = absl::flat_hash_map<std::string_view, size_t>;
using AbslInt  = absl::flat_hash_map<int32_t, size_t>;

// Registers nine runs per benchmark, each size with each operation. The argument names become part
// of the run's name, as in n:1024/op:0, and printRatios builds exactly that text.
void hashArgs(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {1024, 65536, 262144})
        for (int64_t op : {INSERT, HIT, MISS})
            b->Args({n, op});
    b->ArgNames({"n", "op"});
}

BENCHMARK(BM_HashTable<true>)->Name("text/HashTable")->Apply(hashArgs);
BENCHMARK(BM_Peer<StdText, true>)->Name("text/unordered_map")->Apply(hashArgs);
BENCHMARK(BM_Peer<AbslText, true>)->Name("text/flat_hash_map")->Apply(hashArgs);
BENCHMARK(BM_HashTable<false>)->Name("int/HashTable")->Apply(hashArgs);
BENCHMARK(BM_Peer<StdInt, false>)->Name("int/unordered_map")->Apply(hashArgs);
BENCHMARK(BM_Peer<AbslInt, false>)->Name("int/flat_hash_map")->Apply(hashArgs);


// ---- sorts -------------------------------------------------------------

constexpr size_t kSortN = 1 << 20;

enum Arrangement { RANDOM, SORTED, REVERSED, FEW };

// Fills each arrangement once and returns it read-only; callers sort a copy.
const std::vector<int32_t>& sortInput(Arrangement a)
{
    static std::map<int, std::vector<int32_t>> cache;
    auto& v = cache[a];
    if (!v.empty())
        return v;
    std::mt19937 rng(42);
    v.resize(kSortN);
    for (size_t i = 0; i < kSortN; ++i) {
        switch (a) {
        case RANDOM:   v[i] = static_cast<int32_t>(rng()); break;
        case SORTED:   v[i] = static_cast<int32_t>(i); break;
        // Runs from 1048576 down to 1.
        case REVERSED: v[i] = static_cast<int32_t>(kSortN - i); break;
        // Only the values 0 to 7 occur, so each is repeated about 131000 times.
        case FEW:      v[i] = static_cast<int32_t>(rng() % 8); break;
        }
    }
    return v;
}

int libCompare(GSV*, const void* a, const void* b, void*)
{
    int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
    // Compares instead of subtracting: the random input spans the whole int32 range, where a
    // difference such as 2000000000 - (-2000000000) would overflow.
    return x < y ? -1 : (x > y ? 1 : 0);
}

int cCompare(const void* a, const void* b)
{
    int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

enum Sorter { SORT_QUICK, SORT_VALUES, STD_SORT, C_QSORT };

void runSort(benchmark::State& state, Arrangement a, Sorter s)
{
    std::vector<int32_t> v;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs a fresh copy, as the previous one left v sorted and the later
        // iterations would all time sorted input. The copy is made with the clock stopped.
        v = sortInput(a);
        state.ResumeTiming();
        switch (s) {
        case SORT_QUICK:  SORT_quick(context(), v.data(), kSortN, sizeof(int32_t), libCompare); break;
        case SORT_VALUES: SORT_int32Kind(context(), v.data(), kSortN, SORT_SIGNED_ASC); break;
        case STD_SORT:    std::sort(v.begin(), v.end()); break;
        case C_QSORT:     std::qsort(v.data(), kSortN, sizeof(int32_t), cCompare); break;
        }
        benchmark::DoNotOptimize(v.data());
    }
    perOp(state, kSortN);
}

const char* const kArrangements[] = {"random", "sorted", "reversed", "few"};
const char* const kSorters[]      = {"SORT_quick", "SORT_int32", "std::sort", "qsort"};

// Registers the sixteen combinations under names such as sort/random/SORT_quick. The loop indexes
// are cast to the enums, so the two name arrays must follow the order of Arrangement and Sorter.
void registerSorts()
{
    for (int a = 0; a < 4; ++a)
        for (int s = 0; s < 4; ++s)
            benchmark::RegisterBenchmark((std::string("sort/") + kArrangements[a] + "/" + kSorters[s]).c_str(),
                                         runSort, static_cast<Arrangement>(a), static_cast<Sorter>(s))
                ->Unit(benchmark::kMillisecond);
}


struct Record {
    int32_t key;
    int32_t payload;
};

int recordCompare(GSV*, const void* a, const void* b)
{
    int32_t x = static_cast<const Record*>(a)->key, y = static_cast<const Record*>(b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// About a million records share 100000 possible keys, roughly ten to a key, so the merge meets
// many ties. The payload is the record's original position and plays no part in the compare.
const std::vector<Record>& records()
{
    static std::vector<Record> r;
    if (r.empty()) {
        std::mt19937 rng(9);
        for (size_t i = 0; i < kSortN; ++i)
            r.push_back({static_cast<int32_t>(rng() % 100000), static_cast<int32_t>(i)});
    }
    return r;
}

void BM_IndexMerge(benchmark::State& state)
{
    const auto& r = records();
    for (auto _ : state) {
        int32_t* index = nullptr;
        SORT_indexMerge(context(), r.data(), kSortN, sizeof(Record), recordCompare, &index);
        benchmark::DoNotOptimize(index);
        // The index array comes from the library and goes back to it inside the timed loop. The
        // peer likewise allocates, fills and frees its vector on the clock.
        SORT_indexFree(context(), index);
    }
    perOp(state, kSortN);
}

void BM_StableIndex(benchmark::State& state)
{
    const auto& r = records();
    for (auto _ : state) {
        std::vector<int32_t> index(kSortN);
        std::iota(index.begin(), index.end(), 0);
        std::stable_sort(index.begin(), index.end(), [&](int32_t a, int32_t b) { return r[a].key < r[b].key; });
        benchmark::DoNotOptimize(index.data());
    }
    perOp(state, kSortN);
}

// The unit changes only the time columns on the console; the time/op counter stays in seconds, so
// the ratios don't depend on it.
BENCHMARK(BM_IndexMerge)->Name("merge/SORT_indexMerge")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableIndex)->Name("merge/std::stable_sort")->Unit(benchmark::kMillisecond);


// ---- ratios ------------------------------------------------------------

// Keeps each run's ns/op while the console shows the runs as usual.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nsPerOp;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto it = run.counters.find("time/op");
            // The counter arrives already divided and inverted, in seconds; the factor makes it
            // nanoseconds.
            if (it != run.counters.end())
                nsPerOp[run.benchmark_name()] = it->second.value * 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// "text/HashTable/n:1024/op:0" -> kind "text", subject "HashTable", rest "n:1024/op:0".
void printRatios(const std::map<std::string, double>& ns)
{
    const char* const ops[] = {"insert", "hit", "miss"};
    std::printf("\nratio = library ns/op divided by the peer's (below 1: the library is faster)\n");
    std::printf("%-6s %8s %-7s %12s %12s %12s %10s %10s\n", "keys", "entries", "op", "HashTable", "unord_map",
                "flat_hash", "/unord", "/flat");
    for (const char* kind : {"text", "int"}) {
        for (int n : {1024, 65536, 262144}) {
            for (int op = 0; op < 3; ++op) {
                std::string rest = "/n:" + std::to_string(n) + "/op:" + std::to_string(op);
                auto get = [&](const char* who) {
                    // A run left out by a command-line filter reads as 0. Without the library's
                    // figure the row is dropped, while a missing peer shows 0.00 as its ratio.
                    auto it = ns.find(std::string(kind) + "/" + who + rest);
                    return it == ns.end() ? 0.0 : it->second;
                };
                double lib = get("HashTable"), um = get("unordered_map"), fl = get("flat_hash_map");
                if (lib == 0)
                    continue;
                std::printf("%-6s %8d %-7s %12.1f %12.1f %12.1f %10.2f %10.2f\n", kind, n, ops[op], lib, um, fl,
                            um > 0 ? lib / um : 0.0, fl > 0 ? lib / fl : 0.0);
            }
        }
    }
    std::printf("\n%-9s %12s %12s %12s %12s %10s %10s %10s\n", "1M int32", "SORT_quick", "SORT_int32", "std::sort",
                "qsort", "quick/std", "quick/qs", "int32/std");
    for (const char* a : kArrangements) {
        auto get = [&](const char* who) {
            auto it = ns.find(std::string("sort/") + a + "/" + who);
            return it == ns.end() ? 0.0 : it->second;
        };
        double q = get("SORT_quick"), v = get("SORT_int32"), s = get("std::sort"), c = get("qsort");
        // These three are needed for the row, two of them as divisors. SORT_int32 may be missing
        // and then prints as 0.
        if (q == 0 || s == 0 || c == 0)
            continue;
        std::printf("%-9s %12.2f %12.2f %12.2f %12.2f %10.2f %10.2f %10.2f\n", a, q, v, s, c, q / s, q / c, v / s);
    }
    auto m = ns.find("merge/SORT_indexMerge");
    auto s = ns.find("merge/std::stable_sort");
    if (m != ns.end() && s != ns.end())
        std::printf("\nindex sort of 1M records: SORT_indexMerge %.2f ns/op, std::stable_sort %.2f ns/op, ratio %.2f\n",
                    m->second, s->second, m->second / s->second);
}

}  // namespace


int main(int argc, char** argv)
{
    // The sort runs are registered here because their names are put together at run time; the
    // others register themselves through the BENCHMARK macros.
    registerSorts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter.nsPerOp);
    benchmark::Shutdown();
    return 0;
}
