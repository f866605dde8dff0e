// Every allocation failed in turn, once and from then on: each call of the
// heap, pool and budget paths answers its failure status (and fails only
// when an allocation really failed), nothing leaks, the accounting comes
// back to where it was, and the heaps stay consistent.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/heap.h"
#include "kernel/mem.h"
#include "kernel/mpool.h"
#include "support/fault_alloc.h"
#include "support/test_context.h"
#include "support/vos_fault.h"

namespace {

// The bool parameter picks the way of failing: false fails one allocation, true fails that one and
// those after it. setup() and teardown() are not gtest's own hooks. The tests hand them to
// FAULT_eachFailure, so that one test can go through many runs, each with a fresh context.
class AllocFaultTest : public ::testing::TestWithParam<bool> {
protected:
    bool persistent() const { return GetParam(); }

    // The figures are taken after the context exists, so its own blocks belong to the baseline and
    // only what a workload leaves behind can change them.
    void setup()
    {
        FAULT_reset();
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        live = gsv->mem.liveBlocks;
        usedKB = gsv->mem.usedKB;
        remainder = gsv->mem.remainder;
    }

    // The order matters: the counters live in the context and must be compared before it is freed,
    // while FAULT_live() can be zero only after the context's own blocks are gone too.
    void teardown()
    {
        // No heap made by the workload may still be linked behind heap0.
        EXPECT_EQ(gsv->heap0->next, nullptr);
        EXPECT_EQ(HEAP0_check(gsv, 0), 0);
        EXPECT_EQ(gsv->mem.liveBlocks, live);
        EXPECT_EQ(gsv->mem.usedKB, usedKB);
        EXPECT_EQ(gsv->mem.remainder, remainder);
        TEST_contextFree(gsv);
        EXPECT_EQ(FAULT_live(), 0);
    }

    // A call may fail only when an allocation failed during it.
    void sound(bool ok, int64_t failuresBefore, const char* what)
    {
        // The count must be read right before the call under test. An older one would let an
        // earlier failure excuse this call.
        EXPECT_TRUE(ok || FAULT_failures() > failuresBefore) << what;
    }

    void heapWorkload();
    void poolWorkload();
    void allocatorWorkload();

