// Channels against pread/pwrite: 1 KB reads and writes, sequential and at
// random page offsets, on the same 16 MB file. The channel runs through
// a counting copy of the plain-file OS table, so that the OS calls per
// MB of each side can be shown beside ns per operation, MB/s and the
// ratio of the two.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "files/uio.h"
#include "files/vct.h"
#include "support/test_context.h"

namespace {

// One template covers all eight cases, with side, direction and access pattern fixed at compile
// time, and offsetOf() turns a running operation number into a file offset. The channel and the
// plain descriptor are open on one file that bench() fills through the channel on first use.
// System calls are counted in the replaced read and write entries for the channel and taken as one
// per operation for the peer. SummaryReporter converts the rates into times per operation and
// prints each channel row under its peer.
const int32_t kBlock = 1024;
const int32_t kBlocks = 16 * 1024;      // 16 MB
const int32_t kOpsPerRound = 1024;      // one MB a round

int64_t osCalls;                       // system calls made for the channel

int32_t countedRead(GSV* gsv, int fd, void* buffer, int32_t length, int32_t offset)
{
    osCalls += offset >= 0 ? 2 : 1;    // a positioned read seeks first
    return UIO_osRead(gsv, fd, buffer, length, offset);
}


// Counts what the call costs the OS: 2 with an offset of 0 or more, for the seek and the write,
// and 1 with a negative offset.
int32_t countedWrite(GSV* gsv, int fd, const void* buffer, int32_t length, int32_t offset)
{
    osCalls += offset >= 0 ? 2 : 1;
    return UIO_osWrite(gsv, fd, buffer, length, offset);
}

// Only the two transfer entries are replaced; open, close, seek and sync go straight to the plain
// functions and do not add to osCalls. The order of the entries must match UioOsCalls.
const UioOsCalls kCounted = {
    UIO_osOpen, UIO_osClose, countedRead, countedWrite, UIO_osSeek, nullptr, UIO_osSync,
};


// channel and fd lead to the same file, so both sides work on the same data and size.
struct Bench {
    GSV*                 gsv = nullptr;
    std::string          path;
    VctHandle            channel = 0;
    int                  fd = -1;
    std::vector<int32_t> randomOffsets;
    std::vector<char>    buffer = std::vector<char>(kBlock, 'x');
};


// Runs its setup once and hands the same object to every benchmark. The counting table must be in
// place before the channel is opened, and the file filled before the plain descriptor starts
// reading from it.
Bench& bench()
{
    static Bench b = [] {
        Bench b;
        b.gsv = TEST_sharedContext();
        if (VCT_init(b.gsv, 0, 0) != 0)
            std::abort();
        char tmpl[] = "/tmp/bench_vct-XXXXXX";
        // mkstemp serves only to reserve a unique name; its descriptor is closed at once and the
        // channel opens the file by path.
        int made = mkstemp(tmpl);
        if (made < 0)
            std::abort();
        close(made);
        b.path = tmpl;
        UIO_setOsCalls(&kCounted);
        if (VCT_open(b.gsv, 2, &b.channel, b.path.c_str(), VCT_ACCESS_CREATE, 0, nullptr) != 0)
            std::abort();
        std::vector<char> block(kBlock, 'a');
        // The last block goes to offset 16383 * 1024 = 16776192, well within the 32-bit offsets
        // that VCT_write is given.
        for (int32_t i = 0; i < kBlocks; i++)
            VCT_write(b.gsv, b.channel, i * kBlock, kBlock, block.data());
        // Opened for reading and writing, as one descriptor serves both the pread and the pwrite
        // cases.
        b.fd = open(b.path.c_str(), O_RDWR | O_CLOEXEC);
        std::mt19937 rng(20261227);
        std::uniform_int_distribution<int32_t> page(0, kBlocks - 1);
        for (int32_t i = 0; i < kOpsPerRound; i++)
            b.randomOffsets.push_back(page(rng) * kBlock);
        return b;
    }();
    return b;
}


// Both patterns wrap around. In sequence, operation 16384 is back at offset 0; at random,
// operation 1025 uses entry 1 of the 1024 prepared offsets, so every round repeats the same set.
int32_t offsetOf(const Bench& b, bool random, int64_t op)
{
    return random ? b.randomOffsets[(size_t)(op % kOpsPerRound)]
                  : (int32_t)(op % kBlocks) * kBlock;
}


// op runs on from round to round, so a sequential case needs 16 rounds to cross the file once
// before it starts over. Reads and writes share one buffer, and the unused branches drop out
// because the template arguments are constants.
template <bool Channel, bool Write, bool Random>
void BM_transfer(benchmark::State& state)
{
    Bench& b = bench();
    int64_t op = 0;
    osCalls = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kOpsPerRound; i++, op++) {
            int32_t at = offsetOf(b, Random, op);
            int64_t n;
            if (Channel)
                n = Write ? VCT_write(b.gsv, b.channel, at, kBlock, b.buffer.data())
                          : VCT_read(b.gsv, b.channel, at, kBlock, b.buffer.data());
            else
                n = Write ? pwrite(b.fd, b.buffer.data(), kBlock, at)
                          : pread(b.fd, b.buffer.data(), kBlock, at);
            if (n != kBlock)
                state.SkipWithError("short transfer");
        }
        benchmark::DoNotOptimize(b.buffer.data());
    }
    int64_t ops = state.iterations() * kOpsPerRound;
    state.SetItemsProcessed(ops);
    state.SetBytesProcessed(ops * kBlock);
    // One round of 1024 operations is 1 MB, so the peer's figure is always 1024 calls per MB; the
    // channel's shows how far it departs from one call per block.
    double mb = (double)ops * kBlock / (1024.0 * 1024.0);
    state.counters["os_calls_per_MB"] = (Channel ? (double)osCalls : (double)ops) / mb;
}

