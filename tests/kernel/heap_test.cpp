// Heaps: block sizes, first fit and merging, segments, huge blocks,
// colours, the reserve, the checker, the registry.
#include "files/io.h"
#include "kernel/heap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernel/charset.h"
#include "kernel/mem.h"
#include "kernel/ostream.h"
#include "support/capture_stream.h"
#include "support/cs_fixture.h"
#include "support/fault_alloc.h"
#include "support/test_context.h"
#include "support/threading.h"

namespace {

// Works on live and free blocks alike, because the top two bits of the word, which mark a block in
// use, are masked off. The low 14 bits count units of two bytes, so a stored 24 means a 48-byte
// block, header included. memcpy reads the word whatever its type or alignment.
uint32_t blockSizeOf(const void* p)
{
    uint16_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(p) - 8, sizeof w);
    return (w & 0x3FFFu) * 2u;
}


// The colour word follows the size word, two bytes further on, hence 6 bytes in front of the
// pointer. Its upper byte is a tag and is dropped; the low byte is the colour as the heap stored
// it, which may differ from the one asked for.
int storedColourOf(const void* p)
{
    uint16_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(p) - 6, sizeof w);
    return w & 0xFF;
}


int countSegments(const HEAP* heap)
{
    int n = 0;
    for (const HeapSegment* s = heap->segments; s; s = s->next)
        n++;
    return n;
}


// Takes a free block's list link from the 8 bytes after its header. The list runs in address
// order, so the first entry is the hole that first fit tries first in this segment.
std::vector<uint32_t> freeSizes(const HeapSegment* seg)
{
    std::vector<uint32_t> sizes;
    for (uint8_t* b = seg->freeList; b;) {
        // The list names block starts while blockSizeOf expects a caller's pointer, so 8 is added
        // to step over the header.
        sizes.push_back(blockSizeOf(b + 8));
        std::memcpy(&b, b + 8, sizeof b);
    }
    return sizes;
}


// Compares addresses and never reads through p, so a test may pass a pointer whose block has
// already been freed.
bool onHugeList(const HEAP* heap, const void* p)
{
    for (const HugeDesc* d = heap->huge; d; d = d->next)
        if (d->block == p)
            return true;
    return false;
}


// Counts the descriptors waiting to be used for the next huge blocks. They are cut in batches from
// a small block of the heap itself.
int countSpare(const HEAP* heap)
{
    int n = 0;
    for (const HugeDesc* d = heap->spare; d; d = d->next)
        n++;
    return n;
}


// Gives each test a fresh context and a heap "T" with a first segment of 1 KB, small enough that a
// few allocations make it grow. At the end both heaps must pass the checker and no counted
// allocation may be left, so a test has to destroy each further heap it creates.
class HeapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FAULT_reset();
        // flags() is virtual and is called here, after construction, so the derived fixtures'
        // choice takes effect.
        ASSERT_EQ(TEST_contextNew(&gsv, flags()), 0);
        heap = HEAP_create(gsv, 1, 1, "T");
        ASSERT_NE(heap, nullptr);
    }

    void TearDown() override
    {
        // A test may have stopped with failing allocations still armed. They are switched off
        // first so that the checks and the teardown run with memory available.
        FAULT_failAt(0, false);
        if (heap) {
            // The check has to come before the destroy, while there are still segments and lists
            // to walk.
            EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
            HEAP_destroy(gsv, heap);
        }
        EXPECT_EQ(HEAP0_check(gsv, 0), 0);
        TEST_contextFree(gsv);
        EXPECT_EQ(FAULT_live(), 0);
    }

    virtual int16_t flags() { return GSV_POST_INTERNAL; }

    GSV*  gsv = nullptr;
    HEAP* heap = nullptr;
};


// With this flag the heap stores colours such as 20 as given instead of folding them into 2.
class HeapDebugColoursTest : public HeapTest {
    int16_t flags() override { return GSV_POST_INTERNAL | GSV_HEAP_COLOURS; }
};


// With this flag the heap overwrites freed bytes with '?' and posts a message when an allocation
// fails for want of memory.
class HeapCheckingTest : public HeapTest {
    int16_t flags() override { return GSV_POST_INTERNAL | GSV_HEAP_CHECK; }
};

}  // namespace


TEST_F(HeapTest, BlockSizeIsRequestRoundedUpPlusHeader)
{
    // A request is rounded up to a multiple of 8 and 8 header bytes are added: 9 becomes 16, then
    // 24. The largest request, 32752, gives 32760, stored as 16380 units of two bytes, which still
    // fits the 14 bits of the size word.
    struct { uint32_t size, block; } cases[] = {
        {1, 16}, {8, 16}, {9, 24}, {100, 112}, {8191, 8200}, {32752, 32760},
    };
    for (auto c : cases) {
        void* p = HEAP_alloc(gsv, heap, c.size, 0);
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(blockSizeOf(p), c.block) << c.size;
        EXPECT_EQ(HEAP_free(gsv, heap, p), 0);
    }
}


TEST_F(HeapTest, RefusedSizesAreInternalErrorsNeverShorterBlocks)
{
    struct { uint32_t size; const char* text; } cases[] = {
        {0, "Internal error: 0-length HEAP_alloc()"},
        {32753, "Internal error: HEAP_alloc(32753 > 32752)"},
        // 70000 would be 4464 in 16 bits: refused whole.
        {70000, "Internal error: HEAP_alloc(70000 > 32752)"},
    };
    for (auto c : cases) {
        TEST_clearMessages(gsv);
        EXPECT_EQ(HEAP_alloc(gsv, heap, c.size, 0), nullptr);
        EXPECT_EQ(TEST_lastInternalError(gsv), c.text);
        EXPECT_EQ(TEST_posted(gsv, -3, 2), 1);   // level 1: posted as an error
    }
    void* small = HEAP_alloc(gsv, heap, 16, 0);
    // A resize to a refused size answers NULL without freeing the old block, so the caller still
    // owns it and must free it.
    EXPECT_EQ(HEAP_realloc(gsv, heap, small, 70000, 0), nullptr);
    EXPECT_EQ(blockSizeOf(small), 24u);   // the old block is kept
    EXPECT_EQ(HEAP_free(gsv, heap, small), 0);
}


