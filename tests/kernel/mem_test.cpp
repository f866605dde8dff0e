// The memory layer: callbacks and accounting, the budget, the allocators.
#include "files/io.h"
#include "kernel/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/vos.h"
#include "language/date.h"
#include "support/fault_alloc.h"
#include "support/test_context.h"

namespace {

// Checks allocation, its accounting, the memory budget and the allocator objects on a context
// whose blocks come from the fault allocator, which can be told to fail a chosen request. The
// fixture compares the live blocks with a fixed base before it frees the context and expects none
// afterwards, so a leak shows up in the test that caused it. Budget tests write the counters in
// MemState directly and pass in made-up machine figures, so their results don't depend on the
// machine. Setting up and ending a context are tested without the fixture, on contexts built by
// hand.
class MemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FAULT_reset();
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        // Points into the context itself, so it is valid only until TEST_contextFree.
        m = &gsv->mem;
    }

    void TearDown() override
    {
        // Disarms a failure that a test left pending, so that it can't strike during the clean-up.
        FAULT_failAt(0, false);
        // A message naming a file makes the IoContext on first use.
        IO_term(gsv, nullptr);
        // Has to come before the context is freed, because the counter lives in it. FAULT_live
        // then counts on the allocator's side, where even the base blocks must be gone.
        EXPECT_EQ(m->liveBlocks, baseBlocks());
        TEST_contextFree(gsv);
        EXPECT_EQ(FAULT_live(), 0);
    }

    // The context block, the registry and HEAP0's segment.
    static int32_t baseBlocks() { return 3; }

    GSV*      gsv = nullptr;
    MemState* m = nullptr;
};


// Filling with 0xFF turns the integer fields not set here into -1, the value the budget tests use
// for an unknown figure.
OsMemInfo memInfo(int32_t totalKB, int32_t availKB)
{
    OsMemInfo info;
    std::memset(&info, 0xFF, sizeof info);
    info.physTotalKB = totalKB;
    info.physAvailKB = availKB;
    return info;
}


// A test has to point this at its own storage before the callback runs. The callback ignores the
// size asked for, so the area must be large enough.
uint8_t* altArea;
void* altAlloc(GSV*, uint32_t)
{
    return altArea;
}

}  // namespace


TEST_F(MemTest, ZeroLengthIsRefusedAsAnInternalError)
{
    EXPECT_EQ(MEM_alloc(gsv, 0, 0), nullptr);
    EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: 0-length MEM_alloc()");
    EXPECT_EQ(TEST_posted(gsv, -3, 2), 1);
}


TEST_F(MemTest, BlocksAreCountedAndAccountedInKilobytes)
{
    int32_t kb = m->usedKB, rest = m->remainder;
    void* p = MEM_alloc(gsv, 1500, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m->liveBlocks, baseBlocks() + 1);
    // Compares the total in bytes, as the split depends on the remainder before the call: 1500 is
    // one kilobyte and 476 bytes, and those 476 may carry into another kilobyte.
    EXPECT_EQ(m->usedKB * 1024 + m->remainder, kb * 1024 + rest + 1500);
    EXPECT_GE(m->remainder, 0);
    EXPECT_LT(m->remainder, 1024);
    MEM_free(gsv, p, 1500);
    EXPECT_EQ(m->usedKB, kb);
    EXPECT_EQ(m->remainder, rest);
    MEM_free(gsv, nullptr, 100);   // ignored
}


TEST_F(MemTest, AccountSplitsKilobytesAndBorrows)
{
    // Each row gives the counters before, the bytes added, and the counters after. The remainder
    // stays within 0 to 1023, so a negative change borrows: 5 KB and 10 bytes less 11 bytes is
    // 5119 bytes, that is 4 KB and 1023. The kilobytes themselves may go below zero, as -1 KB plus
    // 1023 bytes stands for -1.
    struct { int32_t kb, rest, bytes, wantKB, wantRest; } cases[] = {
        {0, 0, 1500, 1, 476},   {1, 476, -1500, 0, 0},  {0, 0, -1, -1, 1023},
        {0, 1023, 1, 1, 0},     {5, 10, -1025, 4, 9},   {5, 10, -11, 4, 1023}, {0, 0, 3 << 20, 3072, 0},
    };
    for (auto c : cases) {
        m->usedKB = c.kb;
        m->remainder = c.rest;
        RAM_account(gsv, c.bytes);
        EXPECT_EQ(m->usedKB, c.wantKB) << c.bytes;
        EXPECT_EQ(m->remainder, c.wantRest) << c.bytes;
    }
    m->usedKB = 0;
    m->remainder = 0;
    int32_t usedBefore = RAM_used(gsv);
    // Accounting without a context is ignored and must not touch another context's figures.
    RAM_account(nullptr, 100);
    EXPECT_EQ(RAM_used(nullptr), 0);
    EXPECT_EQ(RAM_used(gsv), usedBefore);
}


