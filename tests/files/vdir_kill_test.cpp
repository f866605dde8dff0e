// A child writing sub-files is killed at random points; every sub-file
// whose commit answered 0 before the kill reads back whole: sub-files
// written plainly, through the page cache, and through the cache over a
// cached container.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "files/vdir.h"
#include "support/channel_context.h"

namespace {

constexpr int32_t kEntries = 16;
// The closing check wants at least one committed sub-file per mode, so lowering this raises the
// chance that every kill in a mode lands before the first commit.
constexpr uint32_t kRoundsPerMode = 24;

// MODES is the count: it sizes the tally and the round loop, so a new mode goes before it.
enum Mode : uint32_t { PLAIN, CACHED_SUB, CACHED_BOTH, MODES };

// Without the j / 1024 term every kilobyte would be the same, as 1024 * 7 is a multiple of 256,
// and a block stored in the wrong place would go unnoticed.
std::string body(int32_t i, int32_t n)
{
    std::string s((size_t)n, '\0');
    for (int32_t j = 0; j < n; j++)
        s[(size_t)j] = (char)(i * 31 + j * 7 + j / 1024);
    return s;
}


// The size depends on seed and entry alone, so child and parent reach the same value without
// exchanging it. It runs from 0 to 24575, so an empty sub-file can occur.
int32_t sizeOf(uint32_t seed, int32_t i)
{
    std::mt19937 r(seed * 100 + (uint32_t)i);
    return (int32_t)(r() % (24 * 1024));
}


class VdirKillTest : public ChannelTest {
protected:
    VctHandle subOpen(VctHandle k, const std::string& name, uint16_t access,
                      bool cached = false)
    {
        VctOption opts[] = {{VCT_OPTION_CONTAINER, (int32_t)k}, {VCT_OPTION_END, 0}};
        VctHandle h = 0;
        int32_t kind = (int32_t)VCT_KIND_VDIR | (cached ? (int32_t)VCT_KIND_CACHED : 0);
        return VCT_open(gsv, kind, &h, name.c_str(), access, 0, opts) == 0 ? h : 0;
    }

    // The child: sub-files written in random pieces, each committed and
    // reported on the pipe.
    [[noreturn]] void child(const std::string& file, uint32_t seed, Mode mode, int out)
    {
        VctHandle k = 0;
        if (mode == CACHED_BOTH) {
            int32_t kind = (int32_t)VCT_DEVICE_VDEV | (int32_t)VCT_KIND_CACHED;
            VCT_open(gsv, kind, &k, path(file).c_str(), VCT_ACCESS_UPDATE, 0, nullptr);
        } else {
            k = open(file, VCT_ACCESS_UPDATE);
        }
        std::mt19937 r(seed);
        for (int32_t i = 0; i < kEntries && k != 0; i++) {
            VctHandle h = subOpen(k, "k" + std::to_string(i), VCT_ACCESS_CREATE, mode != PLAIN);
            std::string data = body(i, sizeOf(seed, i));
            for (int32_t at = 0; h != 0 && at < (int32_t)data.size();) {
                // The last piece is cut to what is left: 6000 bytes with draws of 4000 and 3000
                // are written as 4000 and 2000.
                int32_t n = 1 + (int32_t)(r() % 5000);
                n = n < (int32_t)data.size() - at ? n : (int32_t)data.size() - at;
                if (VCT_write(gsv, h, at, n, data.data() + at) != n)
                    _exit(2);
                at += n;
            }
            // The commit must answer 0 before the index goes to the pipe, because the parent takes
            // every index it reads as a promise that the data is kept.
            if (h == 0 || VCT_sync(gsv, h, VCT_SYNC_COMMIT) != 0)
                _exit(3);
            if (write(out, &i, sizeof i) != (ssize_t)sizeof i)
                _exit(4);
            VCT_close(gsv, h, 0);
        }
        // _exit skips the exit handlers and test teardown that the child inherited from the parent
        // through fork.
        _exit(0);
    }
};


TEST_F(VdirKillTest, CommittedSubFilesSurviveAKill)
{
    std::mt19937 r(12345);
    int32_t checked[MODES] = {};
    for (uint32_t round = 0; round < kRoundsPerMode * MODES; round++) {
        Mode mode = (Mode)(round / kRoundsPerMode);
        std::string file = "k" + std::to_string(round);
        put(path(file), "");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            child(file, round, mode, fds[1]);
        }
        // The parent's copy of the write end has to go, or the read loop below would wait forever
        // instead of meeting end of file.
        close(fds[1]);
        usleep((useconds_t)(r() % 40000));
        // A child that has already finished is still unreaped here, so its pid cannot belong to
        // another process.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that ended by itself must have exited with 0; codes 2, 3 and 4 mean a failed
        // write, commit or report.
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
        std::vector<int32_t> committed;
        int32_t i;
        // The indexes outlive the child in the pipe, and 16 of them are just 64 bytes, so the
        // child never blocks on a full pipe.
        while (read(fds[0], &i, sizeof i) == (ssize_t)sizeof i)
            committed.push_back(i);
        close(fds[0]);
        // Nothing was promised yet, and the file may not even hold a container.
        if (committed.empty())
            continue;
        VctHandle k = open(file, VCT_ACCESS_READ);
        ASSERT_NE(k, 0u);
        for (int32_t c : committed) {
            // All modes are read back without the cached kind.
            VctHandle h = subOpen(k, "k" + std::to_string(c), VCT_ACCESS_READ);
            ASSERT_NE(h, 0u) << mode << " " << round << " " << c;
            std::string want = body(c, sizeOf(round, c));
            std::string got(want.size(), '\0');
            EXPECT_EQ(VCT_size(gsv, h), (int32_t)want.size());
            EXPECT_EQ(VCT_read(gsv, h, 0, (int32_t)got.size(), got.data()), (int32_t)got.size());
            EXPECT_TRUE(got == want) << mode << " " << round << " " << c;
            VCT_close(gsv, h, 0);
            checked[mode]++;
        }
        VCT_close(gsv, k, 0);
    }
    // A mode in which no kill came after a commit would otherwise pass without testing anything.
    for (uint32_t m = 0; m < MODES; m++)
        EXPECT_GT(checked[m], 0) << m;
}

}  // namespace
