// The first real road, on real HTML: each document's bytes in memory go
// through a "Buf" source, the zone filter in html mode and the tagsieve
// module bound by name from the staged installation, as sievehost runs
// them; beside it the zone filter alone, and libxml2's HTML parser in SAX
// mode collecting the same META name/content pairs. The corpus is the
// HTML of Debian's python3.11-doc and postgresql-doc-15. The three take
// turns over the whole corpus, a pass each, for at least three rounds and
// a second each. Prints MB/s of each one's fastest pass, the
// fields each found, allocations per MB of input, the
// ratio of the road to libxml2 (also file by file, and the zone filter
// alone's the same way), and how many files agree on their field
// counts. Allocations are the process's malloc family (the module's and
// libxml2's included) and the library's heap calls.
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/host/host.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------
// Allocation counting: the process's malloc family passes through here.

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

static unsigned long g_allocs = 0;

extern "C" void* malloc(size_t n)
{
    g_allocs++;
    return __libc_malloc(n);
}

extern "C" void* calloc(size_t n, size_t size)
{
    g_allocs++;
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, size_t n)
{
    g_allocs++;
    return __libc_realloc(p, n);
}

// The library's heap calls from outside the heap itself (the linker
// wraps them), each an allocation like a malloc.
struct HEAP;
extern "C" {
void* __real_HEAP_alloc(GSV*, HEAP*, uint32_t, int32_t);
void* __real_HEAP_alloc_huge(GSV*, HEAP*, uint32_t, int32_t);
void* __real_HEAP_realloc(GSV*, HEAP*, void*, uint32_t, int32_t);
void* __real_HEAP_realloc_huge(GSV*, HEAP*, void*, uint32_t, int32_t);
char* __real_HEAP_strdup(GSV*, HEAP*, const char*, int32_t);
char* __real_HEAP_strdup_huge(GSV*, HEAP*, const char*, int32_t);

void* __wrap_HEAP_alloc(GSV* g, HEAP* h, uint32_t n, int32_t c)
{
    g_allocs++;
    return __real_HEAP_alloc(g, h, n, c);
}

void* __wrap_HEAP_alloc_huge(GSV* g, HEAP* h, uint32_t n, int32_t c)
{
    g_allocs++;
    return __real_HEAP_alloc_huge(g, h, n, c);
}

void* __wrap_HEAP_realloc(GSV* g, HEAP* h, void* p, uint32_t n, int32_t c)
{
    g_allocs++;
    return __real_HEAP_realloc(g, h, p, n, c);
}

void* __wrap_HEAP_realloc_huge(GSV* g, HEAP* h, void* p, uint32_t n, int32_t c)
{
    g_allocs++;
    return __real_HEAP_realloc_huge(g, h, p, n, c);
}

char* __wrap_HEAP_strdup(GSV* g, HEAP* h, const char* t, int32_t c)
{
    g_allocs++;
    return __real_HEAP_strdup(g, h, t, c);
}

char* __wrap_HEAP_strdup_huge(GSV* g, HEAP* h, const char* t, int32_t c)
{
    g_allocs++;
    return __real_HEAP_strdup_huge(g, h, t, c);
}
}  // extern "C"

// ---------------------------------------------------------------------

static const char* const CORPUS_DIRS[] = {
    "/usr/share/doc/python3.11/html",
    "/usr/share/doc/postgresql-doc-15/html",
};

// BENCH_ROAD_FILES=N keeps the first N files (in a sorted order) and
// BENCH_ROAD_SECONDS the least time a measure runs, so that a profiler
// or callgrind can run a small slice of the corpus; BENCH_ROAD_ONLY runs
// one of the three alone (byfile: the file-by-file ratio alone).
static double minSeconds()
{
    const char* s = getenv("BENCH_ROAD_SECONDS");
    return s != nullptr ? atof(s) : 1.0;
}

struct Doc {
    std::string path;
    std::string bytes;
};

struct Corpus {
    std::vector<Doc> docs;
    size_t           bytes = 0;
};


static Corpus loadCorpus()
{
    Corpus c;
    for (const char* dir : CORPUS_DIRS) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec))
            continue;
        for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
            if (!e.is_regular_file() || e.path().extension() != ".html")
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            c.docs.push_back({e.path().string(), ss.str()});
        }
    }
    std::sort(c.docs.begin(), c.docs.end(), [](const Doc& a, const Doc& b) { return a.path < b.path; });
    if (const char* n = getenv("BENCH_ROAD_FILES"); n != nullptr && (size_t)atol(n) < c.docs.size())
        c.docs.resize((size_t)atol(n));
    for (const Doc& d : c.docs)
        c.bytes += d.bytes.size();
    return c;
}


struct Timing {
    double            seconds = 0;  // all passes
    double            best = 0;     // the fastest pass
    int               passes = 0;
    long              fields = 0;   // in one pass
    unsigned long     allocs = 0;   // in one pass
    std::vector<long> perFile;      // fields of each file, first pass
};


