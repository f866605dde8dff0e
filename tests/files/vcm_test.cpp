// The page cache: its size, reads and writes through pages, the write
// paths below (sorted gather writes, the direct path of long writes,
// eviction), what a close or a commit keeps, shrinking, failures below
// reaching the caller, and OS faults at each call in turn.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/msgno.h"
#include "files/uio.h"
#include "files/vcm.h"
#include "files/vct.h"
#include "kernel/gsv.h"
#include "kernel/mem.h"
#include "kernel/port.h"
#include "support/channel_context.h"
#include "support/fault_alloc.h"
#include "support/uio_fault.h"

namespace {

// Exercises the page cache mostly through the channel calls and checks the counts and statuses
// returned, the bytes on disk, and the number and lengths of the OS writes beneath. Where those
// matter, a test starts a UioFaultScope after its setup so that counting begins at zero, and a
// plan given to the scope injects the faults. The pages, 1024 bytes each, belong to gsv->pageCache
// and are shared by its files, so the eviction tests fix their number with pages() before opening
// anything. Written bytes stay there until a commit, a close, an eviction or a long write sends
// them below.
size_t openDescriptors()
{
    // The iterator's own descriptor is counted as well, which does no harm as long as results are
    // only compared with each other.
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        n++;
    }
    return n;
}


class Vcm : public ChannelTest {
protected:
    // The status of the open is dropped, so callers must test the handle, which is 0 after a
    // failure. Device and kind together make the 0x41 found in the handle's top byte.
    VctHandle cached(const std::string& name, uint16_t access)
    {
        VctHandle h = 0;
        VCT_open(gsv, (int32_t)VCT_DEVICE_VDEV | (int32_t)VCT_KIND_CACHED, &h, path(name).c_str(), access, 0,
                 nullptr);
        return h;
    }

    // Builds the cache anew. A failed assertion here ends only this helper, not the test that
    // called it.
    void pages(int32_t n) { ASSERT_EQ(VCT_init(gsv, 0, n), 0); }

    // The pattern repeats every 23 bytes, and 1024 = 44 * 23 + 12, so neighbouring pages begin at
    // different points of it and a page put in the wrong place shows up.
    static std::string pattern(size_t n, char seed)
    {
        std::string s(n, 0);
        for (size_t i = 0; i < n; i++)
            s[i] = (char)(seed + (char)(i % 23));
        return s;
    }
};


TEST_F(Vcm, DefaultPagesFollowTheMemoryHeadroom)
{
    // A tenth of the headroom in KB becomes the page count, held between 32 and 4096: 2000 gives
    // 200, 100 would give 10 and is raised to 32, 400000 is cut to 4096. With no soft limit, the
    // zero case, the answer is 1024.
    struct Case {
        int32_t headroomKB;
        int32_t pages;
    } cases[] = {{0, 1024}, {2000, 200}, {100, 32}, {40960, 4096}, {400000, 4096}};
    for (const Case& c : cases) {
        // The limit is set relative to the memory in use, so the result does not depend on what
        // the fixture has already allocated.
        gsv->mem.softLimitKB = c.headroomKB == 0 ? 0 : gsv->mem.usedKB + c.headroomKB;
        EXPECT_EQ(VCM_defaultPages(gsv), c.pages) << c.headroomKB;
    }
    gsv->mem.softLimitKB = 0;
    pages(10);
    EXPECT_EQ(gsv->pageCache->pageCount, 32) << "DISKCACHE of 10";
}


// Kept outside the test because the allocator hook is a plain function that is handed only gsv and
// a size.
int64_t bigRequests;

// The alternate allocator refuses more than 1 MB at once.
void* smallOnly(GSV* gsv, uint32_t size)
{
    if (size > 1024 * 1024) {
        bigRequests++;
        return nullptr;
    }
    return FAULT_alloc(gsv, size);
}

void* nothing(GSV*, uint32_t)
{
    return nullptr;
}