TEST_F(HeapTest, BlocksAreZeroFilledUnlessAskedNot)
{
    void* keeper = HEAP_alloc(gsv, heap, 8, 0);   // holds the segment
    auto* p = static_cast<uint8_t*>(HEAP_alloc(gsv, heap, 64, 0));
    std::memset(p, 0xEE, 64);
    HEAP_free(gsv, heap, p);
    auto* q = static_cast<uint8_t*>(HEAP_alloc(gsv, heap, 64, 0));
    // First fit must hand out the same address again, otherwise the loop below would inspect bytes
    // that were never dirtied.
    ASSERT_EQ(q, p);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(q[i], 0) << i;
    std::memset(q, 0xEE, 64);
    HEAP_free(gsv, heap, q);
    auto* r = static_cast<uint8_t*>(HEAP_alloc(gsv, heap, 64, HEAP_NO_ZERO));
    ASSERT_EQ(r, p);
    // The last byte is checked rather than the first, because the free list's link was written
    // over the first bytes of the block while it was free.
    EXPECT_EQ(r[63], 0xEE);
    HEAP_free(gsv, heap, r);
    HEAP_free(gsv, heap, keeper);
}


TEST_F(HeapTest, NeighboursMergeInEitherOrder)
{
    // a b c d in a row; freeing two neighbours in any order leaves one block.
    std::vector<std::vector<int>> orders = {{0, 1}, {1, 0}, {0, 2, 1}, {2, 0, 1}};
    // Block 3 is in none of the orders. It stays in use between the merged block and the free tail
    // of the segment, so the merged size is exactly 48 times the blocks freed. In {0, 2, 1} and
    // {2, 0, 1} the last free has to join a free block on each side.
    for (const auto& order : orders) {
        void* b[4];
        for (auto& p : b)
            p = HEAP_alloc(gsv, heap, 40, 0);   // 48-byte blocks
        ASSERT_EQ(static_cast<uint8_t*>(b[1]) - static_cast<uint8_t*>(b[0]), 48);
        uint32_t merged = 0;
        for (int i : order) {
            EXPECT_EQ(HEAP_free(gsv, heap, b[i]), 0);
            merged += 48;
            EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
        }
        std::vector<uint32_t> sizes = freeSizes(heap->segments);
        // At least two entries are expected, the merged block and the segment's tail. The merged
        // one comes first because it has the lower address.
        ASSERT_GE(sizes.size(), 2u);
        EXPECT_EQ(sizes[0], merged);
        // Freeing the remaining blocks empties the segment, which then goes back, so the next
        // order starts on a fresh one.
        for (int i = 0; i < 4; i++)
            if (std::find(order.begin(), order.end(), i) == order.end())
                HEAP_free(gsv, heap, b[i]);
    }
}


TEST_F(HeapTest, FirstFitTakesSmallRemaindersWholeAndSplitsLarger)
{
    // x, y and z stay in use around the two holes, which keeps them from merging with each other
    // or with the free tail.
    void* x = HEAP_alloc(gsv, heap, 8, 0);
    void* hole24 = HEAP_alloc(gsv, heap, 16, 0);   // 24-byte block
    void* y = HEAP_alloc(gsv, heap, 8, 0);
    void* hole32 = HEAP_alloc(gsv, heap, 24, 0);   // 32-byte block
    void* z = HEAP_alloc(gsv, heap, 8, 0);
    HEAP_free(gsv, heap, hole24);
    HEAP_free(gsv, heap, hole32);

    // The 8 bytes left over could hold a header but not the list link behind it, so they stay with
    // the block. A remainder of 12 or more is split off, as the 16 bytes in the next case are.
    void* p = HEAP_alloc(gsv, heap, 8, 0);        // 16 bytes into 24: taken whole
    EXPECT_EQ(p, hole24);
    EXPECT_EQ(blockSizeOf(p), 24u);
    void* q = HEAP_alloc(gsv, heap, 8, 0);        // 16 into 32: split, 16 left
    EXPECT_EQ(q, hole32);
    EXPECT_EQ(blockSizeOf(q), 16u);
    // The first hole is used up whole, so the remainder of the second is now the lowest free
    // block.
    EXPECT_EQ(freeSizes(heap->segments)[0], 16u);
    EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
    for (void* b : {x, y, z, p, q})
        HEAP_free(gsv, heap, b);
}


TEST_F(HeapTest, SegmentsGrowFromTheIncrementAndDouble)
{
    // Zero for both sizes selects the defaults, a first segment of 16 KB and an increment of 4 KB.
    HEAP* h = HEAP_create(gsv, 0, 0, "grow");
    ASSERT_NE(h, nullptr);
    std::vector<void*> blocks;
    // A 3000-byte request takes 3008 bytes. The loop stops as soon as the seventh segment appears,
    // so that segment holds one block and has less than 32760 bytes free.
    while (countSegments(h) < 7)
        blocks.push_back(HEAP_alloc(gsv, h, 3000, 0));
    std::vector<uint32_t> sizes;
    // usable leaves out the segment's own header. Adding it back gives the round sizes that were
    // asked of the system: the increment doubles up to 32768 and stays there.
    for (const HeapSegment* s = h->segments; s; s = s->next)
        sizes.push_back(s->usable + sizeof(HeapSegment));
    EXPECT_EQ(sizes, (std::vector<uint32_t>{16384, 4096, 8192, 16384, 32768, 32768, 32768}));
    // A block larger than the next segment gets a segment of its own size.
    void* big = HEAP_alloc(gsv, h, 32752, 0);
    HeapSegment* last = h->segments;
    while (last->next)
        last = last->next;
    // The block of 32760 bytes plus the segment header exceeds the 32768 of the next step, so the
    // segment is made to measure and the block fills it.
    EXPECT_EQ(last->usable, 32760u);
    blocks.push_back(big);
    for (void* b : blocks)
        HEAP_free(gsv, h, b);
    // The first segment has no special standing: once it is wholly free it goes back like the
    // others.
    EXPECT_EQ(h->segments, nullptr);
    HEAP_destroy(gsv, h);
}


TEST_F(HeapTest, WhollyFreeSegmentGoesBack)
{
    uint32_t before = HEAP_size(gsv, heap);
    int64_t live = FAULT_live();
    void* keep = HEAP_alloc(gsv, heap, 100, 0);
    void* big = HEAP_alloc(gsv, heap, 4000, 0);   // beyond the 1 KB first segment
    ASSERT_EQ(countSegments(heap), 2);
    uint32_t grown = HEAP_size(gsv, heap);
    uint32_t usable = heap->segments->next->usable;
    EXPECT_EQ(grown, before + usable);
    // The second segment costs one allocation and nothing else, and the count falls back to its
    // old value when the segment goes.
    EXPECT_EQ(FAULT_live(), live + 1);
    HEAP_free(gsv, heap, big);
    EXPECT_EQ(HEAP_size(gsv, heap), grown - usable);
    EXPECT_EQ(FAULT_live(), live);
    HEAP_free(gsv, heap, keep);
}


