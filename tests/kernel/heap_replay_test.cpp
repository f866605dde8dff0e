// Heaps against a plain model of first fit: a long random run of
// allocations, frees, resizes and colour frees of mixed sizes over many
// segments, every returned address checked against the model, the free
// lists compared with it, and stale or foreign pointers refused.
#include "kernel/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/fault_alloc.h"
#include "support/test_context.h"

namespace {

uintptr_t at(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}


// The heap's rules written out plainly: segments oldest first, blocks in
// address order, first fit with the split rule, merging on free, a wholly
// free segment given back.
class FirstFitModel {
public:
    struct Block {
        uint32_t size;
        bool     free;
        int      colour;
    };
    struct Segment {
        uintptr_t first;
        uint32_t  usable;
        std::map<uintptr_t, Block> blocks;   // by address
    };

    explicit FirstFitModel(uint32_t increment) : next(increment) {}

    static uint32_t blockFor(uint32_t size) { return ((size + 7) & ~7u) + 8; }

    // The address first fit gives a block of e bytes, 0 when the heap
    // must grow.
    uintptr_t fit(uint32_t e) const
    {
        for (const Segment& s : segs)
            for (const auto& [b, blk] : s.blocks)
                if (blk.free && blk.size >= e)
                    return b + 8;
        return 0;
    }

    // The usable bytes of the segment the heap grows by for e: its header
    // is 16 bytes on 32-bit, 32 on 64-bit.
    uint32_t growth(uint32_t e) const
    {
        const uint32_t header = sizeof(HeapSegment);
        return std::max<uint32_t>(e + header, next) - header;
    }

    // The heap's first segment; growth adds the others.
    void start(uintptr_t first, uint32_t usable)
    {
        segs.push_back(Segment{first, usable, {{first, Block{usable, true, 0}}}});
    }

    void grow(uintptr_t first, uint32_t usable)
    {
        start(first, usable);
        next = next < 0x4000 ? next * 2 : 0x8000;
    }

    void take(uintptr_t p, uint32_t e, int colour)
    {
        Segment& s = *holding(p - 8);
        Block& blk = s.blocks.at(p - 8);
        if (blk.size - e >= 12) {
            s.blocks[p - 8 + e] = Block{blk.size - e, true, 0};
            blk.size = e;
        }
        blk.free = false;
        blk.colour = colour;
    }

    // The live block at p, or NULL.
    const Block* live(uintptr_t p) const
    {
        const Segment* s = holding(p - 8);
        if (!s)
            return nullptr;
        auto it = s->blocks.find(p - 8);
        return it == s->blocks.end() || it->second.free ? nullptr : &it->second;
    }

    // Answers the usable bytes of a segment given back, else 0.
    uint32_t release(uintptr_t p)
    {
        Segment* s = holding(p - 8);
        s->blocks.at(p - 8).free = true;
        return settle(s);
    }

    // Frees every live block of the colour; answers the bytes given back.
    uint32_t releaseColour(int colour)
    {
        uint32_t gone = 0;
        for (size_t i = 0; i < segs.size();) {
            for (auto& [b, blk] : segs[i].blocks)
                if (!blk.free && blk.colour == colour)
                    blk.free = true;
            uint32_t g = settle(&segs[i]);
            gone += g;
            if (!g)
                i++;
        }
        return gone;
    }

    std::vector<Segment> segs;

private:
    Segment* holding(uintptr_t b)
    {
        for (Segment& s : segs)
            if (b >= s.first && b < s.first + s.usable)
                return &s;
        return nullptr;
    }

    const Segment* holding(uintptr_t b) const
    {
        return const_cast<FirstFitModel*>(this)->holding(b);
    }

    // Merges neighbouring free blocks; gives a wholly free segment back.
    uint32_t settle(Segment* s)
    {
        for (auto it = s->blocks.begin(); it != s->blocks.end();) {
            auto nx = std::next(it);
            if (nx != s->blocks.end() && it->second.free && nx->second.free) {
                it->second.size += nx->second.size;
                s->blocks.erase(nx);
            } else {
                it = nx;
            }
        }
        if (s->blocks.size() == 1 && s->blocks.begin()->second.free) {
            uint32_t usable = s->usable;
            segs.erase(segs.begin() + (s - segs.data()));
            return usable;
        }
        return 0;
    }

