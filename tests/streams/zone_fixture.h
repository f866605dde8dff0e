// A context whose locale is a plain single-byte set named "8859" (or
// "850"), for the zone tests; it checks at the end that every block the
// test took from the main heap was given back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/heap.h"
#include "support/cs_fixture.h"
#include "support/test_context.h"

// Blocks in use in a heap: small blocks walked segment by segment (an
// 8-byte header whose first word holds size/2 with the top two bits set
// while in use, the second its colour; the heap's own descriptor batches
// are not counted) and huge blocks by their descriptors.
inline int32_t ZFIX_blocksInUse(HEAP* heap)
{
    int32_t n = 0;
    for (const HeapSegment* seg = heap->segments; seg; seg = seg->next) {
        const uint8_t* b = seg->first;
        const uint8_t* end = seg->first + seg->usable;
        while (b < end) {
            uint16_t w, colour;
            std::memcpy(&w, b, sizeof w);
            std::memcpy(&colour, b + 2, sizeof colour);
            uint32_t size = (w & 0x3FFFu) * 2u;
            if ((w & 0xC000) == 0xC000 && (colour & 0x3FF) != HEAP_COLOUR_DESC)
                n++;
            if (size == 0)
                break;
            b += size;
        }
    }
    for (const HugeDesc* d = heap->huge; d; d = d->next)
        n++;
    return n;
}


class ZoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        FIX_locale(gsv, &loc, &cs);
        cs.name = const_cast<char*>("8859");
        gsv->locale = &loc;
        before = ZFIX_blocksInUse(gsv->heap0);
    }

    void TearDown() override
    {
        EXPECT_EQ(ZFIX_blocksInUse(gsv->heap0), before) << "blocks left in use";
        gsv->locale = nullptr;
        TEST_contextFree(gsv);
    }

    void useSet(const char* name) { cs.name = const_cast<char*>(name); }

    GSV*    gsv = nullptr;
    Locale  loc;
    CharSet cs;
    int32_t before = 0;
};