TEST_F(HeapTest, HugeBlocksFromEightKilobytes)
{
    // The huge calls choose by size: 8191 bytes still makes a small block in a segment, 8192 gets
    // an allocation of its own with a descriptor on the huge list. HEAP_free_huge takes both
    // kinds, so a caller needn't remember which one it got.
    void* small = HEAP_alloc_huge(gsv, heap, 8191, 0);
    void* huge = HEAP_alloc_huge(gsv, heap, 8192, 0);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(huge, nullptr);
    EXPECT_FALSE(onHugeList(heap, small));
    EXPECT_EQ(blockSizeOf(small), 8200u);
    EXPECT_TRUE(onHugeList(heap, huge));
    for (int i = 0; i < 8192; i++)
        ASSERT_EQ(static_cast<uint8_t*>(huge)[i], 0);
    EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
    EXPECT_EQ(HEAP_free_huge(gsv, heap, small), 0);
    EXPECT_EQ(HEAP_free_huge(gsv, heap, huge), 0);
    EXPECT_EQ(heap->huge, nullptr);
}


TEST_F(HeapTest, HugeResizeKeepsContentsAndZeroesGrowth)
{
    auto* p = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, heap, 100, 0));
    std::memset(p, 'a', 100);
    auto* q = static_cast<uint8_t*>(HEAP_realloc_huge(gsv, heap, p, 10000, 0));   // small -> huge
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(onHugeList(heap, q));
    EXPECT_EQ(q[99], 'a');
    // Byte 100 is the first one past the old request. It must read as zero although the contents
    // were copied over from a small block.
    EXPECT_EQ(q[100], 0);
    std::memset(q, 'b', 10000);
    auto* r = static_cast<uint8_t*>(HEAP_realloc_huge(gsv, heap, q, 20000, 0));   // huge grows
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[9999], 'b');
    EXPECT_EQ(r[10000], 0);
    EXPECT_EQ(r[19999], 0);
    // A huge block counts with the size asked for. Its descriptor adds nothing, since the batch it
    // comes from lies inside the segment, and the old small block and the 10000-byte one no longer
    // count.
    EXPECT_EQ(HEAP_size(gsv, heap), heap->segments->usable + 20000u);
    // Another colour is misuse.
    EXPECT_EQ(HEAP_realloc_huge(gsv, heap, r, 30000, 4), nullptr);
    EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: HEAP_realloc_huge Failed");
    EXPECT_EQ(HEAP_free_huge(gsv, heap, r), 0);
}


TEST_F(HeapTest, DescriptorBatchesAreCutWhenTheSparesRunOut)
{
    // One batch is a small block of HEAP_DESC_BATCH bytes cut into descriptors, and the integer
    // division drops any bytes left over.
    const int perBatch = static_cast<int>(HEAP_DESC_BATCH / sizeof(HugeDesc));
    std::vector<void*> blocks;
    for (int i = 0; i < perBatch; i++)
        blocks.push_back(HEAP_alloc_huge(gsv, heap, 8192, HEAP_NO_ZERO));
    EXPECT_EQ(countSpare(heap), 0);
    blocks.push_back(HEAP_alloc_huge(gsv, heap, 8192, HEAP_NO_ZERO));
    // A second batch was cut and one of its descriptors went straight to the new block.
    EXPECT_EQ(countSpare(heap), perBatch - 1);
    EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
    for (void* b : blocks)
        ASSERT_EQ(HEAP_free_huge(gsv, heap, b), 0);
    // Freed descriptors return to the spare list, and their batches stay with the heap after the
    // last huge block is gone. The count is therefore that of both batches.
    EXPECT_EQ(countSpare(heap), 2 * perBatch);
}


TEST_F(HeapTest, ColoursAreNormalised)
{
    // Without the debug flag 9, 20 and 63 are folded into 2, while 8 and 64 on either side of them
    // are kept. HEAP_COLOUR_ANY becomes 2 as well, and HEAP_NO_ZERO is an option carried in the
    // same argument that must not reach the stored colour.
    struct { int32_t colour; int stored; } cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {4, 4}, {8, 8}, {9, 2}, {20, 2}, {63, 2}, {64, 64},
        {HEAP_COLOUR_ANY, 2}, {20 | HEAP_NO_ZERO, 2},
    };
    for (auto c : cases) {
        void* p = HEAP_alloc(gsv, heap, 10, c.colour);
        EXPECT_EQ(storedColourOf(p), c.stored) << c.colour;
        HEAP_free(gsv, heap, p);
    }
}


TEST_F(HeapDebugColoursTest, DebugColoursAreKept)
{
    void* p = HEAP_alloc(gsv, heap, 10, 20);
    // HEAP_COLOUR_ANY is stored as 2 under this flag too, so freeing colour 20 leaves this block
    // alone.
    void* q = HEAP_alloc(gsv, heap, 10, HEAP_COLOUR_ANY);
    EXPECT_EQ(storedColourOf(p), 20);
    EXPECT_EQ(storedColourOf(q), 2);
    EXPECT_EQ(HEAP_free_color(gsv, heap, 20), 0);
    EXPECT_EQ(HEAP_free(gsv, heap, p), -2);   // already gone
    HEAP_free(gsv, heap, q);
}


TEST_F(HeapTest, FreeColorRefusesDebugColoursWithoutTheFlag)
{
    // Without the flag a block asked for with colour 20 is stored as 2, so a free by 20 could not
    // tell those blocks from the general ones. It is refused instead of freeing either.
    EXPECT_EQ(HEAP_free_color(gsv, heap, 20), -2);
    EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: Can't free color 20 in HEAP T");
}


