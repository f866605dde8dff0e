// A context whose locale is a plain single-byte set named "8859" (or
// "850"), for the zone tests; it checks at the end that every block the
// test took from the main heap was given back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/heap.h"
#include "support/cs_fixture.h"
#include "support/test_context.h"
#include "tests/streams/zone_harness.h"

class ZoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        FIX_locale(gsv, &loc, &cs);
        cs.name = const_cast<char*>("8859");
        gsv->locale = &loc;
        before = zoneharness::blocksInUse(gsv->heap0);
    }

    void TearDown() override
    {
        EXPECT_EQ(zoneharness::blocksInUse(gsv->heap0), before) << "blocks left in use";
        gsv->locale = nullptr;
        TEST_contextFree(gsv);
    }

    void useSet(const char* name) { cs.name = const_cast<char*>(name); }

    GSV*    gsv = nullptr;
    Locale  loc;
    CharSet cs;
    int32_t before = 0;
};
