// The page cache and the shared devices against the plain OS calls:
// random 1 KB reads in a working set that fits the cache against pread
// on the same file, sequential writes with a commit per MB against
// write() and fsync(), and a shared-device thrash (2000 files over a
// budget of 64 real files) against open, pread and close of the same
// files. The channel runs through a counting copy of the plain-file OS
// table, so that the OS calls per 1000 operations of each side are shown
// beside MB/s (or opens per second) and the ratio of the two.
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
#include "files/vdev.h"
#include "kernel/gsv.h"
#include "support/test_context.h"

namespace {

// Each template benchmark is built twice, once for the channel and once for the plain OS calls,
// and both draw on one Bench that the first caller sets up. Channel calls pass through the
// counting table into two global counters, which a benchmark zeroes just before its timed loop;
// the peer's calls are worked out by arithmetic instead. The results travel as named counters to
// SummaryReporter, which stores them under the benchmark's name and pairs the two sides in
// summary(). Channels and files stay open across all benchmarks and are closed and removed in
// main.
const int32_t kBlock = 1024;
const int32_t kCachePages = 4096;      // 4 MB of cache
const int32_t kWorkingPages = 2048;    // the random reads stay in 2 MB
const int32_t kFilePages = 8192;       // of an 8 MB file
const int32_t kOps = 1024;             // one MB, or 1024 thrash steps, a round
const int32_t kThrashFiles = 2000;
const int32_t kThrashBudget = 64;

// Only calls made through kCounted reach these two. The peers call the OS directly, so their work
// never shows up here.
int64_t osCalls;
int64_t realOpens;

// An open counts in both totals: osCalls for the calls per 1000 operations, realOpens for the rate
// of real opens in the thrash. Counting comes before the call, so a failed open counts too.
int countedOpen(GSV* gsv, const char* name, uint16_t access)
{
    osCalls++;
    realOpens++;
    return UIO_osOpen(gsv, name, access);
}

int countedClose(GSV* gsv, int fd)
{
    osCalls++;
    return UIO_osClose(gsv, fd);
}

int32_t countedRead(GSV* gsv, int fd, void* buffer, int32_t length, int32_t offset)
{
    osCalls += offset >= 0 ? 2 : 1;    // a positioned read seeks first
    return UIO_osRead(gsv, fd, buffer, length, offset);
}

int32_t countedWrite(GSV* gsv, int fd, const void* buffer, int32_t length, int32_t offset)
{
    // The same rule as for reads: an offset of 0 or more counts as seek plus write, a negative one
    // as the write alone.
    osCalls += offset >= 0 ? 2 : 1;
    return UIO_osWrite(gsv, fd, buffer, length, offset);
}

int32_t countedSeek(GSV* gsv, int fd, int32_t offset, int32_t whence)
{
    osCalls++;
    return UIO_osSeek(gsv, fd, offset, whence);
}

int countedSync(GSV* gsv, int fd)
{
    osCalls++;
    return UIO_osSync(gsv, fd);
}

// The entries are matched to the members of UioOsCalls by position, so their order has to follow
// that struct; the null holds the place between seek and sync. The table is installed by address
// and therefore has static storage.
const UioOsCalls kCounted = {
    countedOpen, countedClose, countedRead, countedWrite, countedSeek, nullptr, countedSync,
};


// Holds both sides of every comparison. reader and readFd are open on the same file, while writer
// and writeFd have a file each, so neither side's writes touch the other's. thrash[i] and
// thrashNames[i] belong to the same file and must be filled in step, as thrashOrder indexes both.
struct Bench {
    GSV*                   gsv = nullptr;
    std::string            dir;
    std::string            readPath;
    std::string            writePath;
    std::string            peerWritePath;
    VctHandle              reader = 0;
    VctHandle              writer = 0;
    int                    readFd = -1;
    int                    writeFd = -1;
    std::vector<int32_t>   offsets;
    std::vector<VctHandle> thrash;
    std::vector<std::string> thrashNames;
    std::vector<int32_t>   thrashOrder;
    std::vector<char>      buffer = std::vector<char>(kBlock, 'x');
};


// Does not return, so the setup steps that call it need no error path of their own.
void fail(const char* what)
{
    std::fprintf(stderr, "bench_vcache: %s\n", what);
    std::abort();
}


// Set up once, by whichever benchmark runs first. VCT_init has to come before the channels are
// opened, and the read file is written with plain calls before either side opens it.
Bench& bench()
{
    static Bench b = [] {
        Bench b;
        b.gsv = TEST_sharedContext();
        if (VCT_init(b.gsv, kThrashBudget, kCachePages) != 0)
            fail("VCT_init");
        char tmpl[] = "/tmp/bench_vcache-XXXXXX";
        // mkdtemp writes the final name into tmpl, which is why it is a writable array and is
        // copied to dir only afterwards.
        if (mkdtemp(tmpl) == nullptr)
            fail("mkdtemp");
        b.dir = tmpl;
        b.readPath = b.dir + "/read";
        b.writePath = b.dir + "/write";
        b.peerWritePath = b.dir + "/peer";
        std::vector<char> block(kBlock, 'a');
        int fd = open(b.readPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (int32_t i = 0; i < kFilePages; i++)
            if (write(fd, block.data(), kBlock) != kBlock)
                fail("write");
        close(fd);
        // Installed before the first VCT_open, so that the opens of these channels are routed
        // through the counters as well. What the setup itself adds is dropped when a benchmark
        // zeroes them.
        UIO_setOsCalls(&kCounted);
        if (VCT_open(b.gsv, 0x41, &b.reader, b.readPath.c_str(), VCT_ACCESS_READ, 0, nullptr)
                != 0
            || VCT_open(b.gsv, 0x41, &b.writer, b.writePath.c_str(), VCT_ACCESS_CREATE, 0,
                        nullptr)
                   != 0)
            fail("VCT_open");
        b.readFd = open(b.readPath.c_str(), O_RDONLY | O_CLOEXEC);
        b.writeFd = open(b.peerWritePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The fixed seed gives the same offsets and thrash order in every run, and both sides walk
        // the same lists. A draw of 5000, for example, becomes page 5000 % 2048 = 904 and offset
        // 925696.
        std::mt19937 rng(20261227);
        for (int32_t i = 0; i < kOps; i++)
            b.offsets.push_back((int32_t)(rng() % kWorkingPages) * kBlock);
        // The plain descriptor is closed as soon as the file has its 1 KB, so the process does not
        // pile up 2000 of them; the channel on the file stays open until main ends.
        for (int32_t i = 0; i < kThrashFiles; i++) {
            std::string name = b.dir + "/t" + std::to_string(i);
            int t = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (t < 0 || write(t, block.data(), kBlock) != kBlock)
                fail("thrash file");
            close(t);
            VctHandle h = 0;
            if (VCT_open(b.gsv, 1, &h, name.c_str(), VCT_ACCESS_UPDATE, 0, nullptr) != 0)
                fail("thrash open");
            b.thrash.push_back(h);
            b.thrashNames.push_back(name);
        }
        // Files are drawn with repeats, 1024 steps over 2000 files, so a round visits some files
        // more than once and others not at all.
        for (int32_t i = 0; i < kOps; i++)
            b.thrashOrder.push_back((int32_t)(rng() % kThrashFiles));
        return b;
    }();
    return b;
}


// Scales a call total to 1000 operations: 3072 calls for 1024 operations give 3000. With no
// operations the figure is 0 instead of a division by zero.
void perThousand(benchmark::State& state, double calls, int64_t ops)
{
    state.counters["os_calls_per_1000"] = ops > 0 ? calls * 1000.0 / (double)ops : 0;
}


// The offsets are fixed before timing, so the loop measures the reads and not the random
// generator. Both sides read into the same buffer.
template <bool Channel>
void BM_randomRead(benchmark::State& state)
{
    Bench& b = bench();
    char* buf = b.buffer.data();
    // Runs for the peer as well, and before osCalls is zeroed, so that cache misses of the first
    // pass are not charged to the channel.
    for (int32_t at : b.offsets)   // warm: the working set is in the cache
        VCT_read(b.gsv, b.reader, at, kBlock, buf);
    osCalls = 0;
    for (auto _ : state) {
        for (int32_t at : b.offsets) {
            int64_t n = Channel ? VCT_read(b.gsv, b.reader, at, kBlock, buf)
                                : pread(b.readFd, buf, kBlock, at);
            if (n != kBlock)
                state.SkipWithError("short read");
        }
        benchmark::DoNotOptimize(buf);
    }
    int64_t ops = state.iterations() * kOps;
    state.SetItemsProcessed(ops);
    state.SetBytesProcessed(ops * kBlock);
    // The peer makes exactly one pread per operation, so its count is the number of operations and
    // the figure comes out as 1000.
    perThousand(state, Channel ? (double)osCalls : (double)ops, ops);
}


// Every round rewrites the same first MB from offset 0, so neither file grows after the first
// round. The sync is inside the timed loop, once per 1024 writes, and its cost is thus spread over
// all of them.
template <bool Channel>
void BM_writeBack(benchmark::State& state)
{
    Bench& b = bench();
    char* buf = b.buffer.data();
    osCalls = 0;
    int64_t peerCalls = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kOps; i++) {
            int64_t n = Channel ? VCT_write(b.gsv, b.writer, i * kBlock, kBlock, buf)
                                : pwrite(b.writeFd, buf, kBlock, (off_t)i * kBlock);
            if (n != kBlock)
                state.SkipWithError("short write");
        }
        bool ok = Channel ? VCT_sync(b.gsv, b.writer, VCT_SYNC_COMMIT) == 0
                          : fsync(b.writeFd) == 0;
        if (!ok)
            state.SkipWithError("commit failed");
        // A round costs the peer 1024 writes and one fsync, 1025 calls, which is shown as 1001.0
        // per 1000 operations.
        peerCalls += kOps + 1;
    }
    int64_t ops = state.iterations() * kOps;
    state.SetItemsProcessed(ops);
    state.SetBytesProcessed(ops * kBlock);
    perThousand(state, Channel ? (double)osCalls : (double)peerCalls, ops);
}


// Each step reads 16 bytes at offset 0, little enough that opening and closing weigh more than the
// transfer. The channel side keeps its 2000 handles and leaves it to the shared devices to hold
// the real files within the budget; the peer does all three calls at every step.
template <bool Channel>
void BM_thrash(benchmark::State& state)
{
    Bench& b = bench();
    char* buf = b.buffer.data();
    osCalls = 0;
    realOpens = 0;
    for (auto _ : state) {
        for (int32_t i : b.thrashOrder) {
            int64_t n;
            if (Channel) {
                n = VCT_read(b.gsv, b.thrash[(size_t)i], 0, 16, buf);
            } else {
                int fd = open(b.thrashNames[(size_t)i].c_str(), O_RDWR | O_CLOEXEC);
                n = pread(fd, buf, 16, 0);
                close(fd);
            }
            if (n != 16)
                state.SkipWithError("short read");
        }
    }
    int64_t ops = state.iterations() * kOps;
    // Every peer step opens; a channel step opens when its real file was
    // closed to make room.
    double opens = Channel ? (double)realOpens : (double)ops;
    // This counter kind multiplies by the iterations and divides by the time, so the total is
    // first brought down to one iteration: 2048 opens in 2 iterations are passed as 1024 and come
    // out as 2048 over the elapsed time.
    state.counters["opens_per_second"] =
        benchmark::Counter(opens / (double)state.iterations(), benchmark::Counter::kIsIterationInvariantRate);
    state.SetItemsProcessed(ops);
    // The peer's factor of 3 stands for open, pread and close.
    perThousand(state, Channel ? (double)osCalls : 3.0 * (double)ops, ops);
}

// These names are the keys under which the results are stored; summary() looks them up by the same
// text, so a name changed here must be changed there too.
BENCHMARK_TEMPLATE(BM_randomRead, false)->Name("pread/random-in-cache");
BENCHMARK_TEMPLATE(BM_randomRead, true)->Name("VCT_read/random-in-cache");
BENCHMARK_TEMPLATE(BM_writeBack, false)->Name("write+fsync/sequential");
BENCHMARK_TEMPLATE(BM_writeBack, true)->Name("VCT_write+commit/sequential");
BENCHMARK_TEMPLATE(BM_thrash, false)->Name("open+pread+close/2000-files");
BENCHMARK_TEMPLATE(BM_thrash, true)->Name("VDEV/2000-files-64-real");


// The zeros are what the table shows for a benchmark that did not run or did not set a counter.
struct Figures {
    double perSecond = 0, mbs = 0, calls = 0, opens = 0;
};

// Prints the usual console table through the base class and keeps a few figures of each run for
// the comparison at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            bool counts = r.aggregate_name.empty() || r.aggregate_name == "median";
            auto items = r.counters.find("items_per_second");
            // Without a positive item rate there is nothing to form a ratio from, so such a run
            // leaves no entry. A later report under the same name replaces an earlier one, which
            // lets the median win over the single runs.
            if (!counts || items == r.counters.end() || items->second.value <= 0)
                continue;
            Figures& f = figures[r.run_name.function_name];
            f.perSecond = items->second.value;
            auto bytes = r.counters.find("bytes_per_second");
            auto calls = r.counters.find("os_calls_per_1000");
            auto opens = r.counters.find("opens_per_second");
            // MB here is 1024 * 1024 bytes. The thrash sets no byte count and the other benchmarks
            // no opens, so those columns read 0.
            f.mbs = bytes != r.counters.end() ? bytes->second.value / (1024.0 * 1024.0) : 0;
            f.calls = calls != r.counters.end() ? calls->second.value : 0;
            f.opens = opens != r.counters.end() ? opens->second.value : 0;
        }
    }

    void summary() const
    {
        std::printf("\n%-30s %10s %12s %14s   %s\n", "", "MB/s", "OS calls/1000",
                    "real opens/s", "mine / peer (speed)");
        row("pread/random-in-cache", "VCT_read/random-in-cache");
        row("write+fsync/sequential", "VCT_write+commit/sequential");
        row("open+pread+close/2000-files", "VDEV/2000-files-64-real");
    }

