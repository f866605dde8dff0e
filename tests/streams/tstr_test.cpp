// Streams, their defaults, reading, release, requests and queues.
#include "stream_support.h"

#include <cstring>

#include "streams/tstrflt.h"

namespace {

// Starts from an all-zero token, so the text is NULL and the length 0. The owner may be NULL, for
// a token that nobody takes back.
TstrToken plainToken(Tstr* owner, int16_t type = TSTR_TOK_CHUNK)
{
    TstrToken t{};
    t.owner = owner;
    t.type = type;
    return t;
}

// Counts the calls of fillTwo, which has no stream field to keep it in; a test sets it to 0 before
// use.
int fills;

int16_t fillTwo(Tstr* s)
{
    // Static because the queue keeps pointers to the tokens, which must outlive this call.
    static TstrToken toks[2];
    // From the second call on a status that no default in these tests gives, so that the reader
    // can be seen to pass it on unchanged.
    if (fills++ > 0)
        return -7;
    toks[0] = plainToken(s);
    toks[1] = plainToken(s, TSTR_TOK_END);
    TstrPut(s, &toks[0]);
    return TstrPut(s, &toks[1]);
}

}  // namespace


TEST_F(StreamTest, CreateInstallsTheDefaults)
{
    Tstr* s = nullptr;
    // No queue, no size and no name: what the caller leaves out is filled in.
    ASSERT_EQ(TstrCreate(gsv, &s, 0, 0, nullptr), 0);
    EXPECT_EQ(s->task, gsv);
    EXPECT_STREQ(s->name, "Unknown");
    EXPECT_EQ(s->Service, TstrServiceDefault);
    EXPECT_EQ(s->Close, TstrCloseDefault);
    EXPECT_EQ(s->TokenFree, TstrTokenFreeDefault);
    EXPECT_EQ(s->Read, TstrReadDefault);
    EXPECT_EQ(s->Fill, TstrFillUndefined);
    EXPECT_EQ(s->queue, nullptr);
    EXPECT_EQ(s->embeddedFree, 1);

    TstrToken* t = nullptr;
    EXPECT_EQ(TstrRead(s, &t), -2);          // no queue, no Read of its own
    TstrToken tok = plainToken(s);
    // Without a queue there is nowhere to put a token; a NULL stream gets the same answer.
    EXPECT_EQ(TstrPut(s, &tok), -2);
    EXPECT_EQ(TstrPut(nullptr, &tok), -2);
    EXPECT_EQ(TstrServiceCall(s, nullptr), 0);
    EXPECT_EQ(TstrClose(s), 0);
}


TEST_F(StreamTest, ReadKeepsTheEndTokenFromTheConsumer)
{
    CountingStream* c = newCounting(gsv, true);
    Tstr* s = &c->base;
    // The tokens live on the stack. That works because countingFree only counts and frees nothing.
    TstrToken text = plainToken(s), end = plainToken(s, TSTR_TOK_END);
    ASSERT_EQ(TstrPut(s, &text), 0);
    ASSERT_EQ(TstrPut(s, &end), 0);

    TstrToken* t = nullptr;
    ASSERT_EQ(TstrRead(s, &t), 0);
    EXPECT_EQ(t, &text);
    // The END token becomes the status -1 with a NULL token, so a consumer never has to release
    // it.
    EXPECT_EQ(TstrRead(s, &t), -1);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(c->released, 1);                 // the END token went back to its owner
    EXPECT_EQ(TstrRead(s, &t), -2);            // empty: Fill is undefined
    TstrClose(s);
}


TEST_F(StreamTest, DefaultReadFillsTheQueueAndPassesFillStatuses)
{
    CountingStream* c = newCounting(gsv, true);
    Tstr* s = &c->base;
    s->Fill = fillTwo;
    fills = 0;
    TstrToken* t = nullptr;
    // The first read fills the queue with a chunk and an END. The second read takes the END
    // without another fill, and the third finds the queue empty, fills again and gets the -7.
    EXPECT_EQ(TstrRead(s, &t), 0);
    EXPECT_EQ(t->type, TSTR_TOK_CHUNK);
    EXPECT_EQ(TstrRead(s, &t), -1);
    EXPECT_EQ(TstrRead(s, &t), -7);
    EXPECT_EQ(t, nullptr);
    TstrClose(s);
}


