// The kernel's table of file operations: filled by the files layer, and
// every call a plain failure while it is empty.
#include "kernel/fileops.h"
#include "support/test_context.h"

#include <gtest/gtest.h>

namespace {

// Empties the process-wide table for one test and puts it back.
struct EmptyTable {
    // The default initialiser runs before the constructor body, so this holds the table as it
    // stood before null is registered.
    const KernelFileOps* saved = FOPS_table();
    EmptyTable() { FOPS_register(nullptr); }
    ~EmptyTable() { FOPS_register(saved); }
};


TEST(KernelFileOps, EveryCallFailsWhileTheTableIsEmpty)
{
    TestContext ctx;
    // Declared after the context because setting one up can fill the table, and destroyed before
    // it, so the table is back when the context is torn down.
    EmptyTable empty;
    GSV* gsv = &ctx.gsv;
    // Starts with text so that the empty string expected further down shows that a failing call
    // cleared the buffer.
    char buffer[FOPS_NAME_BUFFER] = "stale";
    char name[FOPS_NAME_BUFFER] = "a.txt";
    EXPECT_EQ(FOPS_native(gsv, "a/b", buffer), nullptr);
    EXPECT_EQ(FOPS_canonical(gsv, "a/b", buffer), nullptr);
    EXPECT_EQ(FOPS_nameDup(gsv, "a/b"), nullptr);
    EXPECT_EQ(FOPS_findData(gsv, "a.txt", buffer), TS_FAIL);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(FOPS_exist(gsv, "/"), 0);
    EXPECT_EQ(FOPS_installDir(gsv), nullptr);
    EXPECT_EQ(FOPS_progName(gsv), nullptr);
    EXPECT_EQ(FOPS_unlink(gsv, "a.txt", 0), TS_FAIL);
    EXPECT_EQ(FOPS_extension(gsv, name), nullptr);
    EXPECT_EQ(FOPS_setExt(gsv, name, "doc", 1), nullptr);
    EXPECT_STREQ(name, "a.txt");
    // Both outputs start nonzero, so the zeros expected after the failed open must have been
    // written by the call.
    uint32_t h = 7;
    int32_t  size = 9;
    EXPECT_EQ(FOPS_streamOpen(gsv, "a.txt", 1, &h, &size), TS_FAIL);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(size, 0);
    EXPECT_LT(FOPS_streamWrite(gsv, 1, 0, 1, "x"), 0);
    EXPECT_EQ(FOPS_streamFlush(gsv, 1), TS_FAIL);
    EXPECT_EQ(FOPS_streamClose(gsv, 1, 1), TS_FAIL);
    EXPECT_EQ(FOPS_reserve(gsv, 1), TS_FAIL);
}


TEST(KernelFileOps, ATestContextFillsTheTable)
{
    GSV* gsv = nullptr;
    // The table is process-wide, so this asks that it be filled once a context exists, whichever
    // test ran before.
    ASSERT_EQ(TEST_contextNew(&gsv), 0);
    ASSERT_NE(FOPS_table(), nullptr);
    char name[FOPS_NAME_BUFFER] = "report.txt";
    const char* ext = FOPS_extension(gsv, name);
    ASSERT_NE(ext, nullptr);
    EXPECT_NE(std::string(ext).find("txt"), std::string::npos);
    TEST_contextFree(gsv);
}

}  // namespace