TEST_F(MemTest, ZeroFlagZeroesAndTheAllocatorsOwnBytesShowOtherwise)
{
    auto* p = static_cast<uint8_t*>(MEM_alloc(gsv, 64, 0));
    auto* q = static_cast<uint8_t*>(MEM_alloc(gsv, 64, MEM_ZERO));
    EXPECT_EQ(p[10], 0xA5);   // the fault allocator's fill
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(q[i], 0);
    MEM_free(gsv, p, 64);
    MEM_free(gsv, q, 64);
}


TEST_F(MemTest, AlternateCallbackServesFlaggedRequestsWhenSet)
{
    uint8_t area[32];
    altArea = area;
    // While no alternate callback is set, the flag is harmless and the ordinary one serves the
    // request.
    void* plain = MEM_alloc(gsv, 32, MEM_ALTERNATE);   // no alternate yet
    EXPECT_NE(plain, area);
    MEM_free(gsv, plain, 32);
    m->altAlloc = altAlloc;
    EXPECT_EQ(MEM_alloc(gsv, 32, MEM_ALTERNATE | MEM_ZERO), area);
    // altAlloc hands out the area without writing to it, so the zeroing is done by MEM_alloc
    // whichever callback served.
    EXPECT_EQ(area[31], 0);
    m->liveBlocks--;   // the area is not the fault allocator's to free
    // MEM_alloc had counted this block and its 32 bytes. MEM_free would take both off but also
    // pass the area to the free callback, so they are undone by hand.
    RAM_account(gsv, -32);
    void* other = MEM_alloc(gsv, 32, 0);
    EXPECT_NE(other, area);
    MEM_free(gsv, other, 32);
    m->altAlloc = nullptr;
}


TEST_F(MemTest, ReallocAccountsTheDifferenceAndKeepsTheBlockOnFailure)
{
    int32_t kb = m->usedKB, rest = m->remainder;
    // A null block with old size 0 makes this a plain allocation.
    auto* p = static_cast<uint8_t*>(MEM_realloc(gsv, nullptr, 100, 0, 0));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', 100);
    // The old size matters twice: just the difference of 2900 bytes is accounted, and zeroing
    // starts at byte 100, behind the content that is kept.
    auto* q = static_cast<uint8_t*>(MEM_realloc(gsv, p, 3000, 100, MEM_ZERO));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[99], 'x');
    EXPECT_EQ(q[100], 0);
    EXPECT_EQ(q[2999], 0);
    EXPECT_EQ(m->usedKB * 1024 + m->remainder, kb * 1024 + rest + 3000);

    // Aims the failure at the next request. The old block and the accounting must survive it, so
    // the caller still owns q.
    FAULT_failAt(FAULT_count() + 1, false);
    EXPECT_EQ(MEM_realloc(gsv, q, 5000, 3000, 0), nullptr);
    EXPECT_EQ(m->usedKB * 1024 + m->remainder, kb * 1024 + rest + 3000);
    EXPECT_EQ(q[99], 'x');
    // Resizing to nothing would free the block behind the caller's back.
    EXPECT_EQ(MEM_realloc(gsv, q, 0, 3000, 0), nullptr);
    EXPECT_EQ(q[99], 'x');
    auto* r = static_cast<uint8_t*>(MEM_realloc(gsv, q, 10, 3000, 0));
    EXPECT_EQ(r[9], 'x');
    EXPECT_EQ(m->usedKB * 1024 + m->remainder, kb * 1024 + rest + 10);
    MEM_free(gsv, r, 10);
}


TEST_F(MemTest, FailedCallbacksChangeNoCounter)
{
    int32_t kb = m->usedKB, rest = m->remainder, live = m->liveBlocks;
    FAULT_failAt(FAULT_count() + 1, false);
    // MEM_ZERO is set so that the test also covers zeroing being skipped when there is no block.
    EXPECT_EQ(MEM_alloc(gsv, 5000, MEM_ZERO), nullptr);
    EXPECT_EQ(m->liveBlocks, live);
    EXPECT_EQ(m->usedKB, kb);
    EXPECT_EQ(m->remainder, rest);
}