TEST_F(HeapTest, FreeColorFreesThatColourOnly)
{
    // This count includes the heap's first segment, which is why one less is expected further
    // down.
    int64_t live = FAULT_live();
    std::vector<void*> keep, drop;
    for (int i = 0; i < 200; i++) {
        // The two colours alternate, so the free by colour has to pick its blocks from between
        // live neighbours, over many segments and many sizes.
        keep.push_back(HEAP_alloc(gsv, heap, 30 + i, 0));
        drop.push_back(HEAP_alloc(gsv, heap, 50 + i, 5));
    }
    EXPECT_EQ(HEAP_free_color(gsv, heap, 5), 0);
    EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
    // Each dropped pointer must now be refused, whether its segment is still there or not.
    for (void* p : drop)
        EXPECT_EQ(HEAP_free(gsv, heap, p), -2);
    for (void* p : keep)
        EXPECT_EQ(HEAP_free(gsv, heap, p), 0);
    EXPECT_EQ(heap->segments, nullptr);   // every segment went back
    // One less than at the start: the first segment is gone, and so is everything the growth had
    // added.
    EXPECT_EQ(FAULT_live(), live - 1);

    void* hugeDrop = HEAP_alloc_huge(gsv, heap, 9000, 5);
    void* hugeKeep = HEAP_alloc_huge(gsv, heap, 9000, 0);
    EXPECT_EQ(HEAP_free_color(gsv, heap, 5), 0);
    // The dropped block no longer exists; its address is merely compared with those on the list.
    EXPECT_FALSE(onHugeList(heap, hugeDrop));
    EXPECT_TRUE(onHugeList(heap, hugeKeep));
    EXPECT_EQ(HEAP_free_huge(gsv, heap, hugeKeep), 0);
}


// The general colour is stored as 2, so the free has to translate its argument in the same way as
// the allocation did to find these blocks.
TEST_F(HeapTest, FreeColorOfTheGeneralColourFreesBlocksAskedForWithIt)
{
    void* p = HEAP_alloc(gsv, heap, 10, HEAP_COLOUR_ANY);
    void* q = HEAP_alloc(gsv, heap, 10, 0);
    EXPECT_EQ(HEAP_free_color(gsv, heap, HEAP_COLOUR_ANY), 0);
    EXPECT_EQ(HEAP_free(gsv, heap, p), -2);
    EXPECT_EQ(HEAP_free(gsv, heap, q), 0);
}


TEST_F(HeapTest, ReallocKeepsContentsAndColour)
{
    // Resizing NULL works as a plain allocation.
    auto* p = static_cast<char*>(HEAP_realloc(gsv, heap, nullptr, 10, 0));
    std::strcpy(p, "abcdefghi");
    auto* q = static_cast<char*>(HEAP_realloc(gsv, heap, p, 300, 0));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "abcdefghi");
    // The new block is taken while the old one is still held, so a resize moves the contents and
    // the old pointer is dead from then on.
    EXPECT_EQ(HEAP_free(gsv, heap, p), -2);   // the old block went
    auto* r = static_cast<char*>(HEAP_realloc(gsv, heap, q, 4, 0));
    // Shrinking copies no more than the new size, here four letters without the terminator, hence
    // memcmp and not a string comparison.
    EXPECT_EQ(std::memcmp(r, "abcd", 4), 0);
    // Colour 4 for a colour-0 block is misuse; the block stays.
    EXPECT_EQ(HEAP_realloc(gsv, heap, r, 50, 4), nullptr);
    EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: HEAP_realloc Failed");
    EXPECT_EQ(HEAP_free(gsv, heap, r), 0);
}


// Each of the four calls that take a pointer must recognise one that starts no live block of this
// heap, and refuse it without changing anything.
TEST_F(HeapTest, PointersThatAreNoBlockOfTheHeapAreRefused)
{
    HEAP* other = HEAP_create(gsv, 0, 0, "other");
    char* mine = static_cast<char*>(HEAP_alloc(gsv, heap, 64, 0));
    void* theirs = HEAP_alloc(gsv, other, 64, 0);
    // Outside every segment: under the sanitizers, reading a header in
    // front of this one-byte block would be caught.
    char* foreign = static_cast<char*>(std::malloc(1));
    // mine + 16 is correctly aligned and lies within the 64 bytes, so neither alignment nor range
    // gives it away. The address 4 is smaller than a header, so stepping back 8 bytes from it
    // would wrap around below zero.
    struct { const char* what; void* p; } cases[] = {
        {"foreign", foreign}, {"other heap", theirs}, {"interior", mine + 16},
        {"misaligned", mine + 1}, {"small address", reinterpret_cast<void*>(4)},
    };
    for (auto c : cases) {
        TEST_clearMessages(gsv);
        EXPECT_EQ(HEAP_free(gsv, heap, c.p), -2) << c.what;
        EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: HEAP_free Failed") << c.what;
        EXPECT_EQ(TEST_posted(gsv, -3, 1), 1) << c.what;   // level -1: fatal class
        EXPECT_EQ(HEAP_free_huge(gsv, heap, c.p), -2) << c.what;
        EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: HEAP_free_huge Failed");
        EXPECT_EQ(HEAP_realloc(gsv, heap, c.p, 10, 0), nullptr) << c.what;
        EXPECT_EQ(HEAP_realloc_huge(gsv, heap, c.p, 10, 0), nullptr) << c.what;
    }
    std::free(foreign);
    EXPECT_EQ(HEAP_free(gsv, heap, mine), 0);
    // The first free emptied the segment, which went back at once. The second has to be refused by
    // address alone, as the header is no longer there to be read.
    EXPECT_EQ(HEAP_free(gsv, heap, mine), -2);   // twice
    EXPECT_EQ(HEAP_free(gsv, heap, nullptr), 0);
    EXPECT_EQ(HEAP_free_huge(gsv, heap, nullptr), 0);
    HEAP_destroy(gsv, other);
}


// Bytes inside a live block that look like an in-use header (size 16,
// colour tag, colour 0) must not make an interior pointer a block.
TEST_F(HeapTest, PlantedHeadersInsideALiveBlockAreNoBlock)
{
    static const uint8_t planted[8] = {0x08, 0xC0, 0x00, 0xD8, 0, 0, 0, 0};
    char* p = static_cast<char*>(HEAP_alloc(gsv, heap, 40, 0));
    ASSERT_NE(p, nullptr);
    // The bytes go where a header would stand if p + 16 were a block: 8 bytes in front of it.
    std::memcpy(p + 8, planted, sizeof planted);
    const char* calls[] = {"HEAP_free", "HEAP_free_huge", "HEAP_realloc", "HEAP_realloc_huge"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        TEST_clearMessages(gsv);
        void* inner = p + 16;
        std::string name = call;
        if (name == "HEAP_free")
            EXPECT_EQ(HEAP_free(gsv, heap, inner), -2);
        else if (name == "HEAP_free_huge")
            EXPECT_EQ(HEAP_free_huge(gsv, heap, inner), -2);
        else if (name == "HEAP_realloc")
            EXPECT_EQ(HEAP_realloc(gsv, heap, inner, 8, 0), nullptr);
        else
            EXPECT_EQ(HEAP_realloc_huge(gsv, heap, inner, 8, 0), nullptr);
        EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: " + name + " Failed");
        // Checked after each call, since a refusal must also leave the sizes, the lists and the
        // maps of block starts untouched.
        EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
    }
    EXPECT_EQ(HEAP_free(gsv, heap, p), 0);
}