    uint32_t next;
};


struct Held {
    char*    p;
    uint32_t size;   // bytes asked for
    uint8_t  fill;
};


class HeapReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        FAULT_reset();
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        heap = HEAP_create(gsv, 1, 1, "R");
        ASSERT_NE(heap, nullptr);
        model.start(at(heap->segments->first), heap->segments->usable);
    }

    void TearDown() override
    {
        FAULT_failAt(0, false);
        HEAP_destroy(gsv, heap);
        TEST_contextFree(gsv);
        EXPECT_EQ(FAULT_live(), 0);
    }

    // The heap's segments and free lists are the model's.
    void compare()
    {
        ASSERT_EQ(HEAP_check(gsv, heap, 0), 0);
        size_t i = 0;
        for (const HeapSegment* s = heap->segments; s; s = s->next, i++) {
            ASSERT_LT(i, model.segs.size());
            const FirstFitModel::Segment& m = model.segs[i];
            ASSERT_EQ(at(s->first), m.first);
            ASSERT_EQ(s->usable, m.usable);
            const uint8_t* b = s->freeList;
            for (const auto& [addr, blk] : m.blocks) {
                if (!blk.free)
                    continue;
                ASSERT_EQ(at(b), addr);
                uint16_t w;
                std::memcpy(&w, b, sizeof w);
                ASSERT_EQ((w & 0x3FFFu) * 2u, blk.size);
                std::memcpy(&b, b + 8, sizeof b);
            }
            ASSERT_EQ(b, nullptr);
        }
        ASSERT_EQ(i, model.segs.size());
    }

    // An allocation through call, its address checked against first fit.
    char* allocate(uint32_t size, int colour, void* (*call)(GSV*, HEAP*, uint32_t, int32_t))
    {
        uint32_t e = FirstFitModel::blockFor(size);
        uintptr_t want = model.fit(e);
        uint32_t before = HEAP_size(gsv, heap);
        char* p = static_cast<char*>(call(gsv, heap, size, colour | HEAP_NO_ZERO));
        EXPECT_NE(p, nullptr);
        if (!p)
            return nullptr;
        if (want) {
            EXPECT_EQ(at(p), want);
        } else {
            uint32_t usable = model.growth(e);
            EXPECT_EQ(HEAP_size(gsv, heap), before + usable);
            model.grow(at(p) - 8, usable);
        }
        model.take(at(p), e, colour);
        return p;
    }

    void release(char* p, int16_t (*call)(GSV*, HEAP*, void*))
    {
        uint32_t before = HEAP_size(gsv, heap);
        ASSERT_EQ(call(gsv, heap, p), 0);
        EXPECT_EQ(HEAP_size(gsv, heap), before - model.release(at(p)));
    }

    void refused(void* p, const char* what)
    {
        TEST_clearMessages(gsv);
        EXPECT_EQ(HEAP_free(gsv, heap, p), -2) << what;
        EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: HEAP_free Failed") << what;
        EXPECT_EQ(HEAP_free_huge(gsv, heap, p), -2) << what;
        EXPECT_EQ(TEST_lastInternalError(gsv), "Internal error: HEAP_free_huge Failed") << what;
        EXPECT_EQ(HEAP_realloc(gsv, heap, p, 40, 0), nullptr) << what;
        EXPECT_EQ(HEAP_realloc_huge(gsv, heap, p, 40, 0), nullptr) << what;
    }

    void run(uint32_t seed, bool failFirstIndex);

    bool indexFailed = false;

    GSV*  gsv = nullptr;
    HEAP* heap = nullptr;
    FirstFitModel model{1024};
};


uint32_t mixedSize(std::mt19937& rng)
{
    uint32_t r = rng() % 100;
    if (r < 60)
        return 1 + rng() % 64;
    if (r < 90)
        return 65 + rng() % 900;
    if (r < 98)
        return 1000 + rng() % 7000;
    return 8000 + rng() % (HEAP_MAX_SMALL - 8000 + 1);
}