private:
    // The ratio compares operations per second, so above 1 the channel is faster: 2 million
    // against 1 million gives 2.00 x. A peer without a result gives 0.
    void row(const char* peerName, const char* mineName) const
    {
        const Figures& peer = at(peerName);
        const Figures& mine = at(mineName);
        std::printf("%-30s %10.1f %12.1f %14.0f\n", peerName, peer.mbs, peer.calls, peer.opens);
        std::printf("%-30s %10.1f %12.1f %14.0f   %.2f x\n", mineName, mine.mbs, mine.calls,
                    mine.opens, peer.perSecond > 0 ? mine.perSecond / peer.perSecond : 0.0);
    }

    // Uses find because indexing would insert and is not possible in a const method; a missing
    // name yields the shared all-zero entry.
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
    // If a filter left out every benchmark, this call does the setup, so the cleanup has something
    // to work on in either case. Channels are closed before VCT_term, and every file is unlinked
    // before rmdir, which removes only an empty directory.
    Bench& b = bench();
    VCT_close(b.gsv, b.reader, 0);
    VCT_close(b.gsv, b.writer, 0);
    for (VctHandle h : b.thrash)
        VCT_close(b.gsv, h, 0);
    close(b.readFd);
    close(b.writeFd);
    for (const std::string& name : b.thrashNames)
        unlink(name.c_str());
    unlink(b.readPath.c_str());
    unlink(b.writePath.c_str());
    unlink(b.peerWritePath.c_str());
    rmdir(b.dir.c_str());
    VCT_term(b.gsv, nullptr);
    return 0;
}
