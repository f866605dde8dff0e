/*
 * Checks that version text exists and TS_ILP32 agrees with pointer size.
 */
#include <gtest/gtest.h>
#include <cstring>

#include "kernel/base.h"
#include "kernel/version.h"

TEST(Version, TextIsSet)
{
    EXPECT_GT(std::strlen(TS_versionText()), 0u);
    EXPECT_EQ(TS_ILP32 != 0, sizeof(void*) == 4);
}