// A block freed twice after a merge has put its bytes inside a larger
// live block, whose owner's data happens to look like a header where the
// old one was: the stale pointer is refused.
TEST_F(HeapTest, DoubleFreeOfAMergedBlockIsRefused)
{
    static const uint8_t looksInUse[8] = {0x08, 0xC0, 0x00, 0xD8, 0, 0, 0, 0};
    // Three blocks of 32 bytes in a row. keep bounds the pair, so that freeing a and b leaves a
    // hole of exactly 64 bytes and the segment survives.
    char* a = static_cast<char*>(HEAP_alloc(gsv, heap, 24, 0));
    char* b = static_cast<char*>(HEAP_alloc(gsv, heap, 24, 0));
    char* keep = static_cast<char*>(HEAP_alloc(gsv, heap, 24, 0));
    ASSERT_TRUE(a && b && keep);
    ASSERT_EQ(HEAP_free(gsv, heap, a), 0);
    ASSERT_EQ(HEAP_free(gsv, heap, b), 0);   // merged with a
    // 56 bytes need a block of 64, which fills the merged hole. The old header of b, at a + 24, is
    // now in the middle of this block's data.
    char* big = static_cast<char*>(HEAP_alloc(gsv, heap, 56, 0));
    ASSERT_EQ(big, a);
    std::memcpy(b - 8, looksInUse, sizeof looksInUse);
    TEST_clearMessages(gsv);
    EXPECT_EQ(HEAP_free(gsv, heap, b), -2);
    EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: HEAP_free Failed");
    EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
    EXPECT_EQ(HEAP_free(gsv, heap, big), 0);
    EXPECT_EQ(HEAP_free(gsv, heap, keep), 0);
}


// Needs no fixture, because the context is created in the child process. It is made without
// GSV_POST_INTERNAL, so an internal error ends the process with 255 and isn't merely posted.
TEST(HeapDeathTest, MisuseEndsTheProcessUnlessPosted)
{
    // In this style the child runs the test program anew instead of continuing from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            GSV* gsv = nullptr;
            if (TEST_contextNew(&gsv, 0, TEST_RUNTIME_HEAP) == 0) {
                int x = 0;
                // The address of a local variable is no block of the heap. Should the call return,
                // or the context not be made, the exit with 0 below fails the test.
                HEAP_free(gsv, gsv->heap0, &x);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), "");
}


TEST_F(HeapTest, CheckerFindsDamage)
{
    auto* a = static_cast<uint8_t*>(HEAP_alloc(gsv, heap, 40, 0));
    auto* b = static_cast<uint8_t*>(HEAP_alloc(gsv, heap, 40, 0));
    auto* c = static_cast<uint8_t*>(HEAP_alloc(gsv, heap, 40, 0));
    HEAP_free(gsv, heap, b);
    // Each case overwrites one 16-bit word. The blocks are 48 bytes, so a sound size word holds
    // 24, with both top bits set when in use and both clear when free. A 7 would end the block
    // after 14 bytes, where no block starts.
    struct { const char* what; uint8_t* at; uint16_t word; } cases[] = {
        {"size word of an in-use block", a - 8, 0xC000 | 7},     // no longer meets the next
        {"in-use bits half set", a - 8, 0x8000 | 24},
        {"colour word", a - 6, 0x1234},
        {"free block marked in use", b - 8, 0xC000 | 24},        // free list names it
        {"two free blocks in a row", c - 8, 24},                 // c marked free, not listed
    };
    for (auto k : cases) {
        uint16_t saved;
        std::memcpy(&saved, k.at, 2);
        std::memcpy(k.at, &k.word, 2);
        TEST_clearMessages(gsv);
        EXPECT_EQ(HEAP_check(gsv, heap, 0), -2) << k.what;
        EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: HEAP_check Failed") << k.what;
        std::memcpy(k.at, &saved, 2);
        // Once the word is restored the heap must pass again, which shows that the damage alone
        // caused the failure and that the checker changed nothing.
        EXPECT_EQ(HEAP_check(gsv, heap, 0), 0) << k.what;
    }
    uint16_t magic = heap->magic;
    // The mark in the heap's own record is checked as well as its blocks.
    heap->magic = 0;
    EXPECT_EQ(HEAP_check(gsv, heap, 0), -2);
    heap->magic = magic;
    HEAP_free(gsv, heap, a);
    HEAP_free(gsv, heap, c);
}


TEST_F(HeapTest, CheckerReportsWithDetailAndCounts)
{
    // The counter is shared by the context's heaps and may already have moved, so the difference
    // is what counts. Both calls add one, while a message is posted just for the one that asks for
    // detail.
    int32_t before = gsv->heaps->checkCount;
    EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
    EXPECT_EQ(TEST_posted(gsv, -32767), 0);
    EXPECT_EQ(HEAP_check(gsv, heap, 1), 0);
    EXPECT_EQ(TEST_posted(gsv, -32767, 4), 1);
    EXPECT_EQ(gsv->heaps->checkCount, before + 2);
}


TEST_F(HeapCheckingTest, FreedBytesAreMarkedAndFailuresReported)
{
    auto* p = static_cast<uint8_t*>(HEAP_alloc(gsv, heap, 100, 0));
    void* q = HEAP_alloc(gsv, heap, 8, 0);   // keeps p's bytes from merging away
    HEAP_free(gsv, heap, p);
    // Byte 50 is well clear of the list link at the start of the freed block, which replaces the
    // marks there.
    EXPECT_EQ(p[50], '?');
    // The next allocation from the system fails and so do those after it. 4000 bytes don't fit the
    // 1 KB segment, so the heap has to grow and can't; small and huge blocks report this under
    // different numbers.
    FAULT_failAt(FAULT_count() + 1, true);
    EXPECT_EQ(HEAP_alloc(gsv, heap, 4000, 0), nullptr);
    EXPECT_EQ(TEST_posted(gsv, -32128, 4), 1);
    EXPECT_EQ(HEAP_alloc_huge(gsv, heap, 40000, 0), nullptr);
    EXPECT_EQ(TEST_posted(gsv, -32127, 4), 1);
    FAULT_failAt(0, false);
    HEAP_free(gsv, heap, q);
}


