// ScopedContext (support/test_context.h). Apart from test_context.cpp,
// which the benchmarks build without GoogleTest.
#include "support/test_context.h"

#include <gtest/gtest.h>


ScopedContext::ScopedContext()
{
    EXPECT_EQ(TEST_contextNew(&gsv, GSV_POST_INTERNAL, TEST_RUNTIME_HEAP), 0);
}


ScopedContext::~ScopedContext()
{
    EXPECT_EQ(TEST_lastInternalError(gsv), "");
    TEST_contextFree(gsv);
}
