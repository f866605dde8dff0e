// Shell commands, sleeps and the preference hooks.
#include "kernel/sysutil.h"
#include "support/test_context.h"

#include <gtest/gtest.h>

namespace {

// A bare context has no message database: each numbered post is preceded
// by error 20, which these tests pass over.
std::vector<PostedMessage> postedBesidesDatabase()
{
    std::vector<PostedMessage> kept;
    for (const PostedMessage& m : postedMessages())
        if (m.number != 20)
            kept.push_back(m);
    return kept;
}


TEST(UtlSystem, AFailingCommandPostsItsStatus)
{
    TestContext ctx;
    EXPECT_EQ(UTL_system(&ctx.gsv, "exit 0", 2), TS_OK);
    // Success posts nothing at all, so the unfiltered list is checked here. The failing call below
    // needs the filter, because its numbered post brings error 20 with it.
    EXPECT_TRUE(postedMessages().empty());
    EXPECT_EQ(UTL_system(&ctx.gsv, "exit 3", -1), TS_FAIL);
    std::vector<PostedMessage> posted = postedBesidesDatabase();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].number, -32764);
    EXPECT_EQ(posted[0].cls, MSG_CLASS_ERROR);
    EXPECT_EQ(ctx.gsv.classMask, 0xFF) << "the class mask comes back";
}


TEST(UtlSystem, PreferenceHooks)
{
    TestContext ctx;
    EXPECT_EQ(UTL_setFreeFiles(&ctx.gsv, 3), 3);
    EXPECT_EQ(ctx.gsv.freeFiles, 3);
    // The call returns TS_OK and still leaves one numbered message, so the status alone does not
    // show that something was posted.
    EXPECT_EQ(UTL_nice(&ctx.gsv, "5"), TS_OK);
    std::vector<PostedMessage> posted = postedBesidesDatabase();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].number, -32762);
}


// The callback ignores its first argument, so it reports through these globals. A test must zero
// yieldCalls before it counts.
int yieldCalls;
int yieldReason;

int32_t refusingYield(void*, int32_t reason)
{
    yieldCalls++;
    yieldReason = reason;
    // A non-zero answer makes IO_sleep return at once with 0 instead of the amount asked for.
    return 1;
}


TEST(UtlSleep, AskedYieldCallbackCanSkipTheSleep)
{
    TestContext ctx;
    EXPECT_EQ(IO_sleep(&ctx.gsv, 1000), 1000u);
    ctx.gsv.yield = refusingYield;
    yieldCalls = 0;
    EXPECT_EQ(IO_sleep(&ctx.gsv, 5000000), 0u) << "five seconds not slept";
    EXPECT_EQ(yieldCalls, 1);
    EXPECT_EQ(yieldReason, 0);
    EXPECT_TRUE(postedMessages().empty()) << "reason 0 posts nothing";
    // The refusing callback is still installed, yet IO_osSleep returns its full amount: it does
    // not let the callback cancel the sleep.
    EXPECT_EQ(IO_osSleep(&ctx.gsv, 10), 10u);
}

} // namespace
