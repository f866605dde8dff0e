// META fields from real HTML: the host's file-to-fields path through the
// loaded tagsieve.so (splitter, module, FIELD tokens) against libxml2's
// HTML parser in SAX mode collecting the same name/content pairs, over
// the HTML of Debian's python3.11-doc and postgresql-doc-15. Both read
// the documents from memory; each runs the whole corpus until at least a
// second has passed. Prints MB/s of each, their ratio and the fields found.
#include <libxml/HTMLparser.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/host/host.h"

namespace fs = std::filesystem;

// loadCorpus skips a directory that is absent, so one of the two packages is enough to get a
// corpus.
static const char* const CORPUS_DIRS[] = {
    "/usr/share/doc/python3.11/html",
    "/usr/share/doc/postgresql-doc-15/html",
};

// Checked between passes, so no pass is cut short: if a pass takes 0.4 s, three run, in 1.2 s.
static const double MIN_SECONDS = 1.0;

// bytes must stay the sum of the sizes in docs, since main derives both rates from it.
struct Corpus {
    std::vector<std::string> docs;
    size_t                   bytes = 0;
};


static Corpus loadCorpus()
{
    Corpus c;
    for (const char* dir : CORPUS_DIRS) {
        // With an error code argument a missing path gives false here instead of an exception.
        std::error_code ec;
        if (!fs::is_directory(dir, ec))
            continue;
        for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
            if (!e.is_regular_file() || e.path().extension() != ".html")
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            c.docs.push_back(ss.str());
            c.bytes += c.docs.back().size();
        }
    }
    return c;
}


struct Timing {
    double seconds = 0;
    int    passes = 0;
    long   fields = 0;  // in one pass
};


// The do loop runs pass at least once, so seconds and fields are set even when one pass outlasts
// MIN_SECONDS.
template <typename PassFn>
static Timing timePasses(PassFn pass)
{
    Timing t;
    auto start = std::chrono::steady_clock::now();
    do {
        long fields = pass();
        // Later passes read the same documents, so adding their counts would make the figure grow
        // with speed.
        if (t.passes++ == 0)
            t.fields = fields;
        t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (t.seconds < MIN_SECONDS);
    return t;
}


// arg is the counter that main hands to HOST_runDocument, a long that goes on growing from one
// document to the next.
static int countField(void* arg, const TstrToken* tok)
{
    if (tok->type == TSTR_TOK_FIELD)
        ++*static_cast<long*>(arg);
    return 0;
}


// libxml2: a meta element's first name attribute and first content (or
// value) attribute, both present, make one field.
static void saxStart(void* arg, const xmlChar* name, const xmlChar** attrs)
{
    if (attrs == nullptr || xmlStrcasecmp(name, BAD_CAST "meta") != 0)
        return;
    const xmlChar* key = nullptr;
    const xmlChar* value = nullptr;
    // libxml2 gives attributes as a flat list of name and value pointers ended by a null name,
    // hence the step of two. With name=a content=b value=c, key is a and value stays b, because a
    // value already found blocks the later one.
    for (const xmlChar** a = attrs; a[0] != nullptr; a += 2) {
        if (key == nullptr && xmlStrcasecmp(a[0], BAD_CAST "name") == 0)
            key = a[1];
        else if (value == nullptr && (xmlStrcasecmp(a[0], BAD_CAST "content") == 0
                                      || xmlStrcasecmp(a[0], BAD_CAST "value") == 0))
            value = a[1];
    }
    // Only the pointers are tested, so an empty string still counts as present, while an attribute
    // without a value leaves its pointer null.
    if (key != nullptr && value != nullptr)
        ++*static_cast<long*>(arg);
}


static void saxQuiet(void*, const char*, ...) {}


// Callbacks left null by the memset are skipped by libxml2, so no document tree is built. Each
// document gets its own parser context, and all of them add to one counter.
static long libxml2Pass(const Corpus& c)
{
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = saxStart;
    sax.warning = saxQuiet;
    sax.error = saxQuiet;
    long fields = 0;
    for (const std::string& d : c.docs) {
        // &fields is the user data that libxml2 passes to saxStart as arg.
        htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(&sax, &fields, nullptr, 0, nullptr, XML_CHAR_ENCODING_NONE);
        htmlCtxtUseOptions(ctxt, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        // The last argument ends the document, so the whole text is parsed in this one call.
        htmlParseChunk(ctxt, d.data(), (int)d.size(), 1);
        htmlFreeParserCtxt(ctxt);
    }
    return fields;
}


int main()
{
    Corpus corpus = loadCorpus();
    if (corpus.docs.empty()) {
        fprintf(stderr, "bench_meta: no HTML found under /usr/share/doc; install python3.11-doc and postgresql-doc-15\n");
        return 1;
    }
    HostModule module;
    if (HOST_moduleOpen(&module, TS_MODULE_PATH, "tagsieve") != HOST_OK) {
        fprintf(stderr, "bench_meta: %s\n", module.error);
        return 1;
    }
    HostContext ctx;
    HOST_contextInit(&ctx, "8859");
    HostStream stream;
    if (HOST_streamOpen(&stream, &ctx, &module, "tagsieve") != TS_OK) {
        fprintf(stderr, "bench_meta: \"TstrNew\" failed\n");
        return 1;
    }
    // Global parser setup is done here, so that it does not fall into libxml2's first timed pass.
    xmlInitParser();

    // A failed document does not stop the timing; the figures are still printed, and the exit
    // status becomes 1.
    bool failed = false;
    Timing sieve = timePasses([&] {
        long fields = 0;
        for (const std::string& d : corpus.docs)
            if (HOST_runDocument(&stream, d.data(), d.size(), countField, &fields) != TS_OK)
                failed = true;
        return fields;
    });
    Timing xml = timePasses([&] { return libxml2Pass(corpus); });

    double mb = (double)corpus.bytes / 1e6;
    // With 50 MB, 3 passes and 1.2 s this gives 125 MB/s.
    double sieveRate = mb * sieve.passes / sieve.seconds;
    double xmlRate = mb * xml.passes / xml.seconds;
    printf("corpus: %zu HTML files, %.1f MB\n", corpus.docs.size(), mb);
    printf("tagsieve (host + module): %8.1f MB/s  %ld fields  (%d passes)\n", sieveRate, sieve.fields, sieve.passes);
    printf("libxml2 HTML SAX:         %8.1f MB/s  %ld fields  (%d passes)\n", xmlRate, xml.fields, xml.passes);
    printf("ratio tagsieve/libxml2:   %8.2f\n", sieveRate / xmlRate);

    HOST_streamClose(&stream);
    HOST_moduleClose(&module);
    xmlCleanupParser();
    return failed ? 1 : 0;
}
