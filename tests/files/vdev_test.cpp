// Shared devices: the budget of real files, shared nodes, what a node
// remembers across reopens, the sync flags, reservations and the shrink
// that gives plain files a handle back, and OS faults reaching callers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/msgno.h"
#include "files/uio.h"
#include "files/vct.h"
#include "files/vdev.h"
#include "kernel/gsv.h"
#include "kernel/mpool.h"
#include "kernel/port.h"
#include "support/channel_context.h"
#include "support/uio_fault.h"

namespace {

// Checks shared-device channels, where many logical opens are served by a limited number of real
// files. share opens a channel, node finds the record behind its handle, and budget starts VCT
// again with a file limit, which the tests do before their first open. They then watch openReal
// and budget in gsv->vdev, and a node's real, which is 0 while its file is closed. Fault scopes
// count the OS opens and closes that this juggling costs, and the file contents show that no
// reopen lost data or position.
class Vdev : public ChannelTest {
protected:
    // A shared-device channel; 0 on failure.
    VctHandle share(const std::string& name, uint16_t access, int32_t kind = VCT_DEVICE_VDEV)
    {
        VctHandle h = 0;
        VCT_open(gsv, kind, &h, path(name).c_str(), access, 0, nullptr);
        return h;
    }

    // The descriptor bits of the handle index the node pool; the class bits above them have to be
    // masked off first.
    VdevNode* node(VctHandle h)
    {
        return static_cast<VdevNode*>(
            MPOOL_element(gsv, gsv->vdev->nodes, (int32_t)(h & VCT_H_DESCRIPTOR)));
    }

    // A failed ASSERT in a helper returns from the helper alone, so the test itself would go on
    // with the old budget.
    void budget(int32_t files) { ASSERT_EQ(VCT_init(gsv, files, 0), 0); }
};


TEST_F(Vdev, BudgetBoundsTheRealFilesAndReopensOnDemand)
{
    budget(6);
    std::vector<VctHandle> hs;
    // Ten channels over six real files: four of them must have lost theirs by the end, with the
    // limit holding after each write.
    for (int i = 0; i < 10; i++) {
        hs.push_back(share("f" + std::to_string(i), VCT_ACCESS_CREATE));
        ASSERT_NE(hs.back(), 0u) << i;
        ASSERT_EQ(VCT_write(gsv, hs.back(), 0, 2, "ab"), 2);
        EXPECT_LE(gsv->vdev->openReal, 6);
    }
    EXPECT_EQ(gsv->vdev->openReal, 6);
    EXPECT_EQ(node(hs[0])->real, 0u) << "the oldest went first";
    // Reading through the first channel costs one open for itself and one close of another, which
    // leaves the total at 6.
    UioFaultScope faults;
    char buf[2] = {};
    EXPECT_EQ(VCT_read(gsv, hs[0], 0, 2, buf), 2);
    EXPECT_EQ(std::string(buf, 2), "ab");
    EXPECT_EQ(UIOFAULT_counts().opens, 1);
    EXPECT_EQ(UIOFAULT_counts().closes, 1) << "another real file made room";
    EXPECT_EQ(gsv->vdev->openReal, 6);
    for (VctHandle h : hs)
        EXPECT_EQ(VCT_close(gsv, h, 0), 0);
    EXPECT_EQ(gsv->vdev->openReal, 0);
}


// The second open adds a reference to the node instead of making one, so both handles are equal
// and the count is 2.
TEST_F(Vdev, OpensOfOneNameShareANode)
{
    VctHandle a = share("f", VCT_ACCESS_UPDATE);
    VctHandle b = share("f", VCT_ACCESS_READ);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a >> 24, 1u);
    EXPECT_EQ(VCT_openCount(gsv, a), 2);
    // Closing one reference also closes the real file, though the node lives on with a count of 1.
    EXPECT_EQ(VCT_close(gsv, a, 0), 0);
    EXPECT_EQ(VCT_openCount(gsv, b), 1) << "the node stays";
    EXPECT_EQ(node(b)->real, 0u) << "its real file closed";
    // b asked for reading, yet the write passes: both opens are one node, and that was first
    // opened for update.
    EXPECT_EQ(VCT_write(gsv, b, 0, 3, "xyz"), 3) << "and reopens on demand";
    EXPECT_EQ(VCT_close(gsv, b, 0), 0);
    EXPECT_EQ(VCT_openCount(gsv, b), TS_FAIL) << "the node is gone";
    EXPECT_EQ(contents(path("f")), "xyz");
}


