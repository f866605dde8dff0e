// Helpers for the stream tests: a context, a stream kind that counts the
// tokens released to it and its closes, files in a scratch directory, and
// draining a stream into texts.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kernel/heap.h"
#include "streams/tqueue.h"
#include "streams/tstr.h"
#include "support/fault_alloc.h"
#include "support/scratch_dir.h"
#include "support/test_context.h"

struct CountingStream {
    Tstr base;
    int  released;
    int  serviced;
    int* closes;      // counts across the chain, may be NULL
};

inline int16_t countingFree(Tstr* s, TstrToken*)
{
    ((CountingStream*)s)->released++;
    return 0;
}

inline int16_t countingService(Tstr* s, TstrRequest* req)
{
    ((CountingStream*)s)->serviced++;
    return TstrServiceDefault(s, req);
}

inline int16_t countingClose(Tstr* s)
{
    CountingStream* c = (CountingStream*)s;
    if (c->closes)
        ++*c->closes;
    return TstrCloseDefault(s);
}

inline CountingStream* newCounting(GSV* gsv, bool queue, int* closes = nullptr)
{
    Tstr* s = nullptr;
    if (TstrCreate(gsv, &s, queue ? 1 : 0, (int16_t)sizeof(CountingStream), "Counting") != 0)
        return nullptr;
    s->TokenFree = countingFree;
    s->Service = countingService;
    s->Close = countingClose;
    ((CountingStream*)s)->closes = closes;
    return (CountingStream*)s;
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TEST_contextNew(&gsv), 0); }
    void TearDown() override
    {
        FAULT_failAt(0, false);
        EXPECT_EQ(TEST_lastInternalError(gsv), "");
        TEST_contextFree(gsv);
    }

    std::string writeFile(const std::string& name, const std::string& bytes)
    {
        std::string path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Every token's text in order; the status that ended the stream.
    static int16_t drain(Tstr* s, std::vector<std::string>* texts)
    {
        TstrToken* t;
        int16_t st;
        while ((st = TstrRead(s, &t)) == 0 && t) {
            texts->emplace_back(t->text ? std::string(t->text, (size_t)t->length) : "");
            TstrTokenRelease(t);
        }
        return st;
    }

    static std::string joined(const std::vector<std::string>& parts, const char* sep = "")
    {
        std::string all;
        for (size_t i = 0; i < parts.size(); i++)
            all += (i ? sep : "") + parts[i];
        return all;
    }

    GSV*       gsv = nullptr;
    ScratchDir dir;
};