namespace {

// A stream filled from a script, one step a Fill: the types it puts
// (kNullSlot a NULL slot, 0 nothing) and the status it answers. Its
// tokens are numbered in order in their length.
struct ScriptStream {
    // Must stay first: the stream pointer is cast to both the script and the counting type, and
    // countingFree relies on it.
    CountingStream counting;
    TstrToken      toks[16];
    // Serves as the index of the next free token and, once raised, as its number, so the first
    // token has length 1. The script makes 7 of the 16.
    int            made;
    int            step;
};

// Must differ from the token types in the script, as scriptFill tells them apart by value.
const int16_t kNullSlot = 1;

struct FillStep {
    int16_t types[2];
    int16_t status;
};

const FillStep kScript[] = {
    {{0, 0}, 0},                               // nothing put: filled again
    {{TSTR_TOK_CHUNK, TSTR_TOK_WORD}, 0},
    {{TSTR_TOK_END, 0}, 0},
    {{0, 0}, -7},
    {{TSTR_TOK_MARKUP, TSTR_TOK_END}, 0},
    {{TSTR_TOK_CHUNK, kNullSlot}, 0},
    {{TSTR_TOK_CHUNK, 0}, 0},                  // behind the NULL slot: never read
};

int16_t scriptFill(Tstr* s)
{
    ScriptStream* ss = (ScriptStream*)s;
    // Would show up in the record if a reader got past the end of the script; the NULL slot in the
    // step before the last has to prevent that.
    if (ss->step >= (int)(sizeof kScript / sizeof kScript[0]))
        return -9;
    const FillStep& f = kScript[ss->step++];
    for (int16_t type : f.types) {
        if (type == kNullSlot) {
            TstrPut(s, nullptr);
        } else if (type != 0) {
            TstrToken* t = &ss->toks[ss->made++];
            t->owner = s;
            t->type = type;
            t->length = ss->made;
            TstrPut(s, t);
        }
    }
    // The status is given whether or not tokens were put, so the fourth step fails with an empty
    // queue.
    return f.status;
}

// The general path: a Read of the stream's own that does what the
// default Read does.
int16_t readAsDefault(Tstr* s, TstrToken** out)
{
    return TstrReadDefault(s, out);
}

// A module's read callback: the stream read through a host stream whose
// upstream it is.
Tstr* g_callbackHost;

// Links the stream as upstream on each call, so it can be used like the other readers although it
// goes through the host.
int16_t readByCallback(Tstr* s, TstrToken** out)
{
    g_callbackHost->upstream = s;
    return TstrCbTokGet(g_callbackHost, out);
}

}  // namespace