TEST_F(HeapTest, ReserveIsGivenBackOnceWhenMemoryRunsOut)
{
    HEAP* h = HEAP_create(gsv, 16, 0, "R");
    // Size 0 selects the default reserve, 8192 bytes in a block of 8200. With no callback given,
    // its release is announced by message 320.
    ASSERT_EQ(HEAP_set_reserve(gsv, h, 0, nullptr, 0), 0);
    EXPECT_EQ(HEAP_has_reserve(gsv, h), 1);
    EXPECT_EQ(blockSizeOf(h->reserveBlock), 8200u);
    // With memory failing, blocks come from the first segment, then from
    // the reserve's space once it is given back, then not at all.
    FAULT_failAt(FAULT_count() + 1, true);
    std::vector<void*> blocks;
    for (void* p; (p = HEAP_alloc(gsv, h, 200, 0));)
        blocks.push_back(p);
    EXPECT_EQ(countSegments(h), 1);
    // Each block takes 208 bytes. Beside the reserve there is room for 39 of them, 8112 bytes;
    // exceeding 8184 proves that the reserve's space was handed out too.
    EXPECT_GT(blocks.size() * 208, 16384u - 8200u);
    EXPECT_EQ(TEST_posted(gsv, 320, 3), 1);
    EXPECT_EQ(HEAP_has_reserve(gsv, h), 0);
    EXPECT_EQ(HEAP_free(gsv, h, blocks.back()), 0);   // no room to retake it yet
    blocks.pop_back();
    EXPECT_EQ(HEAP_has_reserve(gsv, h), 0);
    // The two frees together release 416 bytes, far too few for the reserve, so retaking it needs
    // a new segment and becomes possible once memory is available again.
    FAULT_failAt(0, false);
    EXPECT_EQ(HEAP_free(gsv, h, blocks.back()), 0);   // a successful free retakes it
    EXPECT_EQ(HEAP_has_reserve(gsv, h), 1);
    // Still one: taking the reserve back posts nothing.
    EXPECT_EQ(TEST_posted(gsv, 320), 1);
    HEAP_destroy(gsv, h);
}


TEST_F(HeapTest, ReserveCallbackReplacesTheWarning)
{
    // The callback is a lambda without captures, so that it converts to a plain function pointer.
    // What it needs reaches it through the integer argument, which carries the address of this
    // local; the heap is destroyed before the local goes out of scope.
    struct Seen { GSV* gsv; int calls; } seen = {nullptr, 0};
    HEAP* h = HEAP_create_reserved(
        gsv, 0, 0, "R", 1000,
        [](GSV* g, uintptr_t arg) {
            reinterpret_cast<Seen*>(arg)->gsv = g;
            reinterpret_cast<Seen*>(arg)->calls++;
        },
        reinterpret_cast<uintptr_t>(&seen));
    ASSERT_NE(h, nullptr);
    std::vector<void*> blocks;
    FAULT_failAt(FAULT_count() + 1, true);
    for (void* p; (p = HEAP_alloc(gsv, h, 500, 0));)
        blocks.push_back(p);
    FAULT_failAt(0, false);
    // The reserve can't be retaken while memory keeps failing, so the callback runs once however
    // many requests follow.
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.gsv, gsv);
    EXPECT_EQ(TEST_posted(gsv, 320), 0);
    HEAP_destroy(gsv, h);
}


TEST_F(HeapTest, MainHeapStartsWithItsTagAndReserve)
{
    HEAP* h0 = gsv->heap0;
    EXPECT_STREQ(h0->name, "HEAP0");
    EXPECT_EQ(h0, &gsv->heaps->heap0);
    EXPECT_EQ(HEAP0_hasReserve(gsv), 1);
    // first is the start of the oldest segment and so of its first block, whose contents begin 8
    // bytes on, behind the header.
    uint8_t* first = h0->segments->first;
    EXPECT_STREQ(reinterpret_cast<char*>(first + 8), "BRENVO");
    EXPECT_EQ(storedColourOf(first + 8), 2);
    EXPECT_EQ(h0->segments->usable + sizeof(HeapSegment), 16384u);
}


TEST_F(HeapTest, HeapListHasNewestHeapsRightAfterHeap0)
{
    HEAP* a = HEAP_create(gsv, 0, 0, "A");
    HEAP* b = HEAP_create(gsv, 0, 0, "B");
    std::vector<std::string> names;
    for (HEAP* h = gsv->heap0; h; h = h->next)
        names.push_back(h->name);
    // A new heap is linked in directly behind HEAP0, which stays at the head. "T" comes from the
    // fixture and is the oldest, so it stands last.
    EXPECT_EQ(names, (std::vector<std::string>{"HEAP0", "B", "A", "T"}));
    // A has a neighbour on each side here, so the destroy has to unlink it from the middle of the
    // list.
    HEAP_destroy(gsv, a);
    names.clear();
    for (HEAP* h = gsv->heap0; h; h = h->next)
        names.push_back(h->name);
    EXPECT_EQ(names, (std::vector<std::string>{"HEAP0", "B", "T"}));
    HEAP_destroy(gsv, b);
}


// Sizes are given in kilobytes and 32 is the limit for both. An empty segment is one free block
// whose size must fit 14 bits in units of two bytes, at most 32766: 32 KB less the segment header
// does, 33 KB does not.
TEST_F(HeapTest, CreateRefusesSegmentSizesBeyondSixteenBits)
{
    EXPECT_EQ(HEAP_create(gsv, 33, 0, "x"), nullptr);
    EXPECT_EQ(HEAP_create(gsv, 0, 64, "x"), nullptr);
    EXPECT_EQ(HEAP_create(gsv, -1, 0, "x"), nullptr);
    HEAP* h = HEAP_create(gsv, 32, 32, "a name longer than twenty-three");
    ASSERT_NE(h, nullptr);
    // The name is cut to 23 characters and stays terminated.
    EXPECT_STREQ(h->name, "a name longer than twen");
    EXPECT_EQ(h->nextSegSize, 32768u);
    HEAP_destroy(gsv, h);
}