TEST_F(MemTest, ReportPostsTheLiveCount)
{
    MEM_report(gsv);
    EXPECT_EQ(TEST_posted(gsv, 270, 7), 1);
}


TEST_F(MemTest, HooksWithoutCallersAnswerTheirArgumentAndZero)
{
    int x;
    EXPECT_EQ(MEM_validate(gsv, &x), &x);
    EXPECT_EQ(MEM_compact(gsv), 0);
}


TEST(MemTerm, ClearsTheContextAndHandsItsBlockToTheFreeCallback)
{
    // Static, so the lambda can use it without a capture; a capturing lambda would not convert to
    // the callback's function pointer.
    static bool sawZeroedContext;
    sawZeroedContext = false;
    FAULT_reset();
    GSV local;
    std::memset(&local, 0, sizeof local);
    ASSERT_EQ(MEM_init(&local, FAULT_alloc, nullptr,
                       [](GSV* g, void* block) {
                           // Runs while the context is being freed. Its own free pointer is
                           // already cleared here, so MEM_term has to fetch the callback before it
                           // wipes the context.
                           sawZeroedContext = g == block && g->tag == 0 && g->mem.free == nullptr;
                           FAULT_free(g, block);
                       },
                       FAULT_realloc),
              0);
    // The context's block is allocated through the local one, and the copy then carries over the
    // callbacks and the count that includes this very block. After MEM_term the pointer is dead.
    GSV* gsv = static_cast<GSV*>(MEM_alloc(&local, sizeof(GSV), 0));
    ASSERT_NE(gsv, nullptr);
    std::memcpy(gsv, &local, sizeof local);
    gsv->tag = GSV_TAG;
    MEM_term(gsv);
    EXPECT_TRUE(sawZeroedContext);
    EXPECT_EQ(FAULT_live(), 0);
}


