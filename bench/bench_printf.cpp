// STR_snprintf against glibc's snprintf and fmt::format_to_n, on the same
// outputs: a lone integer, a mixed line, padded fields, a positional
// format and a 4 KB text. Prints ns per call and the ratios at the end.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "kernel/printf.h"
#include "collect.h"

namespace {

// Shared by all the runners, each overwriting the last result. It holds the longest output, 4010
// characters for the 4KB shape, without truncation.
char buf[8192];
std::string bigText(4000, 'q');

// A row's index is also the case number in the three runners, so reordering rows means reordering
// the cases.
struct Shape {
    const char* name;
    const char* c;          // glibc
    const char* lib;        // STR_snprintf
    const char* fmtlib;     // fmt
};

// STR_snprintf takes the argument number after the dollar sign, glibc before it. Both positional
// forms give "year was 1994, final", and the padded row gives "[name        ][   +77][   3f]".
const Shape shapes[] = {
    { "int",        "%d",                        "%d",                        "{}" },
    { "mixed",      "%s: %d items, 0x%08X, %u%%", "%s: %d items, 0x%08X, %u%%", "{}: {} items, 0x{:08X}, {}%" },
    { "padded",     "[%-12s][%+6d][%5x]",        "[%-12s][%+6d][%5x]",        "[{:<12}][{:+6}][{:5x}]" },
    { "positional", "%2$s was %1$d, %3$s",       "%$2s was %$1d, %$3s",       "{1} was {0}, {2}" },
    { "4KB",        "%s|%d|%x|%s",               "%s|%d|%x|%s",               "{}|{}|{:x}|{}" },
};

// The formats come from the table, so the types and order of the arguments must be matched to them
// by hand, and kept equal in the three runners.
void useGlibc(int shape)
{
    switch (shape) {
    case 0: std::snprintf(buf, sizeof buf, shapes[0].c, 123456789); break;
    case 1: std::snprintf(buf, sizeof buf, shapes[1].c, "widgets", 42, 0xBEEFu, 97u); break;
    case 2: std::snprintf(buf, sizeof buf, shapes[2].c, "name", 77, 0x3Fu); break;
    case 3: std::snprintf(buf, sizeof buf, shapes[3].c, 1994, "year", "final"); break;
    case 4: std::snprintf(buf, sizeof buf, shapes[4].c, bigText.c_str(), -5, 255u, "end"); break;
    }
}

void useLibrary(int shape)
{
    const int32_t size = (int32_t)sizeof buf;
    switch (shape) {
    case 0: STR_snprintf(nullptr, buf, size, shapes[0].lib, 123456789); break;
    case 1: STR_snprintf(nullptr, buf, size, shapes[1].lib, "widgets", 42, 0xBEEFu, 97u); break;
    case 2: STR_snprintf(nullptr, buf, size, shapes[2].lib, "name", 77, 0x3Fu); break;
    case 3: STR_snprintf(nullptr, buf, size, shapes[3].lib, 1994, "year", "final"); break;
    case 4: STR_snprintf(nullptr, buf, size, shapes[4].lib, bigText.c_str(), -5, 255u, "end"); break;
    }
}

// fmt::format_string is checked at compile time, which is why useFmt passes literals.
template <typename... T>
void toN(fmt::format_string<T...> f, T&&... v)
{
    // format_to_n writes no terminator, so one byte is held back for it, and r.out points just
    // past the last character written.
    auto r = fmt::format_to_n(buf, sizeof buf - 1, f, std::forward<T>(v)...);
    *r.out = 0;
}

void useFmt(int shape)
{
    switch (shape) {
    case 0: toN("{}", 123456789); break;
    case 1: toN("{}: {} items, 0x{:08X}, {}%", "widgets", 42, 0xBEEFu, 97u); break;
    case 2: toN("[{:<12}][{:+6}][{:5x}]", "name", 77, 0x3Fu); break;
    case 3: toN("{1} was {0}, {2}", 1994, "year", "final"); break;
    case 4: toN("{}|{}|{:x}|{}", bigText.c_str(), -5, 255u, "end"); break;
    }
}

// engines and runners share one index, which is also the column order of t in main: 0 glibc, 1
// STR, 2 fmt.
const char* engines[] = { "glibc", "STR", "fmt" };
void (*const runners[])(int) = { useGlibc, useLibrary, useFmt };

void BM_format(benchmark::State& state, int engine, int shape)
{
    for (auto _ : state) {
        runners[engine](shape);
        // These two calls make the compiler treat buf as read and memory as changed, so the
        // formatting can't be dropped as dead work.
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
    }
}

// Every engine must write the same text for each shape.
bool sameOutputs()
{
    // The loop goes on after a mismatch, so one run reports each shape that differs.
    bool ok = true;
    for (int s = 0; s < 5; s++) {
        std::string out[3];
        for (int e = 0; e < 3; e++) {
            runners[e](s);
            // Copied at once, because the next engine writes over buf.
            out[e] = buf;
        }
        if (out[0] != out[1] || out[0] != out[2]) {
            std::fprintf(stderr, "outputs differ for %s:\n  %.60s\n  %.60s\n  %.60s\n",
                         shapes[s].name, out[0].c_str(), out[1].c_str(), out[2].c_str());
            ok = false;
        }
    }
    return ok;
}

}  // namespace


int main(int argc, char** argv)
{
    // Timings of unlike outputs would not be comparable, so a mismatch ends the program before
    // anything is measured.
    if (!sameOutputs())
        return 1;
    // Names such as "format/int/glibc" are the keys used below to find the times in reporter.ns,
    // so both places must build them alike.
    for (int s = 0; s < 5; s++)
        for (int e = 0; e < 3; e++)
            benchmark::RegisterBenchmark(
                (std::string("format/") + shapes[s].name + "/" + engines[e]).c_str(), BM_format,
                e, s);
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-12s %10s %10s %10s %12s %12s\n", "shape", "glibc ns", "STR ns", "fmt ns",
                "STR/glibc", "STR/fmt");
    for (int s = 0; s < 5; s++) {
        double t[3];
        for (int e = 0; e < 3; e++)
            t[e] = reporter.ns[std::string("format/") + shapes[s].name + "/" + engines[e]];
        // A ratio below 1 means STR is faster: 80 ns against 100 ns prints 0.80.
        std::printf("%-12s %10.1f %10.1f %10.1f %12.2f %12.2f\n", shapes[s].name, t[0], t[1],
                    t[2], t[1] / t[0], t[1] / t[2]);
    }
    benchmark::Shutdown();
    return 0;
}
