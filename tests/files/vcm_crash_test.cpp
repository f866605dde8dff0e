// A process writing through the page cache is killed at random points;
// every byte of every commit that answered 0 must read back afterwards
// (or hold what a write after that commit put there).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/vct.h"
#include "support/channel_context.h"

namespace {

// Forks a child that writes and commits through a cached channel until it is killed, then checks
// the file it left. The two processes share the seed and a pipe: roundOf() draws the same writes
// on both sides, and the child sends a round's number only after its commit answered 0. The parent
// takes the last number received, replays that many rounds with apply() and compares. Bytes of the
// following round are accepted too, since the kill may fall between a write and its commit, or
// between a commit and its report.
class VcmCrash : public ChannelTest {};

const int32_t kSpan = 48 * 1024;

struct Write {
    int32_t           offset;
    std::vector<char> data;
};


// The writes of one round between two commits, the same in the child
// and in the parent's replay.
std::vector<Write> roundOf(std::mt19937& rng)
{
    // The generator's state runs on from round to round, so both sides must call this once per
    // round and in order, and the draws below must keep their sequence.
    std::vector<Write> ws;
    int32_t count = 1 + (int32_t)(rng() % 4);
    for (int32_t i = 0; i < count; i++) {
        Write w;
        int32_t length = rng() % 8 == 0 ? 11000 + (int32_t)(rng() % 4000)
                                        : 1 + (int32_t)(rng() % 3000);
        w.offset = (int32_t)(rng() % (uint32_t)kSpan);
        char seed = (char)rng();
        w.data.resize((size_t)length);
        for (int32_t j = 0; j < length; j++)
            w.data[(size_t)j] = (char)(seed + j);
        ws.push_back(std::move(w));
    }
    return ws;
}


void apply(std::vector<int>& file, const Write& w)
{
    size_t end = (size_t)w.offset + w.data.size();
    if (file.size() < end)
        file.resize(end, 0);
    for (size_t j = 0; j < w.data.size(); j++)
        file[(size_t)w.offset + j] = (unsigned char)w.data[j];
}


// Leaves through _exit alone, so the forked copy never returns into the test runner. Codes 2 to 5
// tell which step failed: open, write, commit or report.
[[noreturn]] void child(GSV* gsv, const std::string& name, uint32_t seed, int out)
{
    std::mt19937 rng(seed);
    VctHandle h = 0;
    if (VCT_open(gsv, 0x41, &h, name.c_str(), VCT_ACCESS_CREATE, 0, nullptr) != 0)
        _exit(2);
    for (uint32_t round = 1; round < 100000; round++) {
        for (const Write& w : roundOf(rng)) {
            int32_t n = (int32_t)w.data.size();
            if (VCT_write(gsv, h, w.offset, n, w.data.data()) != n)
                _exit(3);
        }
        if (VCT_sync(gsv, h, VCT_SYNC_COMMIT) != 0)
            _exit(4);
        if (write(out, &round, sizeof round) != (ssize_t)sizeof round)
            _exit(5);
    }
    _exit(0);
}


TEST_F(VcmCrash, EveryCommittedByteSurvivesAKill)
{
    using Clock = std::chrono::steady_clock;
    auto until = Clock::now() + std::chrono::milliseconds(2500);
    std::mt19937 pick(20261227);
    int32_t kills = 0;
    uint64_t rounds = 0;
    for (uint32_t seed = 1; Clock::now() < until; seed++) {
        std::string name = path("crash");
        unlink(name.c_str());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            child(gsv, name, seed, fds[1]);
        }
        // While the parent held its own copy of the write end, the read loop below would never see
        // the end of the pipe.
        close(fds[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + pick() % 40));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
        kills++;
        uint32_t last = 0;
        uint32_t r = 0;
        while (read(fds[0], &r, sizeof r) == (ssize_t)sizeof r)
            last = r;
        close(fds[0]);
        rounds += last;

        std::mt19937 rng(seed);
        std::vector<int> committed;
        for (uint32_t round = 1; round <= last; round++)
            for (const Write& w : roundOf(rng))
                apply(committed, w);
        // Bytes the next round may have put there before the kill.
        std::vector<std::vector<char>> maybe(committed.size() + 2 * kSpan);
        // The generator now stands just past round last, so this draws the next one. Its writes
        // end at 49151 + 14999 = 64150 at most, within the 2 * kSpan added to the size.
        for (const Write& w : roundOf(rng))
            for (size_t j = 0; j < w.data.size(); j++)
                maybe[(size_t)w.offset + j].push_back(w.data[j]);

        std::string on = contents(name);
        // The file may be longer than the replay, because the next round can have extended it.
        ASSERT_GE(on.size(), committed.size()) << "seed " << seed << " after round " << last;
        for (size_t i = 0; i < committed.size(); i++) {
            char b = on[i];
            if (b == (char)committed[i])
                continue;
            bool ok = false;
            for (char m : maybe[i])
                ok = ok || m == b;
            ASSERT_TRUE(ok) << "seed " << seed << " round " << last << " byte " << i;
        }
    }
    EXPECT_GE(kills, 5);
    EXPECT_GT(rounds, (uint64_t)kills) << "kills came after commits";
}

}  // namespace