// The arguments are channel, write, random, in that order. The names reappear in the rows of
// summary() and have to stay the same in both places.
BENCHMARK_TEMPLATE(BM_transfer, false, false, false)->Name("pread/sequential");
BENCHMARK_TEMPLATE(BM_transfer, true, false, false)->Name("VCT_read/sequential");
BENCHMARK_TEMPLATE(BM_transfer, false, false, true)->Name("pread/random");
BENCHMARK_TEMPLATE(BM_transfer, true, false, true)->Name("VCT_read/random");
BENCHMARK_TEMPLATE(BM_transfer, false, true, false)->Name("pwrite/sequential");
BENCHMARK_TEMPLATE(BM_transfer, true, true, false)->Name("VCT_write/sequential");
BENCHMARK_TEMPLATE(BM_transfer, false, true, true)->Name("pwrite/random");
BENCHMARK_TEMPLATE(BM_transfer, true, true, true)->Name("VCT_write/random");


struct Figures {
    double ns = 0, mbs = 0, calls = 0;
};

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Lets through single runs and the median but not mean or deviation; the median
            // arrives last and replaces the figures of the single runs.
            bool counts = r.aggregate_name.empty() || r.aggregate_name == "median";
            auto items = r.counters.find("items_per_second");
            auto bytes = r.counters.find("bytes_per_second");
            auto calls = r.counters.find("os_calls_per_MB");
            if (!counts || items == r.counters.end() || items->second.value <= 0)
                continue;
            Figures& f = figures[r.run_name.function_name];
            // The time is the inverse of the rate: 2 million items per second become 500 ns per
            // operation.
            f.ns = 1e9 / items->second.value;
            f.mbs = bytes != r.counters.end() ? bytes->second.value / (1024.0 * 1024.0) : 0;
            f.calls = calls != r.counters.end() ? calls->second.value : 0;
        }
    }

    // The last column divides times, so below 1 the channel is faster: 500 ns against 250 ns for
    // the peer prints 2.00 x. Each pair in rows holds the peer first and the channel second.
    void summary() const
    {
        static const char* const rows[][2] = {
            {"pread/sequential", "VCT_read/sequential"},
            {"pread/random", "VCT_read/random"},
            {"pwrite/sequential", "VCT_write/sequential"},
            {"pwrite/random", "VCT_write/random"},
        };
        std::printf("\n1 KB transfers on a %d MB file\n", kBlocks * kBlock / (1024 * 1024));
        std::printf("  %-22s %9s %9s %11s   %s\n", "", "ns/op", "MB/s", "OS calls/MB",
                    "channel / peer (time)");
        for (const auto& row : rows) {
            const Figures& peer = at(row[0]);
            const Figures& mine = at(row[1]);
            std::printf("  %-22s %9.1f %9.1f %11.0f\n", row[0], peer.ns, peer.mbs, peer.calls);
            std::printf("  %-22s %9.1f %9.1f %11.0f   %.2f x\n", row[1], mine.ns, mine.mbs,
                        mine.calls, peer.ns > 0 ? mine.ns / peer.ns : 0.0);
        }
    }

private:
    // A benchmark that was filtered out has no entry and is shown with zeros; the lookup leaves
    // the map unchanged.
    const Figures& at(const char* name) const
    {
        static const Figures none;
        auto it = figures.find(name);
        return it == figures.end() ? none : it->second;
    }

    std::map<std::string, Figures> figures;
};

}  // namespace


int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summary();
    // Does the setup here if no benchmark has, so the handles below are valid. The context is used
    // by VCT_close and VCT_term and is therefore freed last.
    Bench& b = bench();
    VCT_close(b.gsv, b.channel, 0);
    close(b.fd);
    unlink(b.path.c_str());
    VCT_term(b.gsv, nullptr);
    TEST_contextFree(b.gsv);
    return 0;
}
