// The "File" source in block mode over a large file against read() in a
// loop into one 64 KB buffer, the same file for both (in the page cache
// after the first pass). Figures are MB/s and tokens (blocks) per second;
// a summary with the ratio follows the table.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "streams/tsrc.h"
#include "support/test_context.h"

namespace {

// Each pass of either benchmark opens the file, drains it to the end and closes it again, so
// opening and closing are part of the measured work. The path comes from bigFile(), which builds
// the file on its first call and returns the same path afterwards. Totals of bytes and blocks
// gathered over the passes become rates in the library, SummaryReporter picks those rates out of
// the finished runs, and main prints the summary before it removes the file.
const size_t kFileBytes = 64u << 20;
const size_t kBlock = TSU_FILE_BLOCK;


// The initializer of the static runs once. mkstemp replaces the X's inside tmpl itself, so the
// string returned at the end is the real path.
const std::string& bigFile()
{
    static std::string path = [] {
        std::string tmpl = "/tmp/bench_tstr-XXXXXX";
        int fd = mkstemp(tmpl.data());
        if (fd < 0)
            std::abort();
        std::vector<char> block(kBlock);
        // Lines are 60 letters and a newline: i = 60 gives the newline, i = 61 starts the next
        // line with 'j', as 61 % 26 is 9.
        for (size_t i = 0; i < kBlock; i++)
            block[i] = (char)(i % 61 == 60 ? '\n' : 'a' + i % 26);
        // 64 MB in 64 KB blocks takes 1024 writes; a short write aborts, so the file has its full
        // size or the run stops.
        for (size_t done = 0; done < kFileBytes; done += kBlock)
            if (write(fd, block.data(), kBlock) != (ssize_t)kBlock)
                std::abort();
        close(fd);
        return tmpl;
    }();
    return path;
}


void BM_readLoop(benchmark::State& state)
{
    std::vector<char> buf(kBlock);
    int64_t bytes = 0, blocks = 0;
    for (auto _ : state) {
        int fd = open(bigFile().c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n;
        while ((n = read(fd, buf.data(), kBlock)) > 0) {
            benchmark::DoNotOptimize(buf.data());
            bytes += n;
            blocks++;
        }
        close(fd);
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(blocks);
}


void BM_fileSource(benchmark::State& state)
{
    GSV* gsv = TEST_sharedContext();
    int64_t bytes = 0, tokens = 0;
    for (auto _ : state) {
        Tstr* s = nullptr;
        if (TSU_fileNew(gsv, &s, bigFile().c_str(), TSU_FILE_BLOCKS, 0, (int32_t)TSU_WHOLE) != 0)
            std::abort();
        TstrToken* t;
        // A nonzero return ends the loop. Text and length are used before the token is released,
        // and the source is closed only after its last token went back.
        while (TstrRead(s, &t) == 0) {
            benchmark::DoNotOptimize(t->text);
            bytes += t->length;
            tokens++;
            TstrTokenRelease(t);
        }
        TstrClose(s);
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(tokens);
}

BENCHMARK(BM_readLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fileSource)->Unit(benchmark::kMillisecond);


class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With repetitions the library reports the single runs and then their aggregates; the
            // median overwrites what the single runs stored, while mean and deviation are passed
            // over.
            bool counts = r.aggregate_name.empty() || r.aggregate_name == "median";
            auto b = r.counters.find("bytes_per_second");
            auto i = r.counters.find("items_per_second");
            if (counts && b != r.counters.end() && i != r.counters.end()) {
                mbps[r.run_name.function_name] = b->second.value / 1e6;
                perSec[r.run_name.function_name] = i->second.value;
            }
        }
    }

    void summary()
    {
        // Indexing the map adds a zero for a benchmark that was filtered out, so its row prints 0
        // and the guard below keeps the ratio from dividing by it.
        double readMb = mbps["BM_readLoop"], srcMb = mbps["BM_fileSource"];
        std::printf("\n%zu MB file, 64 KB blocks\n", kFileBytes >> 20);
        std::printf("  read() loop          %9.1f MB/s  %9.0f blocks/s\n", readMb,
                    perSec["BM_readLoop"]);
        std::printf("  \"File\" source        %9.1f MB/s  %9.0f tokens/s  (%.2f x read())\n",
                    srcMb, perSec["BM_fileSource"], readMb > 0 ? srcMb / readMb : 0.0);
    }

private:
    std::map<std::string, double> mbps, perSec;
};

}  // namespace


int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summary();
    unlink(bigFile().c_str());
    return 0;
}
