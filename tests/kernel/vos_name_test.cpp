// The OS layer's name form, mapped roots and the executable's path.
#include <gtest/gtest.h>

#include <string>

#include "kernel/vos.h"

// The name form is state of the whole process, so the form found at the start is put back at the
// end for the tests that follow.
TEST(VosName, FormSwitchAnswersThePreviousForm)
{
    int was = VOS_setNameForm(VOS_FORM_WINDOWS);
    EXPECT_EQ(VOS_nameForm(), VOS_FORM_WINDOWS);
    EXPECT_EQ(VOS_setNameForm(7), VOS_FORM_WINDOWS);   // anything else is POSIX
    EXPECT_EQ(VOS_nameForm(), VOS_FORM_POSIX);
    VOS_setNameForm(was);
}


TEST(VosName, RootsAreLookedUpByExactName)
{
    char out[32];
    ASSERT_EQ(VOS_mapRoot(VOS_ROOT_DRIVE, "K", "/k"), 0);
    EXPECT_EQ(VOS_rootOf(VOS_ROOT_DRIVE, "K", out, sizeof out), 1);
    EXPECT_STREQ(out, "/k");
    EXPECT_EQ(VOS_rootOf(VOS_ROOT_DRIVE, "k", out, sizeof out), 0);     // case counts
    EXPECT_EQ(VOS_rootOf(VOS_ROOT_SERVER, "K", out, sizeof out), 0);    // another kind
    // "/k" needs 3 bytes with its terminating zero. No room is -1, so it can be told from 0, a
    // name that is not mapped.
    EXPECT_EQ(VOS_rootOf(VOS_ROOT_DRIVE, "K", out, 2), -1);             // no room
    // Mapping a name to null removes its entry.
    EXPECT_EQ(VOS_mapRoot(VOS_ROOT_DRIVE, "K", nullptr), 0);
    EXPECT_EQ(VOS_rootOf(VOS_ROOT_DRIVE, "K", out, sizeof out), 0);

    // The table is small; a full one refuses.
    int taken = 0;
    for (int i = 0; i < 20; i++)
        if (VOS_mapRoot(VOS_ROOT_SERVER, ("s" + std::to_string(i)).c_str(), "/r") == 0)
            taken++;
    EXPECT_LT(taken, 20);
    // Gives back the slots, including names that were refused above, so that the next refusal
    // comes from the length of the name and not from a full table.
    for (int i = 0; i < 20; i++)
        VOS_mapRoot(VOS_ROOT_SERVER, ("s" + std::to_string(i)).c_str(), nullptr);
    EXPECT_EQ(VOS_mapRoot(VOS_ROOT_SERVER, std::string(100, 'n').c_str(), "/r"), -1);
}


TEST(VosName, ExecutablePathIsRealAndAbsolute)
{
    char out[4096];
    int32_t n = VOS_exePath(out, sizeof out);
    ASSERT_GT(n, 0);
    std::string path(out);
    EXPECT_EQ(path[0], '/');
    // The path must name the running test program itself.
    EXPECT_NE(path.find("tsrt_tests"), std::string::npos);
    EXPECT_EQ(VOS_exePath(out, 4), -1);
}
