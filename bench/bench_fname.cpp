// FNAME_new with its normalisation against std::filesystem's
// lexically_normal, on the file names of the installed Debian packages
// (/var/lib/dpkg/info/*.list, read at run time). Each name is parsed,
// normalised, given its text form and freed; the peer builds a path,
// normalises it and takes its text. Prints ns per name and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "files/fname.h"
#include "support/test_context.h"
#include "collect.h"

namespace {

const size_t kMaxNames = 200000;

std::vector<std::string> names;


void loadNames()
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/var/lib/dpkg/info", ec)) {
        if (entry.path().extension() != ".list")
            continue;
        std::ifstream in(entry.path());
        std::string line;
        while (names.size() < kMaxNames && std::getline(in, line))
            if (!line.empty() && line.size() < 255)
                names.push_back(line);
    }
}


void BM_fname(benchmark::State& state)
{
    GSV* gsv = TEST_sharedContext();
    size_t i = 0;
    for (auto _ : state) {
        FileName* fn = FNAME_new(gsv, names[i].c_str());
        benchmark::DoNotOptimize(FNAME_string(fn));
        FNAME_free(fn);
        if (++i == names.size())
            i = 0;
    }
}


void BM_lexicallyNormal(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state) {
        std::string s = std::filesystem::path(names[i]).lexically_normal().native();
        benchmark::DoNotOptimize(s.data());
        if (++i == names.size())
            i = 0;
    }
}


// Names on which the two disagree (lexically_normal keeps a trailing
// '/' that FNAME_new drops, for one).
size_t disagreements()
{
    GSV* gsv = TEST_sharedContext();
    size_t n = 0;
    for (const std::string& name : names) {
        FileName* fn = FNAME_new(gsv, name.c_str());
        std::string ours = fn ? FNAME_string(fn) : "";
        FNAME_free(fn);
        if (ours != std::filesystem::path(name).lexically_normal().native())
            n++;
    }
    return n;
}


}  // namespace


int main(int argc, char** argv)
{
    loadNames();
    if (names.empty()) {
        std::fprintf(stderr, "bench_fname: no names in /var/lib/dpkg/info/*.list\n");
        return 1;
    }
    benchmark::RegisterBenchmark("normalise/FNAME_new", BM_fname);
    benchmark::RegisterBenchmark("normalise/lexically_normal", BM_lexicallyNormal);
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.ns["normalise/FNAME_new"];
    double peer = reporter.ns["normalise/lexically_normal"];
    std::printf("\n%zu names (%zu normalised differently)\n", names.size(), disagreements());
    std::printf("%-20s %10s\n", "", "ns/name");
    std::printf("%-20s %10.1f\n", "FNAME_new", ours);
    std::printf("%-20s %10.1f\n", "lexically_normal", peer);
    std::printf("FNAME_new/lexically_normal %.2f\n", ours / peer);
    benchmark::Shutdown();
    return 0;
}
