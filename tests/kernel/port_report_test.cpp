// The internal-error report: posted, or the process ends with the level.
#include "kernel/port.h"
#include "support/test_context.h"

#include <gtest/gtest.h>

namespace {

// Checks how an internal error ends: as a posted message with the level returned, or as the end of
// the process. Levels from zero up are posted as errors; negative ones are posted as fatal if the
// context's flags ask for it, and otherwise exit unless the context is already ending.
TEST(PortInternalError, PostsLevelsFromZeroUpAsErrorsAndReturns)
{
    TestContext ctx;
    EXPECT_EQ(PORT_internalError(&ctx.gsv, 0, "STR_sprintf: Invalid format (%s)", "%q"), 0);
    EXPECT_EQ(PORT_internalError(&ctx.gsv, 1, "HEAP_alloc(%d > %d)", 70000, 65000), 1);
    ASSERT_EQ(postedMessages().size(), 2u);
    EXPECT_EQ(postedMessages()[0].cls, MSG_CLASS_ERROR);
    EXPECT_EQ(postedMessages()[0].number, -3);
    EXPECT_EQ(postedMessages()[0].text, "Internal error: STR_sprintf: Invalid format (%q)");
    EXPECT_EQ(postedMessages()[1].text, "Internal error: HEAP_alloc(70000 > 65000)");
}


TEST(PortInternalError, PostsNegativeLevelsAsFatalWhenTheContextAsks)
{
    TestContext ctx;
    ctx.gsv.flags = GSV_POST_INTERNAL;
    // The code becomes the message text and the level is -1.
    EXPECT_EQ(PORT_errorCode(&ctx.gsv, -32638), -1);
    ASSERT_EQ(postedMessages().size(), 1u);
    EXPECT_EQ(postedMessages()[0].cls, MSG_CLASS_FATAL);
    EXPECT_EQ(postedMessages()[0].text, "Internal error: error -32638");
}


TEST(PortInternalError, EndsTheProcessWithTheLevelOtherwise)
{
    TestContext ctx;
    // An exit status keeps only the low eight bits, so -2 arrives as 254 and the -1 of
    // PORT_errorCode as 255.
    EXPECT_EXIT(PORT_internalError(&ctx.gsv, -2, "GSV Instance Mismatch"),
                ::testing::ExitedWithCode(254), "");
    EXPECT_EXIT(PORT_errorCode(&ctx.gsv, 7), ::testing::ExitedWithCode(255), "");
}


TEST(PortInternalError, ReturnsTheLevelWhenTheContextIsAlreadyEnding)
{
    TestContext ctx;
    ctx.gsv.life = GSV_LIFE_ENDING;
    ::testing::internal::CaptureStdout();
    // The report goes to stdout instead of being posted.
    EXPECT_EQ(PORT_internalError(&ctx.gsv, -2, "%s Failed", "HEAP_free"), -2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Internal error: HEAP_free Failed\a\n");
    EXPECT_TRUE(postedMessages().empty());
}

} // namespace