TEST_F(HeapTest, DestroyGivesEverythingBack)
{
    int64_t live = FAULT_live();
    HEAP* h = HEAP_create(gsv, 0, 0, "D");
    // None of these blocks is freed by the test. The destroy alone has to return the segments, the
    // huge blocks and the lock.
    for (int i = 0; i < 100; i++)
        HEAP_alloc(gsv, h, 1000, 0);
    for (int i = 0; i < 5; i++)
        HEAP_alloc_huge(gsv, h, 100000, 0);
    ASSERT_EQ(HEAP_set_thread_safe(gsv, h, 1), 0);
    // The heap uses a lock stored in its own record, so the lock cannot outlive the heap.
    EXPECT_EQ(h->mutex, &h->ownMutex);
    int32_t used = RAM_used(gsv);
    EXPECT_GT(used, 600);
    EXPECT_EQ(HEAP_destroy(gsv, h), 0);
    EXPECT_EQ(FAULT_live(), live);
    EXPECT_EQ(HEAP_destroy(gsv, nullptr), 0);
}


TEST_F(HeapTest, StrdupCopiesAndLongTextsGoHuge)
{
    char* s = HEAP_strdup(gsv, heap, "tagsieve", 0);
    EXPECT_STREQ(s, "tagsieve");
    // With its terminator this text needs 8192 bytes, the first size that goes huge. One character
    // less needs 8191 and stays small.
    std::string longText(8191, 'x');
    char* t = HEAP_strdup_huge(gsv, heap, longText.c_str(), 0);
    EXPECT_EQ(t, longText);
    EXPECT_TRUE(onHugeList(heap, t));
    char* u = HEAP_strdup_huge(gsv, heap, longText.c_str() + 1, 0);
    EXPECT_FALSE(onHugeList(heap, u));
    HEAP_free(gsv, heap, s);
    HEAP_free_huge(gsv, heap, t);
    HEAP_free_huge(gsv, heap, u);
}


// The character set's own entry decides how long the text is, not the zero byte in it. With 3
// reported for "abcdef" the copy is "abc", terminated.
TEST_F(HeapTest, StrdupMeasuresUnderTheLocaleCharSet)
{
    // Both are static so that the lambda can use them without capturing, which keeps it
    // convertible to a plain function pointer by the unary plus.
    static int32_t reported;
    static int16_t answer;
    auto length = [](uintptr_t, uintptr_t, uintptr_t out) -> int32_t {
        *reinterpret_cast<int32_t*>(out) = reported;
        return answer;
    };
    CharSet cs;
    FIX_plainSet(gsv, &cs, CS_TYPE_SINGLE);
    FIX_fillSlot(&cs, CS_SLOT_STRLEN, FIX_entry(+length));
    FixContextSet bound(gsv, &cs);
    struct { int32_t reported; int16_t answer; const char* want; } cases[] = {
        {3, 0, "abc"},
        {0, -2, ""},   // a failing entry measures nothing: an empty copy
    };
    for (auto c : cases) {
        reported = c.reported;
        answer = c.answer;
        char* s = HEAP_strdup(gsv, heap, "abcdef", 0);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, c.want);
        EXPECT_EQ(HEAP_free(gsv, heap, s), 0);
    }
    gsv->locale = nullptr;
}


TEST_F(HeapTest, TracesNameEachStepOnStreamThree)
{
    CaptureStream out;
    ASSERT_EQ(IO_setstream(gsv, 3, &out.head), 0);
    gsv->traceFlags = GSV_TRACE_HEAP;
    HEAP* h = HEAP_create(gsv, 0, 0, "traced");
    // The first huge block also cuts a descriptor batch, which would be traced as an allocation.
    // Done here, before the text is cleared, it stays out of the lines compared.
    HEAP_free_huge(gsv, h, HEAP_alloc_huge(gsv, h, 9000, 0));   // cuts the descriptors
    out.text.clear();
    void* p = HEAP_alloc(gsv, h, 10, 0);
    void* q = HEAP_alloc_huge(gsv, h, 9000, 5);
    HEAP_free(gsv, h, p);
    HEAP_free_huge(gsv, h, q);   // no trace of its own
    HEAP_free_color(gsv, h, 5);
    HEAP_destroy(gsv, h);
    gsv->traceFlags = 0;
    IO_setstream(gsv, 3, nullptr);
    auto x = [](const void* v) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(v)); };
    char want[512];
    // A small block is traced with its block size, 10 rounded to 16 plus 8, a huge one with the
    // size asked for. The addresses of h, p and q are printed as numbers, so it doesn't matter
    // that they are gone by now.
    std::snprintf(want, sizeof want,
                  "*heap* %lx alloced 24 to %lx\n"
                  "*heap* %lx alloced 9000 to %lx\n"
                  "*heap* %lx freed %lx\n"
                  "*heap* %lx freed color 5\n"
                  "*heap* %lx destroyed\n"
                  "*heap* %lx freed %lx\n",   // its record, from HEAP0
                  x(h), x(p), x(h), x(q), x(h), x(p), x(h), x(h), x(gsv->heap0), x(h));
    EXPECT_EQ(out.text, want);

    out.text.clear();
    gsv->traceFlags = GSV_TRACE_HEAP;
    ASSERT_EQ(IO_setstream(gsv, 3, &out.head), 0);
    h = HEAP_create(gsv, 0, 0, "traced");
    gsv->traceFlags = 0;
    IO_setstream(gsv, 3, nullptr);
    // The heap's record is a small block from HEAP0, so its allocation is traced first, with the
    // usual rounding and header, before the heap reports itself created.
    std::snprintf(want, sizeof want, "*heap* %lx alloced %d to %lx\n*heap* %lx created\n",
                  x(gsv->heap0), static_cast<int>(((sizeof(HEAP) + 7) & ~7u) + 8), x(h), x(h));
    EXPECT_EQ(out.text, want);
    HEAP_destroy(gsv, h);
}


class ThreadSafeHeap : public Threaded {};


