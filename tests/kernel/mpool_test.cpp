// Pools: element sizes, numbering across chunks, lookup, reuse.
#include "kernel/mpool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "kernel/heap.h"
#include "support/fault_alloc.h"
#include "support/test_context.h"

namespace {

// Each test gets a fresh context under an allocator that counts live blocks. TearDown proves that
// the pools under test gave back their heaps and that nothing is left allocated.
class MpoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset before the context is built, so that the live count checked in TearDown starts
        // from zero.
        FAULT_reset();
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
    }

    void TearDown() override
    {
        // The heap checks read through gsv, so they come before the context is freed. The live
        // count comes after it, since the context's own blocks would still be counted.
        EXPECT_EQ(gsv->heap0->next, nullptr);   // every pool heap went
        EXPECT_EQ(HEAP0_check(gsv, 0), 0);
        TEST_contextFree(gsv);
        EXPECT_EQ(FAULT_live(), 0);
    }

    GSV* gsv = nullptr;
};

}  // namespace


TEST_F(MpoolTest, ElementSizesAreRoundedOrRefused)
{
    // A size of 0 marks a refusal. Accepted sizes round up to a multiple of 4 with a floor of 8,
    // so 5 gives 8 and 9 gives 12; 1024 is the largest accepted. 40000 and 70000 do not fit in
    // int16_t and must be refused too.
    struct { int32_t asked, size; } cases[] = {
        {0, 8}, {5, 8}, {8, 8}, {9, 12}, {10, 12}, {12, 12}, {13, 16}, {1024, 1024},
        {-1, 0}, {1025, 0}, {16384, 0}, {40000, 0}, {70000, 0},
    };
    for (auto c : cases) {
        // Starts as a non-null dummy, so the null seen after a refusal must have been written by
        // MPOOL_create.
        MPOOL* pool = reinterpret_cast<MPOOL*>(1);
        int16_t status = MPOOL_create(gsv, &pool, c.asked);
        if (c.size == 0) {
            EXPECT_EQ(status, -2) << c.asked;
            EXPECT_EQ(pool, nullptr);
            continue;
        }
        ASSERT_EQ(status, 0) << c.asked;
        EXPECT_EQ(pool->elementSize, c.size);
        EXPECT_EQ(pool->ownsHeap, 1);
        EXPECT_STREQ(pool->heap->name, "MPOOL");
        int32_t n = 0;
        EXPECT_NE(MPOOL_alloc(gsv, pool, &n), nullptr) << c.asked;
        EXPECT_EQ(n, 1);
        MPOOL_destroy(gsv, pool);
    }
    MPOOL_destroy(gsv, nullptr);
}


TEST_F(MpoolTest, ElementsAreNumberedInChunkOrder)
{
    MPOOL* pool = nullptr;
    ASSERT_EQ(MPOOL_create(gsv, &pool, 10), 0);
    std::vector<uint8_t*> got;
    for (int i = 1; i <= 85; i++) {
        int32_t n = 0;
        got.push_back(static_cast<uint8_t*>(MPOOL_alloc(gsv, pool, &n)));
        ASSERT_EQ(n, i);
        EXPECT_EQ(MPOOL_element(gsv, pool, n), got.back());
    }
    EXPECT_EQ(pool->chunkCount, 1);   // 1024 / 12 = 85 elements
    // The 85 elements lie back to back: 84 steps of 12 bytes between the first and the last.
    EXPECT_EQ(got[84] - got[0], 84 * 12);
    int32_t n = 0;
    // The first chunk is full, so this call opens a second one of 2048 bytes. It holds 2048 / 12 =
    // 170 elements, numbered 86 to 255.
    void* first1 = MPOOL_alloc(gsv, pool, &n);
    EXPECT_EQ(n, 86);
    EXPECT_EQ(pool->chunkCount, 2);
    EXPECT_EQ(MPOOL_element(gsv, pool, 86), first1);
    // 86 + 170 = 256 is the first number past the second chunk.
    for (int32_t bad : {0, -1, 86 + 2048 / 12, 1000000})
        EXPECT_EQ(MPOOL_element(gsv, pool, bad), nullptr) << bad;
    EXPECT_EQ(MPOOL_freeCount(gsv, pool), 2048 / 12 - 1);
    MPOOL_destroy(gsv, pool);
}


