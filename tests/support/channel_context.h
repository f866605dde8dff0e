// A test context with the channel layer started and a scratch directory,
// for the tests of channels, plain files and the classes over them.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "files/vct.h"
#include "kernel/gsv.h"
#include "kernel/msg.h"
#include "support/scratch_dir.h"
#include "support/test_context.h"

class ChannelTest : public ::testing::Test {
protected:
    GSV*       gsv = nullptr;
    ScratchDir dir;

    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        ASSERT_EQ(VCT_init(gsv, 0, 0), 0);
    }

    void TearDown() override
    {
        VCT_term(gsv, nullptr);
        TEST_contextFree(gsv);
    }

    std::string path(const std::string& name) const { return dir / name; }

    // The plain-file opens that posting one message from outside the
    // built-in texts makes while it looks for the message database.
    int32_t lookupOpens()
    {
        int32_t before = gsv->vct->uioFailedOpens + gsv->vct->uioOpens;
        char text[MSG_TEXT_SIZE];
        MSG_lookup(gsv, -32624, nullptr, nullptr, text);
        return gsv->vct->uioFailedOpens + gsv->vct->uioOpens - before;
    }

    static std::string contents(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    static void put(const std::string& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }

    // A plain file opened in the mode; 0 on failure.
    VctHandle open(const std::string& name, uint16_t access)
    {
        VctHandle h = 0;
        VCT_open(gsv, 0, &h, path(name).c_str(), access, 0, nullptr);
        return h;
    }
};
