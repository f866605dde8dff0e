// Case-blind compares and upper-casing of short ASCII names, as the zone
// filter does them for every tag: our locale operations under "swedish"
// (ISO 8859-1 maps, the road's locale) and under the built-in code page
// 850 tables, against glibc's strcasecmp and toupper over the same names.
// Each compare run looks every name of a tag table up in it, in upper
// case, by a walk of case-blind compares. After the runs a table gives
// the ratio of our time per operation to glibc's (below 1: ours is
// faster).
#include <benchmark/benchmark.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/str.h"
#include "tools/host/host.h"
#include "collect.h"

namespace {

// Times case-blind lookup and upper-casing of a fixed list of tag names, each library routine
// beside a glibc loop doing the same job. main starts the library into g_lib before anything runs,
// because the benchmarks take their locale and GSV from it, and ends it after the last figure is
// printed. Names holds both spellings of the list, made once outside the timed loops. The runs are
// stored by name in the Collect reporter, and the Pair table matches ours with the peer's and
// divides by the operations in an iteration.
const char* const kNames[] = {
    "a", "abbr", "address", "area", "b", "base", "blockquote", "body", "br", "button",
    "caption", "code", "col", "dd", "div", "dl", "dt", "em", "form", "h1", "h2", "h3",
    "head", "hr", "html", "i", "img", "input", "li", "link", "meta", "ol", "option", "p",
    "pre", "script", "span", "strong", "style", "table", "td", "th", "title", "tr", "ul",
};
// Comes to 45 for this list.
const int kCount = (int)(sizeof kNames / sizeof kNames[0]);

struct Names {
    std::vector<std::string> lower;
    std::vector<std::string> upper;
    Names()
    {
        for (const char* n : kNames) {
            lower.push_back(n);
            std::string u = n;
            // The cast matters because toupper accepts only EOF and values of an unsigned char; a
            // plain char may be negative.
            for (char& c : u)
                c = (char)std::toupper((unsigned char)c);
            upper.push_back(u);
        }
    }
};

const Names& names()
{
    static Names n;
    return n;
}

// Filled by HOST_libraryStart in main; the benchmark functions read it only when they run.
HostLibrary g_lib;

// Compares per lookup walk: each name against the table up to itself.
int64_t comparesPerRun()
{
    // The name at position q is found after q + 1 compares, so 45 names take 1 + 2 + ... + 45 =
    // 1035. This holds only while the list has no duplicates and every lookup succeeds.
    return (int64_t)kCount * (kCount + 1) / 2;
}

// Looks up each upper-case name among the lower-case ones and stops at the first match. Every
// successful compare thus has to fold case to the end of the name, while most of the failing ones
// can stop at an early letter. Taking the compare as a template parameter gives all three
// contenders the same loop.
template <typename Cmp>
void lookupAll(benchmark::State& state, Cmp cmp)
{
    const Names& n = names();
    for (auto _ : state) {
        int found = 0;
        for (int q = 0; q < kCount; q++)
            for (int i = 0; i < kCount; i++)
                if (cmp(n.lower[i].c_str(), n.upper[q].c_str()) == 0) {
                    // The sum of the positions gives the compiler a result it must keep, so the
                    // compares can't be removed.
                    found += i;
                    break;
                }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * comparesPerRun());
}

void BM_stricmpSwedish(benchmark::State& state)
{
    Locale* loc = g_lib.locale;
    lookupAll(state, [loc](const char* a, const char* b) { return LOC_stricmp(loc, a, b); });
}

void BM_stricmp850(benchmark::State& state)
{
    // A null locale selects the built-in tables instead of the loaded maps.
    lookupAll(state, [](const char* a, const char* b) { return LOC_stricmp(nullptr, a, b); });
}

void BM_strcasecmp(benchmark::State& state)
{
    lookupAll(state, [](const char* a, const char* b) { return strcasecmp(a, b); });
}

void BM_uppercpySwedish(benchmark::State& state)
{
    const Names& n = names();
    Locale* loc = g_lib.locale;
    // Ample for the list, whose longest name, blockquote, has 10 letters; the size is still passed
    // as the limit.
    char out[64];
    for (auto _ : state)
        for (const std::string& s : n.lower) {
            LOC_uppercpy(loc, out, s.c_str(), (int32_t)sizeof out);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_toupperCopy(benchmark::State& state)
{
    const Names& n = names();
    char out[64];
    for (auto _ : state)
        for (const std::string& s : n.lower) {
            size_t i = 0;
            // Checks the room left as well as the end of the text and keeps one byte for the
            // terminator, so the peer also pays for a bounded copy.
            for (const char* p = s.c_str(); *p != 0 && i < sizeof out - 1; p++)
                out[i++] = (char)std::toupper((unsigned char)*p);
            out[i] = '\0';
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_upperDupSwedish(benchmark::State& state)
{
    const Names& n = names();
    GSV* gsv = g_lib.gsv;
    for (auto _ : state)
        for (const std::string& s : n.lower) {
            char* copy = STR_upperDup(gsv, s.c_str());
            benchmark::DoNotOptimize(copy);
            // The copy was allocated by STR_upperDup and goes back to heap0. Allocation,
            // conversion and free count as one operation, as in the malloc version.
            HEAP_free_huge(gsv, gsv->heap0, copy);
        }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_mallocToupper(benchmark::State& state)
{
    const Names& n = names();
    for (auto _ : state)
        for (const std::string& s : n.lower) {
            char* copy = static_cast<char*>(std::malloc(s.size() + 4));
            size_t i = 0;
            for (const char* p = s.c_str(); *p != 0; p++)
                copy[i++] = (char)std::toupper((unsigned char)*p);
            copy[i] = '\0';
            benchmark::DoNotOptimize(copy);
            std::free(copy);
        }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// The names must match the registered ones exactly, since they are the keys into the reporter's
// figures.
struct Pair {
    const char* what;
    const char* ours;
    const char* peer;
    double      perRun;    // operations in one iteration of either
};

}  // namespace


int main(int argc, char** argv)
{
    // Must succeed before the runs, as the swedish benchmarks use the locale and the GSV it sets
    // up.
    if (HOST_libraryStart(&g_lib, TS_STAGE_DIR, "8859") != TS_OK) {
        std::fprintf(stderr, "bench_locale: the library did not start against %s\n", TS_STAGE_DIR);
        return 1;
    }
    benchmark::RegisterBenchmark("stricmp/swedish", BM_stricmpSwedish);
    benchmark::RegisterBenchmark("stricmp/850", BM_stricmp850);
    benchmark::RegisterBenchmark("strcasecmp", BM_strcasecmp);
    benchmark::RegisterBenchmark("uppercpy/swedish", BM_uppercpySwedish);
    benchmark::RegisterBenchmark("toupper", BM_toupperCopy);
    benchmark::RegisterBenchmark("upperDup/swedish", BM_upperDupSwedish);
    benchmark::RegisterBenchmark("malloc+toupper", BM_mallocToupper);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const Pair pairs[] = {
        {"stricmp, swedish maps", "stricmp/swedish", "strcasecmp", (double)comparesPerRun()},
        {"stricmp, 850 tables", "stricmp/850", "strcasecmp", (double)comparesPerRun()},
        {"uppercpy, swedish maps", "uppercpy/swedish", "toupper", (double)kCount},
        {"upperDup, swedish maps", "upperDup/swedish", "malloc+toupper", (double)kCount},
    };
    std::printf("\n%-24s %12s %12s %8s\n", "operation", "ours ns/op", "glibc ns/op", "ratio");
    for (const Pair& p : pairs) {
        double ours = reporter.ns[p.ours], peer = reporter.ns[p.peer];
        // A pair prints only when both figures are positive, which also protects the ratio. The
        // ratio needs no perRun because both sides do the same number of operations: 10350 ns for
        // a lookup run of 1035 compares prints as 10.00 ns/op.
        if (ours > 0 && peer > 0)
            std::printf("%-24s %12.2f %12.2f %8.2f\n", p.what, ours / p.perRun, peer / p.perRun,
                        ours / peer);
    }
    benchmark::Shutdown();
    HOST_libraryEnd(&g_lib);
    return 0;
}
