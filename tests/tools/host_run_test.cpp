// The host loop over a stage whose fills queue runs of every length, a
// first block's worth and more among them: the tokens it hands on, in
// order, against a token-by-token read of the same stage; a token
// function that fails stops the document at that token and every token
// still goes back to its owner once.
#include <gtest/gtest.h>

#include <vector>

#include "streams/tqueue.h"
#include "streams/tstr.h"
#include "support/test_context.h"
#include "tools/host/host.h"

namespace {

// Fills queue the next run of the table; after the last run, END.
struct RunStream {
    Tstr                    base;
    std::vector<TstrToken>* tokens;    // the last one is the END
    const int*              runs;
    int                     runCount;
    int                     nextRun;
    int                     nextToken;
    std::vector<int>*       released;  // times each token went back
    int                     failFill;  // this fill (from 0) fails, or -1
    int                     fills;
};

const int kRuns[] = {1, 5, 31, 1, 32, 33, 2, 40, 7, 64, 3};
const int kRunCount = sizeof kRuns / sizeof kRuns[0];
const int16_t kFillFailed = -7;

int16_t runFill(Tstr* s)
{
    RunStream* r = reinterpret_cast<RunStream*>(s);
    if (r->fills++ == r->failFill)
        return kFillFailed;
    int last = (int)r->tokens->size() - 1;
    int n = r->nextRun < r->runCount ? r->runs[r->nextRun++] : last + 1 - r->nextToken;
    for (int i = 0; i < n && r->nextToken <= last; i++)
        if (TstrPut(s, &(*r->tokens)[r->nextToken++]) != TS_OK)
            return TS_FAIL;
    return TS_OK;
}

int16_t runFree(Tstr* s, TstrToken* t)
{
    RunStream* r = reinterpret_cast<RunStream*>(s);
    (*r->released)[(size_t)(t - r->tokens->data())]++;
    return TS_OK;
}

struct Seen {
    std::vector<int> order;
    int              failAt;   // the token function fails on this token, or -1
    bool             lastStage = true;
    const TstrToken* first = nullptr;
};

int seeToken(void* arg, const TstrToken* t, bool lastStage)
{
    Seen* s = static_cast<Seen*>(arg);
    s->order.push_back((int)(t - s->first));
    s->lastStage = s->lastStage && lastStage;
    return (int)s->order.size() - 1 == s->failAt;
}

class HostRun : public ::testing::Test {
protected:
    GSV*                   gsv = nullptr;
    std::vector<TstrToken> tokens;
    std::vector<int>       released;

    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        int total = 0;
        for (int n : kRuns)
            total += n;
        tokens.assign((size_t)total + 1, TstrToken{});
        released.assign(tokens.size(), 0);
    }

    void TearDown() override { TEST_contextFree(gsv); }

    Tstr* newStage(int failFill = -1)
    {
        Tstr* s = nullptr;
        if (TstrCreate(gsv, &s, 1, (int16_t)sizeof(RunStream), "Runs") != TS_OK)
            return nullptr;
        RunStream* r = reinterpret_cast<RunStream*>(s);
        r->tokens = &tokens;
        r->runs = kRuns;
        r->runCount = kRunCount;
        r->released = &released;
        r->failFill = failFill;
        r->fills = 0;
        s->Fill = runFill;
        s->TokenFree = runFree;
        for (size_t i = 0; i < tokens.size(); i++) {
            tokens[i] = TstrToken{};
            tokens[i].owner = s;
            tokens[i].type = i + 1 < tokens.size() ? (int16_t)TSTR_TOK_CHUNK : (int16_t)TSTR_TOK_END;
        }
        released.assign(tokens.size(), 0);
        return s;
    }

    // The stage read token by token and closed: the tokens' places in
    // order, and the status that ended the reading.
    std::vector<int> readByToken(Tstr* s, int16_t* status)
    {
        std::vector<int> order;
        TstrToken* t = nullptr;
        while ((*status = TstrRead(s, &t)) == TS_OK && t != nullptr) {
            order.push_back((int)(t - tokens.data()));
            TstrTokenRelease(t);
        }
        TstrClose(s);
        return order;
    }
};

}  // namespace


TEST_F(HostRun, HandsOnWhatATokenByTokenReadGives)
{
    Tstr* s = newStage();
    ASSERT_NE(s, nullptr);
    int16_t st = TS_OK;
    std::vector<int> expected = readByToken(s, &st);
    EXPECT_EQ(st, TS_END);
    ASSERT_EQ(expected.size(), tokens.size() - 1);
    std::vector<int> releasedByRead = released;

    HostChain chain = {};   // no stages: the stage itself is the last
    Seen seen{{}, -1, true, tokens.data()};
    s = newStage();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(HOST_runSource(gsv, &chain, s, seeToken, &seen), 0);
    EXPECT_EQ(seen.order, expected);
    EXPECT_TRUE(seen.lastStage);
    EXPECT_EQ(released, releasedByRead);
    for (int n : released)
        EXPECT_EQ(n, 1);
}


// Failing on the first token, inside a run, at a run's end, at the first
// block's end and past it, and on the last token.
TEST_F(HostRun, AFailedTokenStopsTheDocumentAndEveryTokenGoesBack)
{
    int total = (int)tokens.size() - 1;
    for (int failAt : {0, 3, 5, 36, 37, 68, 69, 70, 110, total - 1}) {
        SCOPED_TRACE(failAt);
        HostChain chain = {};
        Seen seen{{}, failAt, true, tokens.data()};
        Tstr* s = newStage();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(HOST_runSource(gsv, &chain, s, seeToken, &seen), HOST_DOC_OUTPUT_FAILED);
        ASSERT_EQ((int)seen.order.size(), failAt + 1);
        for (int i = 0; i <= failAt; i++)
            EXPECT_EQ(seen.order[(size_t)i], i);
        // What was queued went back once, handed on or not; nothing else.
        int queued = 0;
        for (int i = 0; i < kRunCount && queued <= failAt; i++)
            queued += kRuns[i];
        for (int i = 0; i < (int)released.size(); i++)
            EXPECT_EQ(released[(size_t)i], i < queued ? 1 : 0) << i;
    }
}


// A fill that fails ends the document with its status, after the tokens
// queued before it, as a token-by-token read of the same stage ends.
TEST_F(HostRun, AFailedFillEndsTheDocumentAsAReadDoes)
{
    for (int failFill : {0, 1, 3, 6, kRunCount}) {
        SCOPED_TRACE(failFill);
        Tstr* s = newStage(failFill);
        ASSERT_NE(s, nullptr);
        int16_t st = TS_OK;
        std::vector<int> expected = readByToken(s, &st);
        EXPECT_EQ(st, kFillFailed);
        std::vector<int> releasedByRead = released;

        HostChain chain = {};
        Seen seen{{}, -1, true, tokens.data()};
        s = newStage(failFill);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(HOST_runSource(gsv, &chain, s, seeToken, &seen), kFillFailed);
        EXPECT_EQ(seen.order, expected);
        EXPECT_EQ(released, releasedByRead);
    }
}
