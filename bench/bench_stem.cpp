// Words per second of each suffix-rule stemmer against Snowball's stemmer
// for the same language, over the same Debian word list. Our stemmers get
// the words in code page 850, upper-cased beforehand; Snowball gets them
// in UTF-8 as the list has them. The rules differ, so only throughput is
// compared, never output.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <libstemmer.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/loc.h"
#include "kernel/stem.h"

namespace {

// name serves as the key of the word list cache and as part of the benchmark names, besides
// selecting Snowball's algorithm.
struct Language {
    const char* name;       // Snowball's algorithm name
    const char* list;       // under /usr/share/dict
    StemFunc    stem;
};

const Language kLanguages[] = {
    {"english", "american-english", STEM_english},
    {"german", "ngerman", STEM_german},
    {"swedish", "swedish", STEM_swedish},
    {"spanish", "spanish", STEM_spanish},
};

// The two vectors run in parallel, the same index being the same word. A non-empty error means
// that the list could not be opened and both are empty.
struct WordList {
    std::vector<std::string> cp850;     // upper-cased
    std::vector<std::string> utf8;
    std::string              error;
};

// Converts one text; false when a character has no form in the target.
bool convert(const char* to, const char* from, const std::string& in, std::string* out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return false;
    // Four bytes for each input byte covers the widest case used, ASCII to UTF-32LE: "abc" needs
    // 12 of the 16 bytes here, and the resize below cuts the rest.
    out->assign(in.size() * 4 + 4, '\0');
    // iconv's interface wants a non-const pointer, though it does not write to the input.
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out->data();
    size_t dstLeft = out->size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // Input left over also counts as failure, so a partial result is never reported as success.
    if (r == size_t(-1) || srcLeft != 0)
        return false;
    out->resize(out->size() - dstLeft);
    return true;
}


WordList load(const Language& lang)
{
    WordList words;
    std::string path = std::string("/usr/share/dict/") + lang.list;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        words.error = path + " is missing (Debian's word list packages)";
        return words;
    }
    std::stringstream all;
    all << file.rdbuf();
    // The whole file is tried at once, since a single word of plain ASCII would be valid in either
    // encoding and decide nothing.
    std::string probe;
    // Debian's Swedish list is ISO 8859-1; the others are UTF-8.
    const char* encoding = convert("UTF-32LE", "UTF-8", all.str(), &probe) ? "UTF-8" : "ISO-8859-1";

    std::string line, cp850, utf8;
    // The stream is rewound for reading line by line; clear comes first because inserting an empty
    // file sets the fail bit.
    all.clear();
    all.seekg(0);
    while (std::getline(all, line)) {
        // A word that fails either conversion is left out of both vectors, so both stemmers get
        // the same words.
        if (line.empty() || !convert("CP850", encoding, line, &cp850)
            || !convert("UTF-8", encoding, line, &utf8))
            continue;
        // The extra byte leaves room for the terminator, and the value LOC_uppercpy returns then
        // becomes the string's length.
        std::string upper(cp850.size() + 1, '\0');
        upper.resize(size_t(LOC_uppercpy(nullptr, upper.data(), cp850.c_str(),
                                         int32_t(upper.size()))));
        words.cp850.push_back(upper);
        words.utf8.push_back(utf8);
    }
    return words;
}


const WordList& wordsOf(const Language& lang)
{
    // Each list is loaded once and shared by both benchmarks and the final table. Map entries
    // don't move on insertion, so references returned earlier stay valid.
    static std::map<std::string, WordList> lists;
    auto it = lists.find(lang.name);
    if (it == lists.end())
        it = lists.emplace(lang.name, load(lang)).first;
    return it->second;
}


void BM_tagsieve(benchmark::State& state, const Language* lang)
{
    // Fetched before the timing loop, so loading and converting the list is not measured.
    const WordList& words = wordsOf(*lang);
    if (!words.error.empty()) {
        state.SkipWithError(words.error.c_str());
        return;
    }
    char out[257];
    for (auto _ : state)
        for (const std::string& w : words.cp850)
            benchmark::DoNotOptimize(lang->stem(nullptr, out, w.c_str(), sizeof out));
    // One iteration goes through the whole list, so 10 iterations over 100000 words count as
    // 1000000 items. The library turns this into items_per_second, which RatioReporter reads.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.cp850.size()));
}


void BM_snowball(benchmark::State& state, const Language* lang)
{
    const WordList& words = wordsOf(*lang);
    // Created once outside the loop and reused for each word; both ways out of the function must
    // delete it.
    sb_stemmer* stemmer = sb_stemmer_new(lang->name, "UTF_8");
    if (!words.error.empty() || !stemmer) {
        // A null stemmer takes precedence in the message, even when the word list is missing too.
        state.SkipWithError(stemmer ? words.error.c_str() : "libstemmer lacks the language");
        if (stemmer)
            sb_stemmer_delete(stemmer);
        return;
    }
    for (auto _ : state)
        for (const std::string& w : words.utf8) {
            // The result lies in a buffer the stemmer owns and reuses on its next call; its length
            // comes from a separate call, which is timed as part of the work.
            benchmark::DoNotOptimize(sb_stemmer_stem(
                stemmer, reinterpret_cast<const sb_symbol*>(w.data()), int(w.size())));
            benchmark::DoNotOptimize(sb_stemmer_length(stemmer));
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.utf8.size()));
    sb_stemmer_delete(stemmer);
}


// The console table, then one line per language with both rates and
// their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Called as results come in, so rates are stored here and paired only in Finalize, once both
    // stemmers have run.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto rate = run.counters.find("items_per_second");
            if (!run.error_occurred && rate != run.counters.end())
                rates_[run.benchmark_name()] = rate->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-8s %8s %16s %16s %8s\n", "language", "words", "tagsieve w/s",
                    "snowball w/s", "ratio");
        for (const Language& lang : kLanguages) {
            std::string base = std::string("stem/") + lang.name;
            // A benchmark that was skipped or filtered out has no entry and reads as 0; the ratio
            // then prints as 0.00 without dividing by zero.
            double ours = rates_[base + "/tagsieve"];
            double theirs = rates_[base + "/snowball"];
            std::printf("%-8s %8zu %16.0f %16.0f %8.2f\n", lang.name,
                        wordsOf(lang).cp850.size(), ours, theirs, theirs > 0 ? ours / theirs : 0.0);
        }
    }

private:
    std::map<std::string, double> rates_;
};

}  // namespace


int main(int argc, char** argv)
{
    for (const Language& lang : kLanguages) {
        std::string base = std::string("stem/") + lang.name;
        // lang is a reference into kLanguages, so the pointer stays valid when the benchmarks run
        // after this loop.
        benchmark::RegisterBenchmark((base + "/tagsieve").c_str(), BM_tagsieve, &lang)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((base + "/snowball").c_str(), BM_snowball, &lang)
            ->Unit(benchmark::kMillisecond);
    }
    // Initialize removes the flags it knows from argv, so whatever is left for the next check is
    // an unknown argument.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