    GSV*    gsv = nullptr;
    int32_t live = 0, usedKB = 0, remainder = 0;
};


void AllocFaultTest::heapWorkload()
{
    int64_t f = FAULT_failures();
    HEAP* h = HEAP_create(gsv, 1, 1, "F");
    sound(h != nullptr, f, "HEAP_create");
    // There is nothing to undo here; teardown() then shows whether the failed creation left
    // anything behind.
    if (!h)
        return;
    std::vector<void*> blocks;
    // Sizes run from 50 to 2233 bytes (50 + 59 * 37), and each third block, starting with the
    // first, gets colour 7 for the HEAP_free_color call below. A failed block is skipped and the
    // loop goes on, so the heap is also used after a failure.
    for (int i = 0; i < 60; i++) {
        f = FAULT_failures();
        void* p = HEAP_alloc(gsv, h, 50 + i * 37, i % 3 ? 0 : 7);
        sound(p != nullptr, f, "HEAP_alloc");
        if (p)
            blocks.push_back(p);
    }
    // The sizes are 9000, 14000 and 19000 bytes; the middle block has colour 7.
    for (int i = 0; i < 3; i++) {
        f = FAULT_failures();
        void* p = HEAP_alloc_huge(gsv, h, 9000 + i * 5000, i == 1 ? 7 : 0);
        sound(p != nullptr, f, "HEAP_alloc_huge");
        if (p)
            blocks.push_back(p);
    }
    // A failed resize keeps the block and its bytes.
    for (int32_t colour : {0, 7}) {
        f = FAULT_failures();
        auto* p = static_cast<char*>(HEAP_alloc(gsv, h, 50, colour));
        sound(p != nullptr, f, "HEAP_alloc");
        if (!p)
            continue;
        std::memset(p, 'k', 50);
        // Each step grows the block the last successful step left. If the step to 300 fails, p is
        // still the 50-byte block and the step to 20000 starts from that. Byte 49 is the last one
        // filled, so it shows that the whole old content came along.
        for (uint32_t size : {300u, 20000u, 60000u}) {
            f = FAULT_failures();
            auto* moved = static_cast<char*>(
                size < HEAP_MAX_SMALL ? HEAP_realloc(gsv, h, p, size, colour)
                                      : HEAP_realloc_huge(gsv, h, p, size, colour));
            sound(moved != nullptr, f, "resize");
            if (moved)
                p = moved;
            EXPECT_EQ(p[49], 'k');
        }
        // Stored only now, because a resize may have moved the block.
        blocks.push_back(p);
    }
    f = FAULT_failures();
    char* text = HEAP_strdup(gsv, h, "a text to copy", 0);
    sound(text != nullptr, f, "HEAP_strdup");
    f = FAULT_failures();
    int16_t status = HEAP_set_reserve(gsv, h, 2000, nullptr, 0);
    sound(status == 0, f, "HEAP_set_reserve");
    // A failed request must not leave a reserve behind.
    EXPECT_EQ(HEAP_has_reserve(gsv, h), status == 0 ? 1 : 0);
    // Small and huge blocks alike go through HEAP_free_huge. Every other block is left, as is the
    // text copy, so that HEAP_free_color and HEAP_destroy still have something to take.
    for (size_t i = 0; i < blocks.size(); i += 2)
        EXPECT_EQ(HEAP_free_huge(gsv, h, blocks[i]), 0);
    EXPECT_EQ(HEAP_free_color(gsv, h, 7), 0);
    EXPECT_EQ(HEAP_check(gsv, h, 0), 0);
    EXPECT_EQ(HEAP_destroy(gsv, h), 0);
}


void AllocFaultTest::poolWorkload()
{
    int64_t f = FAULT_failures();
    MPOOL* pool = nullptr;
    int16_t status = MPOOL_create(gsv, &pool, 24);
    sound(status == 0, f, "MPOOL_create");
    // The pointer and the status must agree, since the code below goes by the pointer alone.
    EXPECT_EQ(pool == nullptr, status != 0);
    if (!pool)
        return;
    // Holds the highest element number in use. With no failure, i = 0 gets number 1 and frees it,
    // i = 1 gets 1 again, i = 2 and 3 get 2 and 3, i = 4 gets 4 and frees it, and i = 5 gets 4.
    int32_t last = 0;
    for (int i = 0; i < 1500; i++) {
        f = FAULT_failures();
        int32_t n = 0;
        void* e = MPOOL_alloc(gsv, pool, &n);
        sound(e != nullptr, f, "MPOOL_alloc");
        if (!e)
            continue;
        EXPECT_EQ(n, last + 1);   // a failed chunk loses no numbers
        last = n;
        EXPECT_EQ(MPOOL_element(gsv, pool, n), e);
        if (i % 4 == 0) {
            // Only the newest element is freed, so its number is the next one handed out and the
            // numbers in use stay without gaps.
            MPOOL_free(gsv, pool, e, n);
            last = n - 1;
        }
    }
    // The pool's heap has to be checked before MPOOL_destroy, with elements still in it.
    EXPECT_EQ(HEAP_check(gsv, pool->heap, 0), 0);
    MPOOL_destroy(gsv, pool);
}


void AllocFaultTest::allocatorWorkload()
{
    int64_t f = FAULT_failures();
    Allocator* a = VMEM_heapNew(gsv, "A");
    sound(a != nullptr, f, "VMEM_heapNew");
    if (!a)
        return;
    std::vector<void*> blocks;
    for (uint32_t size : {100u, 5000u, 12000u, 300u}) {
        f = FAULT_failures();
        void* p = a->alloc(a, size);
        sound(p != nullptr, f, "Allocator alloc");
        if (p)
            blocks.push_back(p);
    }
    f = FAULT_failures();
    // Four bytes take in the terminating zero. The copy is not freed by itself but left to the
    // allocator's release, and teardown() would show it if it stayed.
    void* copy = VMEM_dup(gsv, a, "dup", 4);
    sound(copy != nullptr, f, "VMEM_dup");
    for (void* p : blocks)
        a->free(a, p);
    a->release(a);
}

}  // namespace