// TstrRead fills a stream with the default Read itself, and TstrReadInline
// and the modules' read callback take queued tokens themselves: statuses,
// tokens and releases are those of the stream's own Read, through empty
// fills, failing fills, END tokens and a NULL slot.
TEST_F(StreamTest, ReadFastPathsAnswerAsTheStreamsOwnRead)
{
    typedef int16_t (*Reader)(Tstr*, TstrToken**);
    struct Way {
        TstrReadFn read;
        Reader     reader;
    };
    // Each reader is paired with the default Read and with a wrapper around it. The wrapper is a
    // different function that behaves the same, so the shortcuts taken for the default must not
    // change the outcome.
    const Way ways[] = {
        {readAsDefault, TstrRead},
        {TstrReadDefault, TstrRead},
        {TstrReadDefault, TstrReadInline},
        {readAsDefault, TstrReadInline},
        {TstrReadDefault, readByCallback},
        {readAsDefault, readByCallback},
    };
    const int kWays = (int)(sizeof ways / sizeof ways[0]);
    ASSERT_EQ(TstrCreate(gsv, &g_callbackHost, 1, (int16_t)sizeof(Tstr), "Host"), 0);
    std::vector<std::string> seen[kWays];
    for (int w = 0; w < kWays; w++) {
        Tstr* s = nullptr;
        // A fresh stream for every way, so that the script starts again at its first step with no
        // tokens made or released.
        ASSERT_EQ(TstrCreate(gsv, &s, 1, (int16_t)sizeof(ScriptStream), "Script"), 0);
        s->TokenFree = countingFree;
        s->Fill = scriptFill;
        s->Read = ways[w].read;
        for (int i = 0; i < 12; i++) {
            // A junk pointer shows that the token is written on each call, also when there is none
            // to give.
            TstrToken* t = (TstrToken*)1;
            int16_t st = ways[w].reader(s, &t);
            // One read is recorded as status, token number or "-", and the releases so far:
            // "0:1/0" is token 1 with none released.
            seen[w].push_back(std::to_string(st) + ":" + (t ? std::to_string(t->length) : "-")
                              + "/" + std::to_string(((CountingStream*)s)->released));
        }
        // The script's last step leaves a NULL slot and a token behind it in the queue. The tokens
        // lie inside the stream, so they are taken out while it still exists.
        TstrQueueFlush(s->queue);
        TstrClose(s);
    }
    // The first read goes through the empty fill to tokens 1 and 2. Token 3 is an END and is
    // released, then comes the failing fill. Token 4 is read, 5 is an END again, and 6 is read.
    // Behind it the NULL slot answers -1 for good, so token 7 is never seen.
    EXPECT_EQ(seen[0], (std::vector<std::string>{"0:1/0", "0:2/0", "-1:-/1", "-7:-/1", "0:4/1",
                                                 "-1:-/2", "0:6/2", "-1:-/2", "-1:-/2", "-1:-/2",
                                                 "-1:-/2", "-1:-/2"}));
    for (int w = 1; w < kWays; w++)
        EXPECT_EQ(seen[w], seen[0]) << w;
    // The host still points to the last stream, already closed. As closing runs up the chain, the
    // link has to be cut first.
    g_callbackHost->upstream = nullptr;
    TstrClose(g_callbackHost);
}


TEST_F(StreamTest, ReleaseGoesThroughTheOwner)
{
    CountingStream* c = newCounting(gsv, false);
    TstrToken mine = plainToken(&c->base), stat = plainToken(nullptr, TSTR_TOK_SKIPPED);
    TstrTokenRelease(&mine);
    // A token without an owner, or no token at all, is accepted and goes nowhere; only the first
    // release is counted.
    TstrTokenRelease(&stat);
    TstrTokenRelease(nullptr);
    EXPECT_EQ(c->released, 1);
    TstrClose(&c->base);
}


TEST_F(StreamTest, EmbeddedTokenIsZeroedOwnedAndFreedByDefault)
{
    Tstr* s = nullptr;
    ASSERT_EQ(TstrCreate(gsv, &s, 0, 0, "x"), 0);
    // A leftover value, to show that the token is cleared before it is handed out.
    s->embedded.length = 99;
    TstrToken* t = TstrTokenEmbedded(s);
    EXPECT_EQ(t, &s->embedded);
    EXPECT_EQ(t->owner, s);
    EXPECT_EQ(t->length, 0);
    // The flag is 0 while the token is out and 1 again once it is released.
    EXPECT_EQ(s->embeddedFree, 0);
    TstrTokenRelease(t);
    EXPECT_EQ(s->embeddedFree, 1);
    TstrClose(s);
}


