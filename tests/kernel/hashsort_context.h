// A context for the sort, option and hash-table tests: memory, the heap
// registry and HEAP0 (tests/support/test_context.h), for one test's span.
#pragma once

#include <gtest/gtest.h>

#include "kernel/gsv.h"
#include "support/test_context.h"

struct ScopedContext {
    GSV* gsv = nullptr;

    ScopedContext() { EXPECT_EQ(TEST_contextNew(&gsv, GSV_POST_INTERNAL, TEST_RUNTIME_HEAP), 0); }
    ~ScopedContext()
    {
        EXPECT_EQ(TEST_lastInternalError(gsv), "");
        TEST_contextFree(gsv);
    }
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;
    GSV* get() { return gsv; }
};