// One timed pass of pass(perFile), which fills perFile when it is given.
template <typename PassFn>
static double timeOnePass(Timing* t, PassFn pass)
{
    unsigned long before = g_allocs;
    std::vector<long>* perFile = t->passes == 0 ? &t->perFile : nullptr;
    auto start = std::chrono::steady_clock::now();
    long fields = pass(perFile);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (t->passes++ == 0) {
        t->fields = fields;
        t->allocs = g_allocs - before;
    }
    t->seconds += s;
    if (t->best == 0 || s < t->best)
        t->best = s;
    return s;
}


// The machine is shared and its speed drifts by 2x within seconds, so the
// measures take turns, a pass each, round after round: each round's ratio
// compares passes run moments apart. BENCH_ROAD_ROUNDS sets the least
// number of rounds (3; 1 when BENCH_ROAD_SECONDS is 0, for a profiler).
static int minRounds()
{
    if (const char* r = getenv("BENCH_ROAD_ROUNDS"))
        return std::max(1, atoi(r));
    return minSeconds() > 0 ? 3 : 1;
}


static int countField(void* arg, const TstrToken* tok, bool lastStage)
{
    if (lastStage && tok->type == TSTR_TOK_FIELD)
        ++*static_cast<long*>(arg);
    return 0;
}


static long roadPass(const Corpus& c, GSV* gsv, const HostChain* chain, bool* failed,
                     std::vector<long>* perFile)
{
    long fields = 0;
    for (const Doc& d : c.docs) {
        long here = 0;
        if (HOST_runBuffer(gsv, chain, d.bytes.data(), d.bytes.size(), countField, &here) != TS_OK)
            *failed = true;
        fields += here;
        if (perFile != nullptr)
            perFile->push_back(here);
    }
    return fields;
}


// libxml2: a meta element's first name attribute and first content (or
// value) attribute, both present, make one field.
static void saxStart(void* arg, const xmlChar* name, const xmlChar** attrs)
{
    if (attrs == nullptr || xmlStrcasecmp(name, BAD_CAST "meta") != 0)
        return;
    const xmlChar* key = nullptr;
    const xmlChar* value = nullptr;
    for (const xmlChar** a = attrs; a[0] != nullptr; a += 2) {
        if (key == nullptr && xmlStrcasecmp(a[0], BAD_CAST "name") == 0)
            key = a[1];
        else if (value == nullptr && (xmlStrcasecmp(a[0], BAD_CAST "content") == 0
                                      || xmlStrcasecmp(a[0], BAD_CAST "value") == 0))
            value = a[1];
    }
    if (key != nullptr && value != nullptr)
        ++*static_cast<long*>(arg);
}


static void saxQuiet(void*, const char*, ...) {}


static void saxHandler(htmlSAXHandler* sax)
{
    std::memset(sax, 0, sizeof *sax);
    sax->startElement = saxStart;
    sax->warning = saxQuiet;
    sax->error = saxQuiet;
}


