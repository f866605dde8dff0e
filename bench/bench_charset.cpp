// Character walks over ISO 8859-1 text against the run-time library's
// strlen and memchr over the same bytes (CS_nextchar on a single-byte set
// reads inline; an unshifted multibyte set takes the out-of-line reader),
// and the cost of one access call with an empty slot and with a filled
// one (through the call gate).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/drvgate.h"
#include "kernel/gsv.h"
#include "language/charset_def.h"

namespace {

const size_t kTextBytes = 1 << 16;

const std::string& text8859()
{
    static std::string text;
    if (text.empty()) {
        const char* line = "Le caf\xE9 \xE0 c\xF4t\xE9 de l'\xE9glise ferme t\xF4t; "
                           "Gr\xFC\xDF" "e aus M\xFCnchen, sch\xF6ne Gr\xFC\xDF" "e. ";
        while (text.size() < kTextBytes)
            text += line;
        text.resize(kTextBytes);
    }
    return text;
}

// A single-byte set as "8859" is: no driver, so the built-in behaviour.
CharSet* set8859()
{
    static CharSet cs;
    static char name[] = "8859";
    cs.name = name;
    cs.type = CS_TYPE_SINGLE;
    cs.maxBytes = 1;
    return &cs;
}

// Unshifted multibyte: the same bytes, read by the out-of-line reader.
CharSet* setMultibyte()
{
    static CharSet cs;
    static char name[] = "multi";
    cs.name = name;
    cs.type = CS_TYPE_MULTI;
    cs.maxBytes = 2;
    return &cs;
}

int32_t entryStrlen(uintptr_t, uintptr_t text, uintptr_t out)
{
    *reinterpret_cast<int32_t*>(out) = (int32_t)std::strlen(reinterpret_cast<const char*>(text));
    return 0;
}

// A context with a current TaskData, and a set whose "strlen" slot is
// filled, so every call passes the gate's whole unthreaded form.
struct GateSetup {
    GSV      gsv{};
    TaskData data{};
    CharSet  cs{};
    GateSetup()
    {
        gsv.taskData = &data;
        cs.type = CS_TYPE_SINGLE;
        cs.gsv = &gsv;
        cs.slot[CS_SLOT_STRLEN].mode = ENTRY_KEEP_GATE;
        cs.slot[CS_SLOT_STRLEN].entry =
            reinterpret_cast<DriverEntryFn>(reinterpret_cast<void (*)(void)>(entryStrlen));
    }
};

}  // namespace


static void BM_runtimeStrlen(benchmark::State& state)
{
    const std::string& t = text8859();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::strlen(t.c_str()));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_runtimeStrlen);


static void BM_runtimeMemchr(benchmark::State& state)
{
    const std::string& t = text8859();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(t.c_str(), 0, t.size() + 1));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_runtimeMemchr);


static void BM_csStrlen(benchmark::State& state)
{
    const std::string& t = text8859();
    CharSet* cs = set8859();
    for (auto _ : state)
        benchmark::DoNotOptimize(CS_strlen(cs, t.c_str()));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_csStrlen);


// A walk of the whole text with CS_nextchar under the set.
static void walkNextchar(benchmark::State& state, CharSet* cs)
{
    const std::string& t = text8859();
    for (auto _ : state) {
        CharCursor c;
        CS_cursorOpen(nullptr, cs, &c, t.c_str(), 0);
        uint32_t code, sum = 0;
        while (CS_nextchar(cs, &c, &code) > 0)
            sum += code;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}


static void BM_csNextchar(benchmark::State& state)
{
    walkNextchar(state, set8859());
}
BENCHMARK(BM_csNextchar);


static void BM_csNextcharOutOfLine(benchmark::State& state)
{
    walkNextchar(state, setMultibyte());
}
BENCHMARK(BM_csNextcharOutOfLine);


static void BM_csReadStep(benchmark::State& state)
{
    const std::string& t = text8859();
    GSV gsv{};
    for (auto _ : state) {
        CharCursor c;
        CS_cursorOpen(&gsv, set8859(), &c, t.c_str(), 0);
        uint32_t code, sum = 0;
        while (CS_readStep(&gsv, &c, &code) > 0)
            sum += code;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_csReadStep);


static void BM_callEmptySlot(benchmark::State& state)
{
    CharSet* cs = set8859();
    const char* word = "x";
    for (auto _ : state) {
        benchmark::DoNotOptimize(word);
        benchmark::DoNotOptimize(CS_strlen(cs, word));
    }
}
BENCHMARK(BM_callEmptySlot);


static void BM_callFilledSlot(benchmark::State& state)
{
    GateSetup s;
    const char* word = "x";
    for (auto _ : state) {
        benchmark::DoNotOptimize(word);
        benchmark::DoNotOptimize(CS_strlen(&s.cs, word));
    }
}
BENCHMARK(BM_callFilledSlot);


static void BM_gateDirect(benchmark::State& state)
{
    GateSetup s;
    int32_t length = 0;
    const char* word = "x";
    for (auto _ : state)
        benchmark::DoNotOptimize(DRVR_callGate(&s.gsv, DRVR_ARGS_3, s.cs.slot[CS_SLOT_STRLEN].entry,
                                               (uintptr_t)&s.cs, (uintptr_t)word, (uintptr_t)&length,
                                               0, 0, ENTRY_KEEP_GATE, nullptr));
}
BENCHMARK(BM_gateDirect);


BENCHMARK_MAIN();