TEST_F(StreamTest, CloseAndServiceRunUpTheChain)
{
    int closes = 0;
    CountingStream* src = newCounting(gsv, true, &closes);
    CountingStream* mid = newCounting(gsv, true, &closes);
    CountingStream* end = newCounting(gsv, true, &closes);
    // The chain is src, mid, end, with end the one to read from. The call with a NULL stream has
    // to be harmless.
    TstrSetInput(&mid->base, &src->base);
    TstrSetInput(&end->base, &mid->base);
    TstrSetInput(nullptr, &mid->base);

    // All three belong to src although they wait in different queues, so src's count alone shows
    // which queues were emptied.
    TstrToken a = plainToken(&src->base), b = plainToken(&src->base), c = plainToken(&src->base);
    TstrPut(&src->base, &a);
    TstrPut(&mid->base, &b);
    TstrPut(&end->base, &c);
    TstrRequest req{};
    EXPECT_EQ(TstrServiceCall(&end->base, &req), 0);
    EXPECT_EQ(src->serviced + mid->serviced + end->serviced, 3);
    EXPECT_EQ(src->released, 3);               // every queue flushed on the way

    // The same tokens can be queued again, as releasing them only counts. Two more make 5.
    TstrPut(&src->base, &a);
    TstrPut(&end->base, &b);
    EXPECT_EQ(TstrFlushChain(&end->base), 0);
    EXPECT_EQ(src->released, 5);

    TstrPut(&mid->base, &c);                   // a pending token is released at close
    EXPECT_EQ(TstrClose(&end->base), 0);
    // Only the last stream was closed by hand. The counter lies outside the streams, so it can
    // still be read when they are gone.
    EXPECT_EQ(closes, 3);
}


TEST_F(StreamTest, RequestEntriesArePushedFoundAndUnlinked)
{
    TstrRequest req{};
    req.task = gsv;
    // The entries are the caller's storage, linked into the request, and must stay in place as
    // long as they are linked.
    TstrRequestEntry e1, e2, e3;
    TstrRequestPush(&req, &e1, "Filter", "TstrFltCharMapName", (uintptr_t)"850");
    TstrRequestPush(&req, &e2, nullptr, nullptr, 5);
    TstrRequestPush(&req, &e3, "filter", "tstrfltcharmapname", (uintptr_t)"8859");
    // A push goes to the front, so the list is e3, e2, e1.
    EXPECT_EQ(req.entries, &e3);
    // NULL names are stored as empty strings, and the entry can be found by those.
    EXPECT_STREQ(e2.group, "");
    EXPECT_STREQ(e2.key, "");

    // Case does not matter, and of two entries with the same name the one pushed last is found.
    // Unlinking it brings the earlier one back into view.
    EXPECT_EQ(TstrRequestFind(&req, "FILTER", "TstrFltCharMapName"), &e3);
    EXPECT_EQ(TstrRequestFind(&req, "", ""), &e2);
    EXPECT_EQ(TstrRequestFind(&req, "Filter", "Other"), nullptr);
    TstrRequestUnlink(&req, &e3);
    EXPECT_EQ(TstrRequestFind(&req, "filter", "TSTRFLTCHARMAPNAME"), &e1);
    TstrRequestUnlink(&req, &e3);              // no longer there
    TstrRequestUnlink(&req, &e1);
    EXPECT_EQ(req.entries, &e2);
    EXPECT_EQ(e2.next, nullptr);
}


// --- queues ---------------------------------------------------------------

class QueueTest : public StreamTest {
protected:
    void SetUp() override
    {
        StreamTest::SetUp();
        // The owner comes first because the queue is made with it; TearDown goes the other way
        // round.
        owner = newCounting(gsv, false);
        ASSERT_EQ(TstrQueueNew(gsv, &q, &owner->base), 0);
        tok = plainToken(&owner->base);
        end = plainToken(&owner->base, TSTR_TOK_END);
    }
    void TearDown() override
    {
        TstrQueueFree(q);
        TstrClose(&owner->base);
        StreamTest::TearDown();
    }

    CountingStream* owner = nullptr;
    TstrQueue*      q = nullptr;
    TstrToken       tok, end;
};