TEST(MemInit, DefaultsStandInForMissingCallbacks)
{
    GSV gsv;
    // Starts from garbage instead of zeros, so a field MEM_init forgets to set fails the checks
    // below.
    std::memset(&gsv, 0x5A, sizeof gsv);
    ASSERT_EQ(MEM_init(&gsv, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(gsv.mem.alloc, nullptr);
    EXPECT_EQ(gsv.mem.altAlloc, nullptr);
    EXPECT_NE(gsv.mem.free, nullptr);
    EXPECT_NE(gsv.mem.realloc, nullptr);
    EXPECT_EQ(gsv.mem.liveBlocks, 0);
    EXPECT_EQ(gsv.mem.spare, 0);
    EXPECT_EQ(gsv.mem.softLimitKB, 0);
    EXPECT_EQ(gsv.mem.lastRecheck, 0u);
    // Set by hand so that a message from the memory layer would not run into a sink pointer made
    // of the fill bytes.
    gsv.flags = GSV_POST_INTERNAL;
    gsv.msg.sink = nullptr;
    void* p = MEM_alloc(&gsv, 100, MEM_ZERO);
    ASSERT_NE(p, nullptr);
    p = MEM_realloc(&gsv, p, 200, 100, 0);
    ASSERT_NE(p, nullptr);
    MEM_free(&gsv, p, 200);
    EXPECT_EQ(gsv.mem.liveBlocks, 0);
    SEMA_mutexDestroy(&gsv, &gsv.mem.mutex);  // the GSV is on the stack: no MEM_term
}


TEST_F(MemTest, SetLimitFromTheMachinesMemory)
{
    // The soft limit is three quarters of a base, and a request above 0 is raised to at least
    // 8192. With 100000 in total and nothing known to be available, the base is 75000 and the
    // limit 56250. With 50000 available and 20000 requested, the request is the base and the limit
    // 15000. An unknown available figure switches rechecks off; a 0 does not.
    struct {
        int32_t request, totalKB, availKB;
        int32_t wantRequest, wantSoft;
        bool rechecksOff;
    } cases[] = {
        {4000, 2000000, 1000000, 8192, 6144, false},    // request raised to the floor
        {0, -1, -1, 0, 24576, true},                    // nothing known: 32768
        {0, 100000, -1, 0, 56250, true},                // three quarters of the total
        {0, 16000, 4000, 0, 6144, false},               // base raised to 8192
        {20000, 64000, 10000, 20000, 7500, false},      // base below the request
        {20000, 64000, 50000, 20000, 15000, false},     // request caps the base
        {5000, -1, -1, 8192, 6144, true},               // no figures: the request
        {9000, -1, 0, 9000, 6750, false},               // nothing available: the request
    };
    for (auto c : cases) {
        // A case can leave the "off" mark behind, which would falsify the next one. Messages are
        // cleared for the same reason, as exactly one is expected each time.
        m->lastRecheck = 0;
        TEST_clearMessages(gsv);
        OsMemInfo info = memInfo(c.totalKB, c.availKB);
        EXPECT_EQ(RAM_applyLimit(gsv, c.request, &info), 0);
        EXPECT_EQ(m->requestedKB, c.wantRequest) << c.request << " " << c.availKB;
        EXPECT_EQ(m->softLimitKB, c.wantSoft) << c.request << " " << c.availKB;
        EXPECT_EQ(m->lastRecheck == MEM_RECHECK_OFF, c.rechecksOff);
        EXPECT_EQ(TEST_posted(gsv, 321, 7), 1);
    }
    EXPECT_EQ(RAM_setLimit(gsv, 0), 0);   // whatever this machine says
    EXPECT_GT(m->softLimitKB, 0);
}


TEST_F(MemTest, RecheckMovesTheSoftLimit)
{
    // With 5000 used and 40000 available, the new limit is 5000 + 30000 = 35000, or 10000 if that
    // was requested. With 1000 used and 4000 available it would be 4000, below 8192, so the old
    // limit stays. With nothing available the used amount is taken even though it is below 8192.
    struct {
        int32_t used, request, soft, availKB, status;
        int32_t wantSoft;
        bool rechecksOff;
    } cases[] = {
        {5000, 0, 9000, 0, 0, 5000, false},           // nothing available: what is used
        {5000, 10000, 9000, 40000, 0, 10000, false},  // capped by the request
        {5000, 0, 9000, 40000, 0, 35000, false},      // used + three quarters of available
        {1000, 0, 9000, 4000, 0, 9000, false},        // below 8192: unchanged
        {1000, 0, 9000, -1, 0, 9000, true},           // unknown: rechecks off
        {1000, 0, 9000, 40000, -1, 9000, true},       // failed: rechecks off
    };
    for (auto c : cases) {
        m->usedKB = c.used;
        m->requestedKB = c.request;
        m->softLimitKB = c.soft;
        OsMemInfo info = memInfo(100000, c.availKB);
        RAM_applyRecheck(gsv, 1234, c.status, &info);
        EXPECT_EQ(m->softLimitKB, c.wantSoft) << c.used << " " << c.availKB;
        EXPECT_EQ(m->lastRecheck, c.rechecksOff ? MEM_RECHECK_OFF : 1234u);
    }
    m->usedKB = 0;
    m->requestedKB = 0;
}


TEST_F(MemTest, RecheckRunsAtMostEveryTwoSeconds)
{
    RAM_recheck(nullptr);
    m->lastRecheck = 5;
    RAM_recheck(gsv);   // no date context: nothing
    EXPECT_EQ(m->lastRecheck, 5u);

    gsv->dates = reinterpret_cast<DateContext*>(gsv);   // any non-NULL context
    uint32_t now = DT_now(gsv);
    // One second ago is too recent and three are enough; the exact boundary is avoided because the
    // clock may tick between the calls.
    m->lastRecheck = now - 1;
    RAM_recheck(gsv);
    EXPECT_EQ(m->lastRecheck, now - 1);
    m->lastRecheck = now - 3;
    RAM_recheck(gsv);
    // Tests for a change rather than a value, since the recheck may store a new time or, if the
    // machine gives no figures, the "off" mark.
    EXPECT_NE(m->lastRecheck, now - 3);
    m->lastRecheck = MEM_RECHECK_OFF;
    RAM_recheck(gsv);
    EXPECT_EQ(m->lastRecheck, MEM_RECHECK_OFF);
    // The pointer leads to no real date context, so it must be gone before the fixture frees the
    // context.
    gsv->dates = nullptr;
}


TEST_F(MemTest, HeadroomIsWhatTheSoftLimitLeaves)
{
    // Headroom does not go below zero: 7000 used under a limit of 6144 gives 0. A limit of 0 gives
    // 0 as well, not unlimited room.
    struct { int32_t soft, used, want; } cases[] = {
        {6144, 1000, 5144}, {6144, 7000, 0}, {0, 100, 0}, {100, 100, 0},
    };
    int32_t kb = m->usedKB;
    for (auto c : cases) {
        m->softLimitKB = c.soft;
        m->usedKB = c.used;
        EXPECT_EQ(RAM_headroom(gsv), c.want);
    }
    m->usedKB = kb;
    EXPECT_EQ(RAM_headroom(nullptr), 0);
    RAM_term(gsv, nullptr);
}


TEST_F(MemTest, RuntimeHeapAllocatorZeroFills)
{
    Allocator* a = VMEM_osNew("os");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "os");
    auto* p = static_cast<uint8_t*>(a->alloc(a, 100));
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(p[i], 0);
    p = static_cast<uint8_t*>(a->realloc(a, p, 200));
    ASSERT_NE(p, nullptr);
    a->free(a, p);
    a->free(a, nullptr);
    // The length includes the NUL: "abc" needs 4 to come out as a terminated string.
    char* copy = static_cast<char*>(VMEM_dup(gsv, a, "abc", 4));
    EXPECT_STREQ(copy, "abc");
    a->free(a, copy);
    a->release(a);
}


TEST_F(MemTest, HeapAllocatorOwnsItsHeapOrOnlyItsRecord)
{
    Allocator* own = VMEM_heapNew(gsv, "mine");
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->name, "mine");
    // The new heap is linked directly behind heap0, which is how the test gets at it and later
    // sees it gone.
    HEAP* h = gsv->heap0->next;
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, "mine");
    EXPECT_NE(h->mutex, nullptr);
    auto* small = static_cast<uint8_t*>(own->alloc(own, 100));
    auto* huge = static_cast<uint8_t*>(own->alloc(own, 20000));
    EXPECT_EQ(small[99], 0);
    EXPECT_EQ(huge[19999], 0);
    huge = static_cast<uint8_t*>(own->realloc(own, huge, 30000));
    EXPECT_EQ(huge[29999], 0);
    own->free(own, small);
    // huge is deliberately not freed, so this also shows that releasing the allocator takes its
    // remaining blocks along.
    own->release(own);   // the heap goes, blocks and all
    EXPECT_EQ(gsv->heap0->next, nullptr);

    HEAP* mine = HEAP_create(gsv, 0, 0, "wrapped");
    Allocator* wrap = VMEM_heapWrap(gsv, mine);
    ASSERT_NE(wrap, nullptr);
    // Compares addresses: the wrapper borrows the heap's name, so the heap has to outlive it.
    EXPECT_EQ(wrap->name, mine->name);
    void* p = wrap->alloc(wrap, 10);
    wrap->release(wrap);
    EXPECT_EQ(HEAP_free(gsv, mine, p), 0);   // the heap and its blocks stay
    EXPECT_EQ(HEAP_check(gsv, mine, 0), 0);
    HEAP_destroy(gsv, mine);
}


