// A context with its I/O record and a scratch directory, for the tests of
// the file services.
#pragma once

#include <gtest/gtest.h>

#include "files/io.h"
#include "support/scratch_dir.h"
#include "support/test_context.h"

class IoFixture : public ::testing::Test {
protected:
    GSV*       gsv = nullptr;
    ScratchDir dir;

    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        ASSERT_EQ(IO_init(gsv), 0);
    }

    void TearDown() override
    {
        IO_term(gsv, nullptr);
        TEST_contextFree(gsv);
    }
};