TEST_F(QueueTest, EmptiedQueueRestartsAtZero)
{
    TstrToken* t = nullptr;
    // On an empty queue Get fails, while Peek answers with the count 0 and a NULL token.
    EXPECT_EQ(TstrQueueGet(q, &t), -1);
    EXPECT_EQ(TstrQueuePeek(q, &t), 0);
    EXPECT_EQ(t, nullptr);
    // Each Get empties the queue, so both indexes go back to 0 every time. A queue kept short
    // never needs a larger table, however many tokens pass through it.
    for (int i = 0; i < 100000; i++) {
        ASSERT_EQ(TstrQueuePut(q, &tok), 0);
        ASSERT_EQ(TstrQueueGet(q, &t), 0);
        ASSERT_EQ(q->head, 0);
        ASSERT_EQ(q->tail, 0);
    }
    EXPECT_EQ(q->capacity, TSTR_QUEUE_TABLE);
}


TEST_F(QueueTest, TokensComeOutInOrderAcrossBlocks)
{
    // At 32 tokens a block, 100 tokens take three full blocks and 4 slots of a fourth.
    TstrToken toks[100];
    for (TstrToken& t : toks)
        t = plainToken(&owner->base);
    ASSERT_EQ(TstrQueuePutN(q, toks, 100, (int32_t)sizeof(TstrToken)), 0);
    TstrToken* t = nullptr;
    // Peek answers how many tokens wait and shows the first without taking it.
    EXPECT_EQ(TstrQueuePeek(q, &t), 100);
    EXPECT_EQ(t, &toks[0]);
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(TstrQueueGet(q, &t), 0);
        ASSERT_EQ(t, &toks[i]);
    }
    EXPECT_EQ(TstrQueueGet(q, &t), -1);
}


// The inline put keeps the first block in the record and the others in
// the table; the general put sees one table. Both queues read alike,
// across blocks, NULL slots and restarts at 0.
TEST_F(QueueTest, InlinePutAndGeneralPutFillAlike)
{
    std::vector<TstrToken> toks(70, plainToken(&owner->base));
    TstrQueue* general = nullptr;
    ASSERT_EQ(TstrQueueNew(gsv, &general, &owner->base), 0);
    // The counts reach into a third block, stay in the first, go one past it and fill it exactly.
    // The queues are kept between rounds, so each round also tests the restart.
    for (int32_t count : {70, 5, 33, 32}) {
        SCOPED_TRACE(count);
        for (int32_t i = 0; i < count; i++) {
            // Slot 31 is the last of the first block, which puts a NULL right at the block edge.
            // The round of 5 has none.
            TstrToken* t = i == 31 ? nullptr : &toks[i];
            ASSERT_EQ(TstrQueuePutInline(q, t), 0);
            ASSERT_EQ(TstrQueuePutSlow(general, t), 0);
        }
        ASSERT_EQ(TstrQueuePeek(q, nullptr), count);
        ASSERT_EQ(TstrQueuePeek(general, nullptr), count);
        for (int32_t i = 0; i < count; i++) {
            TstrToken* a = (TstrToken*)1;
            TstrToken* b = (TstrToken*)1;
            TstrQueuePeek(q, &a);
            TstrQueuePeek(general, &b);
            ASSERT_EQ(a, b) << i;
            ASSERT_EQ(a, i == 31 ? nullptr : &toks[i]);
            ASSERT_EQ(a, TstrQueueHead(q));
            // Advance is used because Get does not move past an empty slot.
            TstrQueueAdvance(q);
            TstrQueueAdvance(general);
        }
        EXPECT_EQ(q->tail, 0);
        EXPECT_EQ(general->tail, 0);
    }
    TstrQueueFree(general);
}