TEST_P(AllocFaultTest, ContextStartUp)
{
    GSV* made = nullptr;
    // The context is itself the thing under test here, so the first step only resets the counters
    // and setup() is not used.
    int runs = FAULT_eachFailure(
        persistent(), [] { FAULT_reset(); },
        [&] {
            int64_t f = FAULT_failures();
            int16_t status = TEST_contextNew(&made);
            sound(status == 0, f, "context");
            EXPECT_EQ(made == nullptr, status != 0);
        },
        [&] {
            if (made)
                TEST_contextFree(made);
            // A pointer kept from the last run could be freed twice, or make the next failed start
            // look like a success.
            made = nullptr;
            EXPECT_EQ(FAULT_live(), 0);
        });
    EXPECT_GE(runs, 3);   // the context block, the registry, HEAP0's segment
}


TEST_P(AllocFaultTest, HeapPaths)
{
    int runs = FAULT_eachFailure(
        persistent(), [&] { setup(); }, [&] { heapWorkload(); }, [&] { teardown(); });
    // The lower bound guards the test itself: a workload that hardly allocated would pass without
    // having tried much.
    EXPECT_GE(runs, 10);
}


TEST_P(AllocFaultTest, PoolPaths)
{
    int runs = FAULT_eachFailure(
        persistent(), [&] { setup(); }, [&] { poolWorkload(); }, [&] { teardown(); });
    EXPECT_GE(runs, 4);
}


TEST_P(AllocFaultTest, AllocatorAndBudgetPaths)
{
    int runs = FAULT_eachFailure(
        persistent(), [&] { setup(); },
        [&] {
            allocatorWorkload();
            int64_t f = FAULT_failures();
            void* p = MEM_alloc(gsv, 3000, MEM_ZERO);
            sound(p != nullptr, f, "MEM_alloc");
            f = FAULT_failures();
            void* q = MEM_realloc(gsv, p, 9000, 3000, MEM_ZERO);
            sound(q != nullptr, f, "MEM_realloc");
            // After a failed resize the old block is still the caller's, so it goes back with its
            // old size of 3000. The wrong size would upset the usedKB and remainder figures that
            // teardown() compares.
            MEM_free(gsv, q ? q : p, q ? 9000 : 3000);
        },
        [&] { teardown(); });
    EXPECT_GE(runs, 3);
}


INSTANTIATE_TEST_SUITE_P(OnceAndFromThenOn, AllocFaultTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "FromThenOn" : "Once";
                         });


// The run-time heap and task allocators take their memory from the
// platform heap, failed in turn here; the sanitizer build sees any leak.
TEST(AllocFaultPlatformHeap, AllocatorsMadeOverTheRunTimeHeap)
{
    GSV* gsv = nullptr;
    FAULT_reset();
    ASSERT_EQ(TEST_contextNew(&gsv), 0);
    // Each round moves the failure one allocation further on. The first round in which all three
    // calls succeed ends the loop, and the limit of 10 keeps it from running forever.
    for (int32_t skip = 0;; skip++) {
        VOSFAULT_arm(skip);
        Allocator* os = VMEM_osNew("os");
        Allocator* task = VMEM_taskNew(gsv, "task");
        void* p = task ? task->alloc(task, 100) : nullptr;
        bool failed = !os || !task || !p;
        // Disarmed before the clean-up, so the releases run without a planned failure.
        VOSFAULT_disarm();
        if (os)
            os->release(os);
        if (task) {
            // The allocator is released while its block is still out, so it must stay usable until
            // that block has been freed.
            task->release(task);
            if (p)
                task->free(task, p);   // the last block ends it
        }
        if (!failed)
            break;
        ASSERT_LT(skip, 10);
    }
    TEST_contextFree(gsv);
    EXPECT_EQ(FAULT_live(), 0);
}