TEST_F(ThreadSafeHeap, ServesManyThreadsBesideOtherHeapsAndReports)
{
    GSV* g = nullptr;
    ASSERT_EQ(TEST_contextNew(&g, GSV_POST_INTERNAL, TEST_RUNTIME_HEAP), 0);
    HEAP* shared = HEAP_create(g, 1, 1, "shared");
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(HEAP_set_thread_safe(g, shared, 1), 0);
    // HEAP0 needs a lock as well, because the threads create and destroy heaps at the same time
    // and each record comes from it.
    ASSERT_EQ(HEAP_set_thread_safe(g, g->heap0, 1), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([g, shared, t] {
            std::vector<void*> mine;
            for (int i = 0; i < 400; i++) {
                // Sizes run from 8 to 607 and are shifted by 11 for each thread, so the threads
                // ask for different sizes at the same step.
                uint32_t size = static_cast<uint32_t>(8 + (i * 37 + t * 11) % 600);
                void* p = i % 50 == 0 ? HEAP_alloc_huge(g, shared, 9000, 7)
                                      : HEAP_alloc(g, shared, size, 7);
                ASSERT_NE(p, nullptr);
                mine.push_back(p);
                if (i % 3 == 0) {
                    // Every third step frees the thread's oldest block, which may be small or
                    // huge; HEAP_free_huge accepts both.
                    HEAP_free_huge(g, shared, mine.front());
                    mine.erase(mine.begin());
                }
                if (i % 40 == 0) {
                    // Heaps of its own come and go on the list meanwhile. One
                    // without a lock is not used here: its owner must keep it
                    // from the reporter, which walks it under the list's lock.
                    HEAP* own = HEAP_create(g, 0, 0, "own");
                    ASSERT_NE(own, nullptr);
                    HEAP_destroy(g, own);
                }
            }
            for (void* p : mine)
                ASSERT_EQ(HEAP_free_huge(g, shared, p), 0);
        });
    // Walks the whole list of heaps while the threads change both the list and the shared heap.
    std::thread reporter([g] {
        for (int i = 0; i < 20; i++)
            HEAP_report(g, nullptr, 0);
    });
    for (auto& th : threads)
        th.join();
    reporter.join();
    // Checked after the joins, when nothing can alter the heap any more. Every thread freed what
    // it still held, so the huge list must be empty, and no internal error may have been posted.
    EXPECT_EQ(HEAP_check(g, shared, 0), 0);
    EXPECT_EQ(shared->huge, nullptr);
    EXPECT_EQ(TEST_posted(g, -3), 0);
    HEAP_destroy(g, shared);
    HEAP_set_thread_safe(g, g->heap0, 0);
    TEST_contextFree(g);
}


TEST_F(HeapTest, ReportPostsEveryHeapAndRemembersItsSize)
{
    // The report's messages name files, which makes the IoContext and its
    // heap "IO"; made first, it is reported as well.
    ASSERT_EQ(IO_init(gsv), 0);
    // -1 stands for a heap not reported yet. The report then stores the size it found.
    EXPECT_EQ(heap->lastReported, -1);
    EXPECT_EQ(HEAP_report(gsv, nullptr, 1), 0);
    EXPECT_EQ(TEST_posted(gsv, -32767, 7), 3);   // HEAP0, IO and T
    EXPECT_EQ(TEST_posted(gsv, -32767, 4), 3);   // their checks
    EXPECT_EQ(heap->lastReported, static_cast<int32_t>(HEAP_size(gsv, heap)));
    TEST_clearMessages(gsv);
    // Naming a heap limits the report to that one, so one message replaces the three.
    EXPECT_EQ(HEAP_report(gsv, heap, 1), 0);
    EXPECT_EQ(TEST_posted(gsv, -32767, 7), 1);
}


// The segments keep maps of where blocks and free blocks start; a long
// mixed run must leave them naming exactly the blocks (the checker
// compares them), every live block freeable and every pointer inside a
// live block refused, also where a merge or a split moved a start.
TEST_F(HeapTest, BlockStartsStayExactThroughAMixedRun)
{
    // A fixed seed repeats the same operations on each run, so a failure can be traced by its
    // batch.
    std::mt19937 rng(77);
    std::vector<char*> live;
    for (int batch = 0; batch < 20; ++batch) {
        for (int op = 0; op < 300; ++op) {
            uint32_t r = rng() % 10;
            // About half of the operations allocate, three in ten free and two in ten resize. With
            // nothing live an allocation is made whatever was drawn.
            if (r < 5 || live.empty()) {
                int32_t colour = r == 0 ? 5 : 0;
                char* p = static_cast<char*>(HEAP_alloc(gsv, heap, 1 + rng() % 700, colour | HEAP_NO_ZERO));
                ASSERT_NE(p, nullptr);
                live.push_back(p);
            } else if (r < 8) {
                size_t k = rng() % live.size();
                ASSERT_EQ(HEAP_free(gsv, heap, live[k]), 0);
                live[k] = live.back();
                live.pop_back();
            } else {
                size_t k = rng() % live.size();
                // Blocks of colour 5 are passed over, since a resize naming colour 0 would be
                // refused as misuse.
                if (storedColourOf(live[k]) != 0)
                    continue;
                char* p = static_cast<char*>(HEAP_realloc(gsv, heap, live[k], 1 + rng() % 900, 0));
                ASSERT_NE(p, nullptr);
                live[k] = p;
            }
        }
        ASSERT_EQ(HEAP_check(gsv, heap, 0), 0) << "batch " << batch;
        TEST_clearMessages(gsv);
        for (size_t k = 0; k < live.size(); k += 7) {
            // A 16-byte block has 8 bytes of room, so 8 bytes on would be its end. From 24 bytes
            // upwards the pointer lies inside.
            if (blockSizeOf(live[k]) > 16) {
                ASSERT_EQ(HEAP_free(gsv, heap, live[k] + 8), -2);
            }
        }
        // Every fifth batch ends by freeing colour 5, which opens many holes at once, and the next
        // batches must fill them correctly.
        if (batch % 5 == 4) {
            ASSERT_EQ(HEAP_free_color(gsv, heap, 5), 0);
            std::vector<char*> kept;
            for (char* p : live)
                if (storedColourOf(p) != 5)
                    kept.push_back(p);
            live.swap(kept);
            ASSERT_EQ(HEAP_check(gsv, heap, 0), 0);
        }
    }
    for (char* p : live)
        ASSERT_EQ(HEAP_free(gsv, heap, p), 0);
    // The heap has no blocks left, and the checker must accept it in that state too.
    EXPECT_EQ(HEAP_check(gsv, heap, 0), 0);
}