TEST_F(QueueTest, FlushReleasesPendingTokensAndSkipsEmptySlots)
{
    TstrQueuePut(q, &tok);
    TstrQueuePut(q, nullptr);
    TstrQueuePut(q, &tok);
    TstrToken* t = nullptr;
    // Empty slots count as waiting, and the token pointer may be NULL.
    EXPECT_EQ(TstrQueuePeek(q, nullptr), 3);
    TstrQueueGet(q, &t);
    EXPECT_EQ(TstrQueueGet(q, &t), -1);        // an empty slot does not move
    EXPECT_EQ(TstrQueuePeek(q, nullptr), 2);
    TstrQueueFlush(q);
    // The first token was taken by Get and is the caller's to release, so only the one behind the
    // empty slot is counted.
    EXPECT_EQ(owner->released, 1);
    EXPECT_EQ(TstrQueuePeek(q, nullptr), 0);
}


TEST_F(QueueTest, MoveKeepsTheTokenWhosePutFails)
{
    TstrQueue* src = nullptr;
    ASSERT_EQ(TstrQueueNew(gsv, &src, &owner->base), 0);
    TstrToken toks[40];
    for (TstrToken& t : toks)
        t = plainToken(&owner->base);
    TstrQueuePutN(src, toks, 40, (int32_t)sizeof(TstrToken));
    // The destination's second block is the allocation that fails; a
    // block is a small heap block, so the heap has to run short: fill the
    // main heap's current segment and fail the next segment.
    FAULT_failAt(FAULT_count() + 1, true);
    std::vector<void*> hogs;
    // From large to small, so that the gaps left by one size are used up by the next.
    for (uint32_t size : {1024u, 256u, 64u, 16u, 1u})
        while (void* p = HEAP_alloc(gsv, gsv->heap0, size, 0))
            hogs.push_back(p);
    // 32 tokens fit the first block; the 33rd needs the second one and fails. It has to stay at
    // the head of the source, which leaves 8 of 40.
    EXPECT_EQ(TstrQueueMove(q, src), -2);
    EXPECT_EQ(TstrQueuePeek(q, nullptr), 32);
    TstrToken* t = nullptr;
    EXPECT_EQ(TstrQueuePeek(src, &t), 8);
    EXPECT_EQ(t, &toks[32]);                   // not lost
    FAULT_failAt(0, false);
    for (void* p : hogs)
        HEAP_free(gsv, gsv->heap0, p);
    // With memory back the move goes on where it stopped. It answers the number of tokens moved,
    // and 0 for an empty source.
    EXPECT_EQ(TstrQueueMove(q, src), 8);
    EXPECT_EQ(TstrQueuePeek(q, nullptr), 40);
    EXPECT_EQ(TstrQueueMove(q, src), 0);
    TstrQueueFree(src);
}


TEST_F(QueueTest, LimitLeavesRoomForTheEndOfTheDocument)
{
    const int32_t ordinary = TSTR_QUEUE_MAX_BLOCKS * TSTR_QUEUE_BLOCK;
    for (int round = 0; round < 2; round++) {
        for (int32_t i = 0; i < ordinary; i++)
            ASSERT_EQ(TstrQueuePut(q, &tok), 0) << i;
        // The queue is full for ordinary tokens, and in the second round it still is, although the
        // table has a further block by then.
        EXPECT_EQ(TstrQueuePut(q, &tok), -2);
        if (round == 0) {
            // An END token still gets in and opens one block more. 31 ordinary tokens fill the
            // rest of that block, and then even an END is refused.
            EXPECT_EQ(TstrQueuePut(q, &end), 0);
            for (int i = 0; i < 31; i++)
                ASSERT_EQ(TstrQueuePut(q, &tok), 0);
            EXPECT_EQ(TstrQueuePut(q, &end), -2);
            EXPECT_EQ(q->capacity, TSTR_QUEUE_MAX_BLOCKS + 1);
        } else {
            // A SKIPPED token may use the reserve too, even without an owner.
            TstrToken skipped = plainToken(nullptr, TSTR_TOK_SKIPPED);
            EXPECT_EQ(TstrQueuePut(q, &skipped), 0);
        }
        // Emptied, the grown table stays, and so does the limit.
        TstrToken* t;
        while (TstrQueueGet(q, &t) == 0) {
        }
        EXPECT_EQ(q->tail, 0);
    }
}
