#include <gtest/gtest.h>
#include <cstring>

#include "kernel/version.h"

TEST(Version, TextIsSet)
{
    EXPECT_GT(std::strlen(TS_versionText()), 0u);
}