void HeapReplay::run(uint32_t seed, bool failFirstIndex)
{
    std::mt19937 rng(seed);
    std::vector<Held> held;
    std::vector<char*> stale;
    std::vector<void*> huge;
    char* foreign = static_cast<char*>(std::malloc(1));
    int onStack = 0;
    uint8_t fill = 0;

    auto keep = [&](char* p, uint32_t size) {
        std::memset(p, ++fill, size);
        held.push_back(Held{p, size, fill});
    };
    auto intact = [&](const Held& h, uint32_t n) {
        for (uint32_t i = 0; i < n; i++)
            if (static_cast<uint8_t>(h.p[i]) != h.fill)
                return false;
        return true;
    };

    for (int op = 0; op < 30000; op++) {
        SCOPED_TRACE("op " + std::to_string(op));
        uint32_t r = rng() % 100;
        // Grow towards some thousands of live blocks, then churn.
        bool grow = held.size() < 2500 ? r < 60 : r < 45;
        if (grow || held.empty()) {
            uint32_t size = mixedSize(rng);
            int colour = rng() % 8 == 0 ? 5 : 0;
            uint32_t e = FirstFitModel::blockFor(size);
            bool failIndex = failFirstIndex && model.segs.size() == 4 && !model.fit(e);
            if (failIndex) {
                // The fifth segment comes first, its index second: the
                // index fails and the heap goes on without it.
                FAULT_failAt(FAULT_count() + 2, false);
                failFirstIndex = false;
            }
            // Below 8192 bytes the huge call makes a small block too.
            bool viaHuge = size < HEAP_HUGE_FROM && rng() % 2 != 0;
            char* p = allocate(size, colour, viaHuge ? HEAP_alloc_huge : HEAP_alloc);
            ASSERT_NE(p, nullptr) << "op " << op;
            if (failIndex) {
                ASSERT_EQ(FAULT_failures(), 1);
                FAULT_failAt(0, false);
                indexFailed = true;
            }
            keep(p, size);
        } else if (r < 80) {
            size_t k = rng() % held.size();
            ASSERT_TRUE(intact(held[k], held[k].size)) << "op " << op;
            release(held[k].p, rng() % 2 ? HEAP_free : HEAP_free_huge);
            stale.push_back(held[k].p);
            held[k] = held.back();
            held.pop_back();
        } else if (r < 93) {
            size_t k = rng() % held.size();
            Held h = held[k];
            const FirstFitModel::Block* blk = model.live(at(h.p));
            ASSERT_NE(blk, nullptr);
            if (blk->colour != 0)
                continue;
            // The new block is found with the old one still held, then
            // the old one freed.
            uint32_t size = mixedSize(rng);
            uint32_t e = FirstFitModel::blockFor(size);
            uintptr_t want = model.fit(e);
            uint32_t before = HEAP_size(gsv, heap);
            bool viaHuge = size < HEAP_HUGE_FROM && rng() % 2 != 0;
            char* p = static_cast<char*>(viaHuge ? HEAP_realloc_huge(gsv, heap, h.p, size, 0)
                                                 : HEAP_realloc(gsv, heap, h.p, size, 0));
            ASSERT_NE(p, nullptr) << "op " << op;
            uint32_t grown = 0;
            if (want) {
                ASSERT_EQ(at(p), want) << "op " << op;
            } else {
                grown = model.growth(e);
                model.grow(at(p) - 8, grown);
            }
            model.take(at(p), e, 0);
            uint32_t gone = model.release(at(h.p));
            EXPECT_EQ(HEAP_size(gsv, heap), before + grown - gone);
            Held moved{p, size, h.fill};
            ASSERT_TRUE(intact(moved, std::min(size, h.size))) << "op " << op;
            std::memset(p, h.fill, size);
            held[k] = moved;
            if (at(p) != at(h.p))
                stale.push_back(h.p);
        } else if (r < 96) {
            if (huge.size() < 40 && rng() % 2) {
                bool first = heap->spare == nullptr;
                uintptr_t batch = model.fit(FirstFitModel::blockFor(HEAP_DESC_BATCH));
                uint32_t before = HEAP_size(gsv, heap);
                void* p = HEAP_alloc_huge(gsv, heap, 8192 + rng() % 20000, 0);
                ASSERT_NE(p, nullptr);
                huge.push_back(p);
                if (first) {
                    // The descriptors' batch is a small block like any other.
                    uintptr_t got = at(heap->huge);
                    if (batch) {
                        ASSERT_EQ(got, batch);
                    } else {
                        uint32_t usable = model.growth(FirstFitModel::blockFor(HEAP_DESC_BATCH));
                        ASSERT_EQ(HEAP_size(gsv, heap),
                                  before + usable + heap->huge->size);
                        model.grow(got - 8, usable);
                    }
                    model.take(got, FirstFitModel::blockFor(HEAP_DESC_BATCH), HEAP_COLOUR_DESC);
                }
            } else if (!huge.empty()) {
                size_t k = rng() % huge.size();
                ASSERT_EQ(HEAP_free_huge(gsv, heap, huge[k]), 0);
                huge[k] = huge.back();
                huge.pop_back();
            }
        } else if (r < 97) {
            uint32_t before = HEAP_size(gsv, heap);
            ASSERT_EQ(HEAP_free_color(gsv, heap, 5), 0);
            uint32_t gone = model.releaseColour(5);
            EXPECT_EQ(HEAP_size(gsv, heap), before - gone);
            std::vector<Held> kept;
            for (const Held& h : held) {
                if (model.live(at(h.p)))
                    kept.push_back(h);
                else
                    stale.push_back(h.p);
            }
            held.swap(kept);
        } else {
            // Stale pointers that start no live block, pointers inside
            // live blocks, and memory that is no heap's are all refused.
            if (!stale.empty()) {
                char* p = stale[rng() % stale.size()];
                if (!model.live(at(p)))
                    refused(p, "freed before");
            }
            const Held& h = held[rng() % held.size()];
            if (model.live(at(h.p))->size > 16)
                refused(h.p + 8, "inside a live block");
            refused(h.p + 4, "misaligned");
            refused(foreign, "foreign");
            refused(&onStack, "on the stack");
        }
        if (op % 1000 == 999)
            compare();
        if (HasFailure())
            break;
        if (model.segs.size() >= 5)
            failFirstIndex = false;   // the chance has passed: only a first index can fail
    }
    compare();
    EXPECT_GT(model.segs.size(), 20u);   // the run did spread over many segments
    for (const Held& h : held)
        release(h.p, HEAP_free);
    for (void* p : huge)
        EXPECT_EQ(HEAP_free_huge(gsv, heap, p), 0);
    compare();
    std::free(foreign);
}


TEST_F(HeapReplay, EveryAddressIsFirstFitsThroughALongMixedRun)
{
    run(4711, false);
}


TEST_F(HeapReplay, AHeapWithoutMemoryForItsSegmentIndexChoosesTheSame)
{
    run(90210, true);
    EXPECT_TRUE(indexFailed);
}

}  // namespace