TEST_F(MemTest, TaskAllocatorLivesUntilTheLastBlockAndItselfAreGone)
{
    // The sanitizer build catches an allocator destroyed too early (use
    // after free) or never (leak).
    Allocator* a = VMEM_taskNew(gsv, "task");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "task");
    void* p = a->alloc(a, 16);
    void* q = a->alloc(a, 16);
    // Two blocks are out at this point, and r makes it three. Freeing p and r leaves one, and q
    // brings the count to zero, which ends the allocator. Until then it still serves requests, but
    // after the last free a must not be touched.
    a->release(a);            // blocks are live: it stays
    void* r = a->alloc(a, 32);
    a->free(a, p);
    a->free(a, nullptr);      // nothing to count off
    a->free(a, r);
    a->free(a, q);            // the last one: gone
}


TEST_F(MemTest, TaskAllocatorResizeCountsOnlyBlocksThatComeOrGo)
{
    Allocator* a = VMEM_taskNew(gsv, "task");
    void* p = a->realloc(a, nullptr, 16);   // a new block: counted up
    ASSERT_NE(p, nullptr);
    p = a->realloc(a, p, 64);               // moved: no change
    void* q = a->alloc(a, 8);
    // Size 0 frees the block here, whereas MEM_realloc refuses it. Without the count going down,
    // the free of p below would leave the allocator alive for good.
    EXPECT_EQ(a->realloc(a, q, 0), nullptr);   // gone: counted off
    a->release(a);
    a->free(a, p);                          // the last block
}