TEST_F(Vdev, CreateModeEmptiesTheFileOnce)
{
    put(path("f"), "old contents");
    VctHandle h = share("f", VCT_ACCESS_CREATE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(VCT_size(gsv, h), 0);
    EXPECT_EQ(VCT_write(gsv, h, 0, 3, "new"), 3);
    // Closes the real file behind the channel's back. If the reopen applied the create mode again,
    // "new" would be gone.
    EXPECT_EQ(VCT_releaseOs(gsv, h), 0);
    char buf[3] = {};
    EXPECT_EQ(VCT_read(gsv, h, 0, 3, buf), 3) << "the reopen keeps the contents";
    EXPECT_EQ(std::string(buf, 3), "new");
    VCT_close(gsv, h, 0);
}


TEST_F(Vdev, ReadBeyondTheKnownSizeMakesNoOsCall)
{
    put(path("f"), "0123456789");
    VctHandle h = share("f", VCT_ACCESS_READ);
    ASSERT_NE(h, 0u);
    // Constructed after the open, so whatever that did to learn the size of 10 is not counted.
    // Offset 100 is then answered from memory.
    UioFaultScope faults;
    char buf[4];
    EXPECT_EQ(VCT_read(gsv, h, 100, 4, buf), 0);
    EXPECT_EQ(UIOFAULT_counts().reads + UIOFAULT_counts().seeks, 0);
    EXPECT_EQ(VCT_size(gsv, h), 10);
    EXPECT_EQ(UIOFAULT_counts().seeks, 0) << "the size is known";
    VCT_close(gsv, h, 0);
}


// Offset -1 means the current position, which the node must keep itself because a reopened file
// starts at 0. After "abc" it is 3, so "def" lands behind it; later, seeking to 1 and then 2
// further gives 3 again.
TEST_F(Vdev, TheCurrentPositionSurvivesAReopen)
{
    VctHandle h = share("f", VCT_ACCESS_CREATE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(VCT_write(gsv, h, -1, 3, "abc"), 3);
    EXPECT_EQ(VCT_releaseOs(gsv, h), 0);
    EXPECT_EQ(VCT_write(gsv, h, -1, 3, "def"), 3) << "at 3, not at 0";
    EXPECT_EQ(VCT_seek(gsv, h, 1, 0), 1);
    VCT_releaseOs(gsv, h);
    EXPECT_EQ(VCT_seek(gsv, h, 2, 1), 3) << "from the channel's position";
    char buf[3] = {};
    EXPECT_EQ(VCT_read(gsv, h, -1, 3, buf), 3);
    EXPECT_EQ(std::string(buf, 3), "def");
    VCT_close(gsv, h, 0);
    EXPECT_EQ(contents(path("f")), "abcdef");
}


TEST_F(Vdev, SizeStaysTrueWhenAnotherNodeWritesTheFile)
{
    put(path("f"), "");
    // The link gives one file a second name. Nodes are matched by name, so a and b do not know of
    // each other's writes through a shared record.
    ASSERT_EQ(symlink(path("f").c_str(), path("link").c_str()), 0);
    VctHandle a = share("f", VCT_ACCESS_UPDATE);
    VctHandle b = share("link", VCT_ACCESS_UPDATE);
    ASSERT_NE(a, 0u);
    ASSERT_NE(a, b) << "two names, two nodes";
    // This makes a know a size of 0. After b writes 5 bytes, that remembered size must not be what
    // a reports.
    EXPECT_EQ(VCT_size(gsv, a), 0);
    EXPECT_EQ(VCT_write(gsv, b, 0, 5, "hello"), 5);
    EXPECT_EQ(VCT_size(gsv, a), 5);
    char buf[5] = {};
    EXPECT_EQ(VCT_read(gsv, a, 0, 5, buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    VCT_close(gsv, a, 0);
    VCT_close(gsv, b, 0);
}


TEST_F(Vdev, RemoveWaitsForTheLastReference)
{
    VctHandle a = share("f", VCT_ACCESS_CREATE);
    VctHandle b = share("f", VCT_ACCESS_CREATE);
    ASSERT_NE(a, 0u);
    VCT_write(gsv, a, 0, 1, "x");
    // With b still open the removal is not carried out, and the call still counts as a success.
    // The file goes when the last close asks for it.
    EXPECT_EQ(VCT_sync(gsv, a, VCT_SYNC_REMOVE), 0);
    EXPECT_EQ(access(path("f").c_str(), F_OK), 0) << "another open shares it";
    EXPECT_EQ(VCT_close(gsv, a, 0), 0);
    EXPECT_EQ(VCT_close(gsv, b, VCT_SYNC_REMOVE), 0);
    EXPECT_NE(access(path("f").c_str(), F_OK), 0);
}


TEST_F(Vdev, EmptyAndReopenFlags)
{
    put(path("f"), "0123456789");
    VctHandle h = share("f", VCT_ACCESS_UPDATE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(VCT_sync(gsv, h, VCT_SYNC_EMPTY), 0);
    EXPECT_EQ(VCT_size(gsv, h), 0);
    EXPECT_EQ(contents(path("f")), "");
    // Written past the channel, which still remembers size 0 from the emptying. The reopen flag
    // makes it forget that and find the 15 bytes.
    put(path("f"), "changed outside");
    EXPECT_EQ(VCT_sync(gsv, h, VCT_SYNC_REOPEN), 0);
    EXPECT_EQ(VCT_size(gsv, h), 15) << "the size is read again";
    VCT_close(gsv, h, 0);
}


TEST_F(Vdev, ModeChangeReopensTheRealFile)
{
    put(path("f"), "abc");
    VctHandle h = share("f", VCT_ACCESS_READ);
    ASSERT_NE(h, 0u);
    EXPECT_LT(VCT_write(gsv, h, 0, 1, "z"), 1) << "read only";
    TEST_clearMessages(gsv);
    // -1 leaves the flags alone, so the access word is all that changes. The real file was opened
    // for reading and has to be opened anew before the write can pass.
    EXPECT_EQ(VCT_setFlags(gsv, h, VCT_ACCESS_UPDATE, -1, 1), 0);
    EXPECT_EQ(VCT_write(gsv, h, 0, 1, "z"), 1);
    VCT_close(gsv, h, 0);
    EXPECT_EQ(contents(path("f")), "zbc");
}


TEST_F(Vdev, MaxFilesBelowFiveIsRefused)
{
    EXPECT_EQ(VCT_init(gsv, 3, 0), TS_FAIL);
    EXPECT_EQ(TEST_posted(gsv, MSG_VDEV_FILES, MSG_CLASS_FATAL), 1);
    EXPECT_NE(TEST_messages(gsv).back().text.find("Available files (3) less than min 5"),
              std::string::npos);
    // A limit of 0 lets VCT_init choose the budget itself, which leaves it open to be lowered to
    // 20 afterwards but not raised back.
    budget(0);
    EXPECT_EQ(VDEV_setMaxFiles(gsv, 4), TS_FAIL);
    EXPECT_EQ(TEST_posted(gsv, MSG_VDEV_FILES, MSG_CLASS_FATAL), 2);
    int32_t was = gsv->vdev->budget;
    EXPECT_EQ(VDEV_setMaxFiles(gsv, 20), 0);
    EXPECT_EQ(gsv->vdev->budget, 20);
    EXPECT_EQ(VDEV_setMaxFiles(gsv, was), TS_FAIL) << "the budget only drops";
    // A limit given to VCT_init is final: the later call answers 1, neither success nor TS_FAIL.
    budget(8);
    EXPECT_EQ(VDEV_setMaxFiles(gsv, 6), 1) << "MAXFILES fixed it";
}


TEST_F(Vdev, ReserveTakesHandlesOutOfTheBudget)
{
    budget(10);
    std::vector<VctHandle> hs;
    for (int i = 0; i < 9; i++)
        hs.push_back(share("f" + std::to_string(i), VCT_ACCESS_CREATE));
    EXPECT_EQ(gsv->vdev->openReal, 9);
    // Taking 3 from a budget of 10 leaves 7 while 9 files are open, so some are closed at once to
    // get below it. The negative reserve gives the 3 back.
    EXPECT_EQ(VDEV_reserve(gsv, 3), 0);
    EXPECT_EQ(gsv->vdev->budget, 7);
    EXPECT_LT(gsv->vdev->openReal, 7);
    EXPECT_EQ(VDEV_reserve(gsv, -3), 0);
    EXPECT_EQ(gsv->vdev->budget, 10);
    // Reserving all 10 would leave nothing, so it is refused and the budget stays untouched.
    EXPECT_EQ(VDEV_reserve(gsv, 10), TS_FAIL) << "VDEV keeps one handle";
    EXPECT_EQ(gsv->vdev->budget, 10);
    for (VctHandle h : hs)
        VCT_close(gsv, h, 0);
}


TEST_F(Vdev, ShrinkGivesAHandleBackUnlessTooFewAreOpen)
{
    budget(20);
    std::vector<VctHandle> hs;
    for (int i = 0; i < 6; i++)
        hs.push_back(share("f" + std::to_string(i), VCT_ACCESS_CREATE));
    // Six open files are too few to give one up, so the call fails with a message.
    EXPECT_EQ(VDEV_shrink(gsv), MSG_VDEV_FILES);
    EXPECT_EQ(TEST_posted(gsv, MSG_VDEV_FILES, MSG_CLASS_ERROR), 1);
    EXPECT_NE(TEST_messages(gsv).back().text.find("(5) less than min 5"), std::string::npos);
    hs.push_back(share("f6", VCT_ACCESS_CREATE));
    hs.push_back(share("f7", VCT_ACCESS_CREATE));
    // With eight open the call closes one, and the budget falls from 20 to the 7 that remain, so
    // the freed handle is not taken again.
    EXPECT_EQ(VDEV_shrink(gsv), 0);
    EXPECT_EQ(gsv->vdev->budget, 7);
    EXPECT_EQ(gsv->vdev->openReal, 7);
    for (VctHandle h : hs)
        VCT_close(gsv, h, 0);
}


TEST_F(Vdev, PlainOpenRetriesWhenTheSharedDevicesGiveAHandleBack)
{
    budget(20);
    std::vector<VctHandle> hs;
    for (int i = 0; i < 10; i++)
        hs.push_back(share("f" + std::to_string(i), VCT_ACCESS_CREATE));
    UioFaultPlan plan;
    // The first OS open in this scope fails for want of handles. The plain open then has a shared
    // device give one up, 10 becoming 9, and tries again, so the caller sees success and no
    // message is posted.
    plan.failOpenAt = 1;
    plan.failOpenError = PORT_EMFILE;
    UioFaultScope faults(plan);
    VctHandle h = open("plain", VCT_ACCESS_CREATE);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(UIOFAULT_counts().opens, 2) << "refused, a handle given back, opened";
    EXPECT_EQ(UIOFAULT_counts().closes, 1);
    EXPECT_EQ(gsv->vdev->budget, 9);
    EXPECT_EQ(gsv->vdev->openReal, 9);
    EXPECT_EQ(TEST_posted(gsv, MSG_UIO_OPEN), 0);
    VCT_close(gsv, h, 0);
    for (VctHandle s : hs)
        VCT_close(gsv, s, 0);
}


TEST_F(Vdev, ACachedOpenOfAnUncachedNodeFailsWithAMessage)
{
    VctHandle plain = share("f", VCT_ACCESS_CREATE);
    ASSERT_NE(plain, 0u);
    // The failed open must reset this to 0 and also return the reference it may have taken: the
    // count of the uncached channel is still 1.
    VctHandle h = 7;
    EXPECT_EQ(VCT_open(gsv, 0x41, &h, path("f").c_str(), VCT_ACCESS_UPDATE, 0, nullptr),
              MSG_VCM_NO_FILE);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(TEST_posted(gsv, MSG_VCM_NO_FILE, MSG_CLASS_ERROR), 1);
    EXPECT_EQ(TEST_lastInternalError(gsv), "");
    EXPECT_EQ(VCT_openCount(gsv, plain), 1);
    VCT_close(gsv, plain, 0);
}


TEST_F(Vdev, DescribeNamesTheChannel)
{
    VctHandle h = share("f", VCT_ACCESS_CREATE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(std::string(VDEV_describe(gsv, h)), path("f"));
    // Bits 16 and up carry the entry number of a sub-file, here 3, which is shown in brackets
    // after the container's path. Handles without a node are shown in hex.
    EXPECT_EQ(std::string(VDEV_describe(gsv, h | VCT_H_VDIR | (3u << 16))), path("f") + "[3]");
    EXPECT_STREQ(VDEV_describe(gsv, 0x02000007u), "0x2000007");
    EXPECT_STREQ(VDEV_describe(gsv, 0x0100FFFFu), "0x100FFFF") << "no such node";
    VCT_close(gsv, h, 0);
}


// Each OS fault reaches the caller as a status; what a call reported
// written reads back.
TEST_F(Vdev, OsFaultsReachTheCaller)
{
    struct Case {
        const char* what;
        UioFaultPlan plan;
    };
    std::vector<Case> cases;
    // Three kinds of fault at the first, second and third call of their sort make nine cases.
    for (int at = 1; at <= 3; at++) {
        Case c{"failed write", {}};
        c.plan.noSpaceAt = at;
        cases.push_back(c);
        c = Case{"short write", {}};
        c.plan.shortWriteAt = at;
        c.plan.shortWriteBytes = 3;
        cases.push_back(c);
        c = Case{"failed fsync", {}};
        c.plan.failSyncAt = at;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "f";
        std::string expect;
        {
            UioFaultScope faults(c.plan);
            VctHandle h = share(name, VCT_ACCESS_CREATE);
            ASSERT_NE(h, 0u);
            bool failed = false;
            const char* chunks[] = {"first-", "second-", "third-"};
            for (const char* chunk : chunks) {
                int32_t n = (int32_t)std::strlen(chunk);
                int32_t r = VCT_write(gsv, h, -1, n, chunk);
                // expect collects what the calls reported as written. A short write of 3 on the
                // second chunk, for example, adds "sec" and leaves "first-sec".
                if (r != n)
                    failed = true;
                // A failed write returns a negative value, which must not be used as a length.
                if (r > 0)
                    expect += std::string(chunk, (size_t)r);
                if (r != n)
                    break;
                // A failed commit does not end the loop: the bytes were reported written, so they
                // still belong to expect.
                if (VCT_sync(gsv, h, VCT_SYNC_COMMIT) != 0)
                    failed = true;
            }
            // The close can be the call that reports the fault, so its status counts as well.
            if (VCT_close(gsv, h, 0) != 0)
                failed = true;
            EXPECT_TRUE(failed);
        }
        EXPECT_EQ(contents(path(name)), expect);
        // The next case uses the same name and must not find bytes from this one.
        unlink(path(name).c_str());
        TEST_clearMessages(gsv);
    }
}

}  // namespace