static long libxml2Doc(htmlSAXHandler* sax, const Doc& d)
{
    long here = 0;
    htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(sax, &here, nullptr, 0, nullptr, XML_CHAR_ENCODING_NONE);
    htmlCtxtUseOptions(ctxt, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    htmlParseChunk(ctxt, d.bytes.data(), (int)d.bytes.size(), 1);
    htmlFreeParserCtxt(ctxt);
    return here;
}


static long libxml2Pass(const Corpus& c, std::vector<long>* perFile)
{
    htmlSAXHandler sax;
    saxHandler(&sax);
    long fields = 0;
    for (const Doc& d : c.docs) {
        long here = libxml2Doc(&sax, d);
        fields += here;
        if (perFile != nullptr)
            perFile->push_back(here);
    }
    return fields;
}


// One round that takes a chain (the road, or the zone filter alone) and
// libxml2 file by file, the two in turn
// (each first on every other file), so that a drift in the machine's speed
// falls on both alike: libxml2's time over the chain's.
static double interleavedRound(const Corpus& c, GSV* gsv, const HostChain* chain, bool* failed)
{
    htmlSAXHandler sax;
    saxHandler(&sax);
    double road = 0, xml = 0;
    for (size_t i = 0; i < c.docs.size(); i++) {
        const Doc& d = c.docs[i];
        for (int k = 0; k < 2; k++) {
            bool roadNow = (k == 0) == (i % 2 == 0);
            auto start = std::chrono::steady_clock::now();
            if (roadNow) {
                long here = 0;
                if (HOST_runBuffer(gsv, chain, d.bytes.data(), d.bytes.size(), countField, &here) != TS_OK)
                    *failed = true;
            } else {
                libxml2Doc(&sax, d);
            }
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (roadNow ? road : xml) += s;
        }
    }
    return xml / road;
}


static void byFileRatio(const Corpus& c, GSV* gsv, const HostChain* chain, bool* failed,
                        const char* what)
{
    std::vector<double> byFile;
    for (int i = 0; i < std::max(3, minRounds()); i++)
        byFile.push_back(interleavedRound(c, gsv, chain, failed));
    std::sort(byFile.begin(), byFile.end());
    printf("ratio %s/libxml2 file by file: %.2f (median of %zu rounds, %.2f-%.2f)\n", what,
           byFile[byFile.size() / 2], byFile.size(), byFile.front(), byFile.back());
}


static void report(const char* what, const Timing& t, double mb, bool countsFields)
{
    double rate = mb / t.best;
    if (countsFields)
        printf("%-30s %8.1f MB/s  %6ld fields  %9.0f allocations/MB  (fastest of %d)\n", what,
               rate, t.fields, (double)t.allocs / mb, t.passes);
    else
        printf("%-30s %8.1f MB/s  %6s fields  %9.0f allocations/MB  (fastest of %d)\n", what,
               rate, "-", (double)t.allocs / mb, t.passes);
}


int main()
{
    Corpus corpus = loadCorpus();
    if (corpus.docs.empty()) {
        fprintf(stderr, "bench_road: no HTML found under /usr/share/doc; install python3.11-doc and postgresql-doc-15\n");
        return 1;
    }
    HostLibrary lib;
    if (HOST_libraryStart(&lib, TS_STAGE_DIR, "8859") != TS_OK) {
        fprintf(stderr, "bench_road: the library did not start against %s\n", TS_STAGE_DIR);
        return 1;
    }
    HostChain road, zone;
    HOST_chainParse(&road, HOST_DEFAULT_CHAIN);
    HOST_chainParse(&zone, "zone -html");
    xmlInitParser();

    bool failed = false;
    Timing roadT, zoneT, xmlT;
    std::vector<double> ratios;  // libxml2's pass time over the road's, each round
    // BENCH_ROAD_ONLY=road, zone or libxml2 runs that one alone, for a profiler
    const char* only = getenv("BENCH_ROAD_ONLY");
    if (only != nullptr && strcmp(only, "byfile") == 0) {
        // the file-by-file ratio alone, to compare two builds run one after the other
        byFileRatio(corpus, lib.gsv, &road, &failed, "road");
        xmlCleanupParser();
        HOST_libraryEnd(&lib);
        return failed ? 1 : 0;
    }
    if (only != nullptr) {
        for (int i = 0; i < minRounds(); i++) {
            if (strcmp(only, "road") == 0)
                roadPass(corpus, lib.gsv, &road, &failed, nullptr);
            else if (strcmp(only, "zone") == 0)
                roadPass(corpus, lib.gsv, &zone, &failed, nullptr);
            else
                libxml2Pass(corpus, nullptr);
        }
        xmlCleanupParser();
        HOST_libraryEnd(&lib);
        return failed ? 1 : 0;
    }
    do {
        double road1 = timeOnePass(&roadT, [&](std::vector<long>* perFile) {
            return roadPass(corpus, lib.gsv, &road, &failed, perFile);
        });
        timeOnePass(&zoneT, [&](std::vector<long>* perFile) {
            return roadPass(corpus, lib.gsv, &zone, &failed, perFile);
        });
        double xml1 = timeOnePass(&xmlT, [&](std::vector<long>* perFile) { return libxml2Pass(corpus, perFile); });
        ratios.push_back(xml1 / road1);
    } while ((int)ratios.size() < minRounds() || roadT.seconds < minSeconds()
             || xmlT.seconds < minSeconds());

    double mb = (double)corpus.bytes / 1e6;
    printf("corpus: %zu HTML files, %.1f MB\n", corpus.docs.size(), mb);
    report("road (Buf, zone -html, tagsieve)", roadT, mb, true);
    report("zone -html alone", zoneT, mb, false);
    report("libxml2 HTML SAX", xmlT, mb, true);
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    printf("ratio road/libxml2: %.2f (fastest passes), %.2f (median of %zu rounds, %.2f-%.2f)\n",
           xmlT.best / roadT.best, sorted[sorted.size() / 2], sorted.size(), sorted.front(),
           sorted.back());

    byFileRatio(corpus, lib.gsv, &road, &failed, "road");
    // what the road would reach if its module stage cost nothing
    byFileRatio(corpus, lib.gsv, &zone, &failed, "zone alone");

    size_t agree = 0;
    std::vector<size_t> differ;
    for (size_t i = 0; i < corpus.docs.size(); i++) {
        if (roadT.perFile[i] == xmlT.perFile[i])
            agree++;
        else
            differ.push_back(i);
    }
    printf("field counts agree with libxml2 on %zu of %zu files\n", agree, corpus.docs.size());
    for (size_t k = 0; k < differ.size() && k < 10; k++) {
        size_t i = differ[k];
        printf("  %s: road %ld, libxml2 %ld\n", corpus.docs[i].path.c_str(), roadT.perFile[i],
               xmlT.perFile[i]);
    }

    xmlCleanupParser();
    HOST_libraryEnd(&lib);
    return failed ? 1 : 0;
}