TEST_F(MpoolTest, ManyChunksStayFindableByNumber)
{
    MPOOL* pool = nullptr;
    ASSERT_EQ(MPOOL_create(gsv, &pool, 8), 0);
    const int total = 30000;   // chunks of 128, 256, 512, 1024, 2048, 2048...
    std::vector<void*> got(total + 1);
    std::set<void*> distinct;
    for (int i = 1; i <= total; i++) {
        int32_t n = 0;
        got[i] = MPOOL_alloc(gsv, pool, &n);
        ASSERT_EQ(n, i);
        distinct.insert(got[i]);
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(total));
    // The first five chunks hold 128 + 256 + 512 + 1024 + 2048 = 3968 elements. The other 26032
    // need 13 chunks of 2048, rounded up, which makes 18.
    EXPECT_EQ(pool->chunkCount, 5 + (total - 3968 + 2047) / 2048);
    EXPECT_EQ(pool->chunkCapacity, 32);
    // A second pass once every chunk exists, so that early elements are looked up after the chunk
    // table has grown.
    for (int i = 1; i <= total; i++)
        ASSERT_EQ(MPOOL_element(gsv, pool, i), got[i]) << i;
    EXPECT_EQ(HEAP_check(gsv, pool->heap, 0), 0);
    MPOOL_destroy(gsv, pool);
}


TEST_F(MpoolTest, FreedElementsComeBackZeroed)
{
    MPOOL* pool = nullptr;
    ASSERT_EQ(MPOOL_create(gsv, &pool, 32), 0);
    int32_t a = 0, b = 0, c = 0;
    auto* pa = static_cast<uint8_t*>(MPOOL_alloc(gsv, pool, &a));
    auto* pb = static_cast<uint8_t*>(MPOOL_alloc(gsv, pool, &b));
    MPOOL_alloc(gsv, pool, &c);
    int32_t freeBefore = MPOOL_freeCount(gsv, pool);
    // Both elements are dirtied before they are freed, or the zero check below would prove
    // nothing.
    std::memset(pa, 0xEE, 32);
    std::memset(pb, 0xEE, 32);
    MPOOL_free(gsv, pool, pa, a);
    MPOOL_free(gsv, pool, nullptr, b);   // found from its number
    MPOOL_free(gsv, pool, nullptr, 0);   // no such element: nothing
    EXPECT_EQ(MPOOL_freeCount(gsv, pool), freeBefore + 2);
    int32_t n = 0;
    auto* again = static_cast<uint8_t*>(MPOOL_alloc(gsv, pool, &n));
    EXPECT_EQ(again, pb);   // last freed, first reused
    EXPECT_EQ(n, b);
    for (int i = 0; i < 32; i++)
        ASSERT_EQ(again[i], 0);
    // The free list is last in, first out, so the element freed first comes back second. The
    // number pointer may be null.
    EXPECT_EQ(MPOOL_alloc(gsv, pool, nullptr), pa);
    MPOOL_destroy(gsv, pool);
}


TEST_F(MpoolTest, PoolOnTheCallersHeapGivesEverythingBack)
{
    HEAP* heap = HEAP_create(gsv, 0, 0, "mine");
    // A block of the caller's own that must survive the pool. It is allocated before the size is
    // taken, so it is part of the baseline.
    void* other = HEAP_alloc(gsv, heap, 10, 0);
    uint32_t size = HEAP_size(gsv, heap);
    MPOOL* pool = nullptr;
    ASSERT_EQ(MPOOL_init(gsv, &pool, 100, heap), 0);
    EXPECT_EQ(pool->ownsHeap, 0);
    for (int i = 0; i < 2000; i++)
        ASSERT_NE(MPOOL_alloc(gsv, pool, nullptr), nullptr);
    MPOOL_destroy(gsv, pool);
    // The pool does not own this heap, so destroying the pool must leave the heap usable and back
    // at its earlier size.
    EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
    EXPECT_EQ(HEAP_size(gsv, heap), size);
    EXPECT_EQ(HEAP_free(gsv, heap, other), 0);
    EXPECT_EQ(heap->segments, nullptr);   // nothing else was left on it
    pool = reinterpret_cast<MPOOL*>(1);
    // The 1024 limit holds on a caller's heap as well, and the refusal again nulls the pointer.
    EXPECT_EQ(MPOOL_init(gsv, &pool, 2000, heap), -2);
    EXPECT_EQ(pool, nullptr);
    HEAP_destroy(gsv, heap);
}