TEST_F(Vcm, PageMemoryHalvesUntilItFits)
{
    gsv->mem.altAlloc = smallOnly;
    bigRequests = 0;
    pages(4096);
    // 4096 and 2048 pages need 4 MB and 2 MB and are refused; 1024 pages take exactly 1 MB, which
    // smallOnly lets through. A single byte added to that request would halve the count once more.
    EXPECT_EQ(gsv->pageCache->pageCount, 1024);
    EXPECT_EQ(bigRequests, 2) << "4096 and 2048 pages were tried first";
    gsv->mem.altAlloc = nothing;
    // When even the smallest request is refused the halving must end in a failure, and gsv must
    // not keep a pointer to the earlier cache.
    EXPECT_EQ(VCT_init(gsv, 0, 64), TS_FAIL);
    EXPECT_EQ(gsv->pageCache, nullptr);
    gsv->mem.altAlloc = nullptr;
    pages(0);
}


TEST_F(Vcm, WritesStayInPagesUntilACommit)
{
    VctHandle h = cached("f", VCT_ACCESS_CREATE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(h >> 24, 0x41u);
    char buf[8];
    EXPECT_EQ(VCT_read(gsv, h, 0, 8, buf), 0) << "past the logical size";
    std::string data = pattern(3000, 'a');
    // Offset -1 writes at the current position, which is still 0 because the read before it moved
    // nothing.
    EXPECT_EQ(VCT_write(gsv, h, -1, 3000, data.data()), 3000);
    EXPECT_EQ(VCT_size(gsv, h), 3000);
    EXPECT_EQ(contents(path("f")), "") << "the size on disk stays";
    UioFaultScope faults;
    EXPECT_EQ(VCT_sync(gsv, h, VCT_SYNC_COMMIT), 0);
    EXPECT_EQ(contents(path("f")), data);
    EXPECT_EQ(UIOFAULT_counts().writes, 1) << "three pages, one gather write";
    EXPECT_EQ(UIOFAULT_counts().syncs, 1) << "the commit reaches the disk";
    std::string back(3000, 0);
    EXPECT_EQ(VCT_read(gsv, h, 0, 3000, back.data()), 3000);
    EXPECT_EQ(back, data);
    EXPECT_EQ(UIOFAULT_counts().reads, 0) << "served from the pages";
    EXPECT_EQ(VCT_close(gsv, h, 0), 0);
}


TEST_F(Vcm, PagesWrittenOutOfOrderGoBackSorted)
{
    VctHandle h = cached("f", VCT_ACCESS_CREATE);
    ASSERT_NE(h, 0u);
    std::string all;
    // Pages are dirtied from the last to the first, so a write-back in order of use would need
    // many separate writes.
    for (int i = 15; i >= 0; i--) {
        std::string page = pattern(1024, (char)('A' + i));
        ASSERT_EQ(VCT_write(gsv, h, i * 1024, 1024, page.data()), 1024);
    }
    for (int i = 0; i < 16; i++)
        all += pattern(1024, (char)('A' + i));
    UioFaultScope faults;
    EXPECT_EQ(VCT_close(gsv, h, VCT_SYNC_COMMIT), 0);
    // The file is first given its size (one byte at the end), then the
    // pages go in one gather write.
    EXPECT_EQ(UIOFAULT_counts().writes, 2);
    EXPECT_EQ(UIOFAULT_counts().writeLengths[0], 1);
    EXPECT_EQ(UIOFAULT_counts().writeLengths[1], 16384);
    EXPECT_EQ(contents(path("f")), all);
}


TEST_F(Vcm, LongWritesGoStraightBelowBetweenAHeadAndATail)
{
    VctHandle h = cached("f", VCT_ACCESS_CREATE);
    ASSERT_NE(h, 0u);
    std::string data = pattern(20000, 'k');
    UioFaultScope faults;
    // The head runs from 100 to 1024, the direct part covers the 18 whole pages up to 19456, and
    // 20100 - 19456 = 644 bytes remain for the tail, which reaches the disk at the close.
    EXPECT_EQ(VCT_write(gsv, h, 100, 20000, data.data()), 20000);
    // 924 bytes through the page (written back whole with its zeros),
    // 18 KB straight, 644 bytes left in a page.
    ASSERT_EQ(UIOFAULT_counts().writes, 2);
    EXPECT_EQ(UIOFAULT_counts().writeLengths[0], 1024);
    EXPECT_EQ(UIOFAULT_counts().writeLengths[1], 18432);
    EXPECT_EQ(VCT_size(gsv, h), 20100);
    EXPECT_EQ(VCT_close(gsv, h, 0), 0);
    EXPECT_EQ(contents(path("f")), std::string(100, 0) + data);
}


TEST_F(Vcm, ACloseWithFlagsZeroKeepsTheWrites)
{
    VctHandle h = cached("f", VCT_ACCESS_CREATE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(VCT_write(gsv, h, 0, 5, "hello"), 5);
    // Flags 0 ask for no commit, yet the dirty page must still be written below before the handle
    // goes away.
    EXPECT_EQ(VCT_close(gsv, h, 0), 0);
    EXPECT_EQ(contents(path("f")), "hello");
}


TEST_F(Vcm, OneUsersCloseKeepsAnotherUsersWrites)
{
    VctHandle a = cached("f", VCT_ACCESS_CREATE);
    VctHandle b = cached("f", VCT_ACCESS_UPDATE);
    ASSERT_NE(a, 0u);
    // Opening the same file again gives the same handle and raises its open count, so the first
    // close only lowers the count and must leave the pages alone.
    ASSERT_EQ(a, b);
    EXPECT_EQ(VCT_openCount(gsv, a), 2);
    EXPECT_EQ(VCT_write(gsv, a, 0, 4, "AAAA"), 4);
    EXPECT_EQ(VCT_write(gsv, b, 4096, 4, "BBBB"), 4);
    EXPECT_EQ(VCT_close(gsv, a, 0), 0);
    char buf[4] = {};
    EXPECT_EQ(VCT_read(gsv, b, 0, 4, buf), 4);
    EXPECT_EQ(std::string(buf, 4), "AAAA");
    EXPECT_EQ(VCT_read(gsv, b, 4096, 4, buf), 4);
    EXPECT_EQ(std::string(buf, 4), "BBBB");
    EXPECT_EQ(VCT_close(gsv, b, 0), 0);
    std::string on = contents(path("f"));
    ASSERT_EQ(on.size(), 4100u);
    EXPECT_EQ(on.substr(0, 4), "AAAA");
    EXPECT_EQ(on.substr(4096), "BBBB");
}


TEST_F(Vcm, AFailedCommitIsAStatus)
{
    VctHandle h = cached("f", VCT_ACCESS_CREATE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(VCT_write(gsv, h, 0, 5, "hello"), 5);
    UioFaultPlan plan;
    plan.failSyncAt = 1;
    UioFaultScope faults(plan);
    EXPECT_NE(VCT_sync(gsv, h, VCT_SYNC_COMMIT), 0);
    // The planned fault is used up by the call above; here only the not-supported answer is ruled
    // out, whatever else the commit returns.
    EXPECT_NE(IO_commit(gsv, h), VCT_NOT_SUPPORTED);
    EXPECT_EQ(VCT_sync(gsv, h, VCT_SYNC_COMMIT), 0) << "the next one works";
    EXPECT_EQ(VCT_close(gsv, h, 0), 0);
}


TEST_F(Vcm, AReadFailureBelowIsAStatus)
{
    put(path("f"), pattern(3000, 'r'));
    VctHandle h = cached("f", VCT_ACCESS_UPDATE);
    ASSERT_NE(h, 0u);
    char buf[100];
    {
        UioFaultPlan plan;
        plan.failReadAt = 1;
        UioFaultScope faults(plan);
        EXPECT_LT(VCT_read(gsv, h, 0, 100, buf), 0);
    }
    TEST_clearMessages(gsv);
    {
        UioFaultPlan plan;
        plan.shortReadAt = 1;
        plan.shortReadBytes = 10;
        UioFaultScope faults(plan);
        // The page at 1024 lies wholly inside the 3000 bytes of the file, so 10 bytes cannot mean
        // the end of the file. Unlike a plain channel, which returns a short count, the cache must
        // fail, as the rest of the page would be undefined.
        EXPECT_EQ(VCT_read(gsv, h, 1024, 100, buf), MSG_VCM_PAGE_READ);
        EXPECT_EQ(TEST_posted(gsv, MSG_VCM_PAGE_READ, MSG_CLASS_ERROR), 1);
    }
    // Had the half-filled page stayed in the cache, this read would be served from it without
    // going to the disk.
    EXPECT_EQ(VCT_read(gsv, h, 1024, 100, buf), 100) << "nothing stale was kept";
    EXPECT_EQ(std::string(buf, 100), pattern(3000, 'r').substr(1024, 100));
    VCT_close(gsv, h, 0);
}


TEST_F(Vcm, ShrinkingDropsAndTrimsPages)
{
    put(path("f"), std::string(5000, 'x'));
    VctHandle h = cached("f", VCT_ACCESS_UPDATE);
    ASSERT_NE(h, 0u);
    std::string data = pattern(5000, 'd');
    ASSERT_EQ(VCT_write(gsv, h, 0, 5000, data.data()), 5000);
    // The cut falls 476 bytes into the second page: that page is trimmed and the ones after it are
    // dropped although they are dirty.
    EXPECT_EQ(VCT_setSize(gsv, h, 1500, VCT_SIZE_ABSOLUTE), 1500);
    EXPECT_EQ(VCT_size(gsv, h), 1500);
    UioFaultScope faults;
    // Growing the file again past the cut makes bytes 1500 to 2999 readable, so leftovers in the
    // trimmed page or on disk would show here.
    EXPECT_EQ(VCT_write(gsv, h, 3000, 1, "y"), 1);
    EXPECT_EQ(VCT_sync(gsv, h, VCT_SYNC_COMMIT), 0);
    // The counts keep the lengths of the first 32 writes only, hence the second bound.
    for (int i = 0; i < UIOFAULT_counts().writes && i < 32; i++)
        EXPECT_GT(UIOFAULT_counts().writeLengths[i], 0) << i;
    std::string back(3001, 0);
    ASSERT_EQ(VCT_read(gsv, h, 0, 3001, back.data()), 3001);
    EXPECT_EQ(back.substr(0, 1500), data.substr(0, 1500));
    EXPECT_EQ(back.substr(1500, 1500), std::string(1500, 0)) << "no old bytes come back";
    EXPECT_EQ(back[3000], 'y');
    VCT_close(gsv, h, 0);
    EXPECT_EQ(contents(path("f")).substr(0, 3001), back);
}


TEST_F(Vcm, EvictionWritesADirtyFileButItsLastPage)
{
    pages(32);
    VctHandle a = cached("a", VCT_ACCESS_CREATE);
    ASSERT_NE(a, 0u);
    std::string data = pattern(10 * 1024, 'e');
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(VCT_write(gsv, a, i * 1024, 1024, data.data() + i * 1024), 1024);
    put(path("b"), pattern(40 * 1024, 'b'));
    VctHandle b = cached("b", VCT_ACCESS_READ);
    ASSERT_NE(b, 0u);
    UioFaultScope faults;
    char buf[1024];
    // File a holds 10 of the 32 pages, so reading 40 pages of b must push some of them out.
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(VCT_read(gsv, b, i * 1024, 1024, buf), 1024) << i;
    ASSERT_GE(UIOFAULT_counts().writes, 1);
    EXPECT_EQ(UIOFAULT_counts().writeLengths[0], 9 * 1024) << "one gather write of nine pages";
    // The tenth page was held back by the eviction and goes out with this close.
    EXPECT_EQ(VCT_close(gsv, a, 0), 0);
    EXPECT_EQ(contents(path("a")), data);
    VCT_close(gsv, b, 0);
}


TEST_F(Vcm, PagesLentOutArePinned)
{
    VctHandle h = cached("f", VCT_ACCESS_CREATE);
    ASSERT_NE(h, 0u);
    void*     m1 = nullptr;
    void*     m2 = nullptr;
    uintptr_t t1 = 0;
    uintptr_t t2 = 0;
    // Each getPage adds a pin to the page and each releasePage takes one off, so the two calls
    // need exactly two releases; the third one below finds no pin left.
    ASSERT_EQ(VCT_getPage(gsv, h, 1024, 0, &m1, &t1), 0);
    ASSERT_EQ(VCT_getPage(gsv, h, 1024, 0, &m2, &t2), 0);
    EXPECT_EQ(m1, m2);
    std::memcpy(m1, "page", 4);
    // The length tells how far into the page the data reaches: 1024 + 4 gives the new size of
    // 1028, though the page is still pinned by the second user.
    EXPECT_EQ(VCT_releasePage(gsv, h, 1024, 4, VCT_PAGE_MODIFIED, m1, t1), 0);
    EXPECT_EQ(VCT_size(gsv, h), 1028);
    EXPECT_EQ(VCT_releasePage(gsv, h, 1024, 4, 0, m2, t2), 0);
    EXPECT_EQ(VCT_releasePage(gsv, h, 1024, 4, 0, m2, t2), MSG_VCM_PINNED) << "released twice";
    EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: error -32628");
    EXPECT_EQ(VCT_close(gsv, h, 0), 0);
    EXPECT_EQ(contents(path("f")), std::string(1024, 0) + "page");
}


TEST_F(Vcm, SeekSizeAndFlagsPassThrough)
{
    VctHandle h = cached("f", VCT_ACCESS_CREATE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(IO_write(gsv, h, "0123456789", 10), 10);
    EXPECT_EQ(IO_seek(gsv, h, -4, 2), 6);
    char buf[4];
    EXPECT_EQ(IO_read(gsv, h, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    // The read left the position at 10, so going back 20 would end at -10; this is refused with
    // -1.
    EXPECT_EQ(IO_seek(gsv, h, -20, 1), -1);
    EXPECT_EQ(VCT_setSize(gsv, h, 100000, VCT_SIZE_ABSOLUTE | VCT_SIZE_ZERO), 100000);
    EXPECT_EQ(contents(path("f")).size(), 100000u) << "a large growth goes below at once";
    EXPECT_EQ(VCT_setFlags(gsv, h, -1, 0x40, 1), 0);
    EXPECT_EQ(VCT_close(gsv, h, 0), 0);
    EXPECT_EQ(contents(path("f")).substr(0, 10), "0123456789");
}


TEST_F(Vcm, LongReadsOfReadOnlyFilesBypassThePages)
{
    std::string data = pattern(9000, 'q');
    put(path("f"), data);
    VctHandle h = cached("f", VCT_ACCESS_READ);
    ASSERT_NE(h, 0u);
    UioFaultScope faults;
    std::string back(5000, 0);
    EXPECT_EQ(IO_read(gsv, h, back.data(), 5000), 5000);
    EXPECT_EQ(UIOFAULT_counts().reads, 1);
    // Reads that skip the pages must still advance the channel's position: the second starts at
    // 5000 and finds 4000 of the 9000 bytes left.
    EXPECT_EQ(IO_read(gsv, h, back.data(), 5000), 4000) << "the position moved on";
    EXPECT_EQ(back.substr(0, 4000), data.substr(5000));
    VCT_close(gsv, h, 0);
}


TEST_F(Vcm, ACachedKindWithoutACacheRecordFailsItsOpen)
{
    put(path("f"), "x");
    size_t fds = openDescriptors();
    // Starts as a non-zero value so that the check for 0 proves the failing open cleared it.
    VctHandle h = 5;
    EXPECT_EQ(VCT_open(gsv, 0x42, &h, path("f").c_str(), VCT_ACCESS_READ, 0, nullptr),
              MSG_VCM_NO_FILE);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(TEST_posted(gsv, MSG_VCM_NO_FILE, MSG_CLASS_ERROR), 1);
    EXPECT_EQ(TEST_lastInternalError(gsv), "");
    EXPECT_EQ(openDescriptors(), fds) << "nothing left open";
}


TEST_F(Vcm, TheCacheClassRefusesOpens)
{
    VctHandle h = 0;
    EXPECT_EQ(CacheClass.open(gsv, &CacheClass, 0, &h, "x", 0, 0, nullptr), VCT_REFUSED);
    EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: error -32638");
}


TEST_F(Vcm, AFailedWriteBackDuringEvictionIsAStatus)
{
    pages(32);
    VctHandle h = cached("f", VCT_ACCESS_CREATE);
    ASSERT_NE(h, 0u);
    UioFaultPlan plan;
    // The cache has 32 pages for 40 writes, so a write-back has to happen inside one of the later
    // VCT_write calls, and that first one finds no space.
    plan.noSpaceAt = 1;
    UioFaultScope faults(plan);
    std::string model;
    bool failed = false;
    for (int i = 0; i < 40; i++) {
        std::string page = pattern(1024, (char)('a' + i));
        int32_t r = VCT_write(gsv, h, i * 1024, 1024, page.data());
        if (r != 1024) {
            EXPECT_LT(r, 0) << "a status, not a count";
            failed = true;
        }
        // A refused page is modelled as zeros to keep the offsets and the total size right, since
        // later writes land beyond it.
        model += r == 1024 ? page : std::string(1024, 0);
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(VCT_close(gsv, h, 0), 0);
    std::string on = contents(path("f"));
    ASSERT_EQ(on.size(), model.size());
    for (size_t i = 0; i < 40; i++) {
        // A zero first byte marks a page whose write was refused; every pattern page starts with a
        // non-zero byte. What the file holds at a refused page is left unchecked.
        if (model[i * 1024] != 0) {
            EXPECT_EQ(on.substr(i * 1024, 1024), model.substr(i * 1024, 1024)) << i;
        }
    }
}


// Sub-files of a container: every dirty page but each file's last goes
// out in one pass; a pass that cannot place its pages keeps them dirty.
TEST_F(Vcm, ContainerPassKeepsPagesItCannotPlace)
{
    VcmFile sub{};
    // The container's handle with the sub-file number 2 in the bits from 16 up. VCM_containerFlush
    // is given the handle without that number and finds the sub-file through the rest.
    sub.handle = (int32_t)(0x11000005u | (2u << 16));
    sub.size = 3 * 1024;
    // The cache now refers to this local record, so it must be removed again before the test
    // returns.
    ASSERT_EQ(VCM_fileAdd(gsv, &sub), 0);
    for (int32_t i = 0; i < 3; i++) {
        VcmPage* p = nullptr;
        ASSERT_EQ(VCM_pageLoad(gsv, 0, &sub, i * 1024, &p, 0), 0);
        p->flags |= VCM_P_DIRTY;
    }
    EXPECT_EQ(VCM_containerFlush(gsv, 0x11000005u, 0), TS_FAIL) << "no container space yet";
    for (int32_t i = 0; i < 3; i++) {
        // A failed pass that dropped the pages or cleared their dirty flag would lose the data
        // without a second chance.
        VcmPage* p = VCM_pageFind(gsv, &sub, i * 1024);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_TRUE(p->flags & VCM_P_DIRTY) << i;
    }
    EXPECT_EQ(VCM_containerFlush(gsv, 0x12000005u, 0), 0) << "another container: nothing";
    // Removal frees the pages even while they are dirty, without writing them.
    EXPECT_EQ(VCM_fileRemove(gsv, &sub), 0);
    EXPECT_EQ(gsv->pageCache->freeCount, gsv->pageCache->pageCount) << "no page outlives its file";
    EXPECT_EQ(VCM_fileRemove(gsv, &sub), MSG_VCM_NO_FILE);
    EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: error -32631");
}


// A scenario of writes and commits over a cached channel with one OS
// fault: every failure reaches a caller as a status, and every byte
// written before a commit that answered 0 reads back.
struct Step {
    int32_t offset;
    int32_t length;
    bool    commit;
};

// The steps overlap: 12000 bytes at 100 cover the still uncommitted 300 at 5000. The write at
// 20000 starts beyond the end at 12100 and leaves a gap of zeros.
const Step kSteps[] = {
    {0, 700, false}, {700, 2000, true}, {5000, 300, false}, {100, 12000, true},
    {20000, 1024, false}, {3000, 50, true},
};


// Works on a copy, so the committed state and the running model stay apart. The string is
// lengthened first because replace() throws when the offset lies past the end.
std::string applied(const std::string& file, int32_t offset, const std::string& data)
{
    std::string s = file;
    if (s.size() < (size_t)offset + data.size())
        s.resize((size_t)offset + data.size(), 0);
    s.replace((size_t)offset, data.size(), data);
    return s;
}


TEST_F(Vcm, OsFaultsAtEachCallReachTheCaller)
{
    struct Kind {
        const char* what;
        void (*plan)(UioFaultPlan&, int32_t);
    } kinds[] = {
        {"failed write", [](UioFaultPlan& p, int32_t at) { p.noSpaceAt = at; }},
        {"short write",
         [](UioFaultPlan& p, int32_t at) {
             p.shortWriteAt = at;
             p.shortWriteBytes = 100;
         }},
        {"failed fsync", [](UioFaultPlan& p, int32_t at) { p.failSyncAt = at; }},
    };
    int32_t faultsHit = 0;
    for (const Kind& kind : kinds) {
        // The fault moves one call further in each run, until the scenario makes fewer calls than
        // that.
        for (int32_t at = 1;; at++) {
            SCOPED_TRACE(std::string(kind.what) + " at call " + std::to_string(at));
            UioFaultPlan plan;
            kind.plan(plan, at);
            std::string committed;     // what the last good commit holds
            std::string model;
            bool failed = false;
            bool hit = false;
            {
                UioFaultScope faults(plan);
                VctHandle h = cached("f", VCT_ACCESS_CREATE);
                ASSERT_NE(h, 0u);
                for (const Step& s : kSteps) {
                    std::string data = pattern((size_t)s.length, (char)('a' + s.offset % 7));
                    int32_t r = VCT_write(gsv, h, s.offset, s.length, data.data());
                    // After a short write only the bytes reported as written enter the model.
                    if (r > 0)
                        model = applied(model, s.offset, data.substr(0, (size_t)r));
                    if (r != s.length)
                        failed = true;
                    if (s.commit) {
                        // Only a commit that answered 0 moves the model into the promised state;
                        // after a failed one the older promise stands.
                        if (VCT_sync(gsv, h, VCT_SYNC_COMMIT) == 0)
                            committed = model;
                        else
                            failed = true;
                    }
                }
                if (VCT_close(gsv, h, 0) != 0)
                    failed = true;
                const UioFaultCounts& n = UIOFAULT_counts();
                int32_t calls = plan.failSyncAt != 0 ? n.syncs : n.writes;
                // A short write is a fault only if the call asked for more than the 100 bytes it
                // is cut to. Past the 32 recorded lengths that cannot be looked up, and the fault
                // is taken as hit.
                hit = calls >= at
                      && (plan.shortWriteAt == 0 || at > 32 || n.writeLengths[at - 1] > 100);
                // Marks the last run, in which the fault was never reached. The loop ends further
                // down, after the contents of this undisturbed run have been checked too.
                if (calls < at)
                    at = -1;
            }
            if (hit) {
                EXPECT_TRUE(failed) << "the fault reached no caller";
                faultsHit++;
            }
            // A byte holds what the last good commit had, or what a later
            // reported write put there.
            std::string on = contents(path("f"));
            ASSERT_GE(on.size(), committed.size());
            for (size_t i = 0; i < committed.size(); i++) {
                if (on[i] != committed[i] && (i >= model.size() || on[i] != model[i])) {
                    ADD_FAILURE() << "byte " << i << " lost";
                    break;
                }
            }
            // The next run has to start without the file, or old bytes could hide a loss.
            unlink(path("f").c_str());
            TEST_clearMessages(gsv);
            if (at < 0)
                break;
            // Keeps a scenario whose number of calls never settles from looping for ever.
            ASSERT_LT(at, 60);
        }
    }
    // Without this floor the test would also pass if the plans never took effect.
    EXPECT_GE(faultsHit, 12);
}

}  // namespace
