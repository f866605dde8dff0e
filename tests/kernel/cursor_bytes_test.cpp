// CS_nextchar reads byte text inline: every result, and every field of
// the cursor, must be what the out-of-line readers give, and a set with a
// trie or a "nextchar" entry must still be read through it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kernel/charset.h"
#include "kernel/cs_builtin.h"
#include "kernel/cursor.h"
#include "kernel/heap.h"
#include "kernel/nextchar.h"
#include "support/cs_fixture.h"
#include "support/test_context.h"

namespace {

int32_t g_entryCalls = 0;

// The built-in reader behind a driver slot: the out-of-line road.
int32_t builtinThroughSlot(uintptr_t cs, uintptr_t cursor, uintptr_t code)
{
    g_entryCalls++;
    return CS_biNextchar(reinterpret_cast<CharSet*>(cs), reinterpret_cast<CharCursor*>(cursor),
                         reinterpret_cast<uint32_t*>(code));
}


// A slot that answers something no byte reader would.
int32_t shoutingNext(uintptr_t, uintptr_t cursor, uintptr_t code)
{
    CharCursor* c = reinterpret_cast<CharCursor*>(cursor);
    uint8_t b = c->text[c->position];
    *reinterpret_cast<uint32_t*>(code) = b == 0 ? 0 : 0x100u | b;
    if (b == 0)
        return 0;
    c->position++;
    return 2;
}


std::string randomText(std::mt19937& rng, size_t n)
{
    std::uniform_int_distribution<int> byte(1, 255);
    std::string text;
    for (size_t i = 0; i < n; i++)
        text += (char)byte(rng);
    return text;
}


void expectSameCursor(const CharCursor& a, const CharCursor& b, size_t step)
{
    EXPECT_EQ(a.position, b.position) << "step " << step;
    EXPECT_EQ(a.flags, b.flags) << "step " << step;
    EXPECT_EQ(a.history, b.history) << "step " << step;
    EXPECT_EQ(a.spare, b.spare) << "step " << step;
}


// Walks the text under cs and under a copy of it whose "nextchar" slot
// runs the built-in reader, stepping back now and then, and compares
// every answer and the cursors after each call.
void walkBothRoads(GSV* gsv, CharSet* cs, const std::string& text, int32_t startShifted,
                   uint32_t seed)
{
    CharSet slow = cs != nullptr ? *cs : CharSet{};
    if (cs == nullptr)
        FIX_plainSet(gsv, &slow, CS_TYPE_SINGLE);
    FIX_fillSlot(&slow, CS_SLOT_NEXTCHAR, FIX_entry(builtinThroughSlot));

    CharCursor fast, ref;
    ASSERT_EQ(CS_cursorOpen(gsv, cs, &fast, text.c_str(), startShifted), 0);
    ASSERT_EQ(CS_cursorOpen(gsv, cs, &ref, text.c_str(), startShifted), 0);
    fast.spare = ref.spare = 0x5EED;
    std::mt19937 rng(seed);
    g_entryCalls = 0;
    int32_t reads = 0;
    for (size_t step = 0;; step++) {
        uint32_t a = 0xDEAD, b = 0xBEEF;
        int16_t na, nb;
        if (rng() % 8 == 0) {
            na = CS_ungetc(&fast, &a);
            nb = CS_ungetc(&ref, &b);
        } else {
            na = CS_nextchar(cs, &fast, &a);
            nb = CS_nextchar(&slow, &ref, &b);
            reads++;
        }
        ASSERT_EQ(na, nb) << "step " << step;
        ASSERT_EQ(a, b) << "step " << step;
        expectSameCursor(fast, ref, step);
        if (na == 0 && nb == 0 && fast.text[fast.position] == 0)
            break;
        uint32_t la, lb;
        ASSERT_EQ(CS_lastchar(&fast, &la), CS_lastchar(&ref, &lb));
        ASSERT_EQ(la, lb);
    }
    EXPECT_EQ(g_entryCalls, reads);
}

class CursorBytes : public ::testing::Test {
protected:
    GSV*    gsv = nullptr;
    CharSet set;

    void SetUp() override { ASSERT_EQ(TEST_contextNew(&gsv), 0); }
    void TearDown() override { TEST_contextFree(gsv); }
};

}  // namespace


TEST_F(CursorBytes, BuiltinSetsReadInlineAsThroughTheReader)
{
    std::mt19937 rng(7);
    uint32_t seed = 1;
    for (const char* name : {"850", "8859"}) {
        SCOPED_TRACE(name);
        CharSet* cs = nullptr;
        ASSERT_EQ(CS_builtinNew(gsv, name, &cs, nullptr), 0);
        ASSERT_TRUE(CS_readsBytes(cs));
        for (size_t n : {0u, 1u, 7u, 8u, 9u, 4000u})
            walkBothRoads(gsv, cs, randomText(rng, n), 0, seed++);
        HEAP_destroy(gsv, cs->heap);
    }
    walkBothRoads(gsv, nullptr, randomText(rng, 4000), 0, seed++);
}


TEST_F(CursorBytes, MultibyteSetReadsAsThroughTheReader)
{
    FIX_plainSet(gsv, &set, CS_TYPE_MULTI);
    set.hasShift = 1;
    set.shiftOut = FIX_SHIFT_OUT;
    set.shiftIn = FIX_SHIFT_IN;
    ASSERT_FALSE(CS_readsBytes(&set));
    std::mt19937 rng(11);
    uint32_t seed = 100;
    for (int32_t shifted : {0, 1})
        for (size_t n : {1u, 2u, 3u, 4001u})
            walkBothRoads(gsv, &set, randomText(rng, n), shifted, seed++);
}


TEST_F(CursorBytes, FilledSlotOrTrieIsStillTheReader)
{
    CharSet& single = set;
    FIX_plainSet(gsv, &single, CS_TYPE_SINGLE);
    ASSERT_TRUE(CS_readsBytes(&single));

    FIX_fillSlot(&single, CS_SLOT_NEXTCHAR, FIX_entry(shoutingNext));
    EXPECT_FALSE(CS_readsBytes(&single));
    CharCursor c;
    ASSERT_EQ(CS_cursorOpen(gsv, &single, &c, "ab", 0), 0);
    uint32_t code;
    EXPECT_EQ(CS_nextchar(&single, &c, &code), 2);
    EXPECT_EQ(code, 0x161u);
    EXPECT_EQ(c.history, 2);
    EXPECT_EQ(CS_nextchar(&single, &c, &code), 2);
    EXPECT_EQ(code, 0x162u);
    EXPECT_EQ(CS_nextchar(&single, &c, &code), 0);

    // a cursor opened on plain bytes follows the set it is read under
    ASSERT_EQ(CS_cursorOpen(gsv, nullptr, &c, "a", 0), 0);
    EXPECT_EQ(CS_nextchar(&single, &c, &code), 2);
    EXPECT_EQ(code, 0x161u);

    // a trie comes before the slot: "a" alone is a code, "b" is not
    single.slot[CS_SLOT_NEXTCHAR] = EntrySlot{};
    single.heap = gsv->heap0;
    const uint32_t codes[] = {'a'};
    ASSERT_EQ(CS_trieNew(&single, codes, 1, &single.nextChar), 0);
    EXPECT_FALSE(CS_readsBytes(&single));
    ASSERT_EQ(CS_cursorOpen(gsv, &single, &c, "ab", 0), 0);
    EXPECT_EQ(CS_nextchar(&single, &c, &code), 1);
    EXPECT_EQ(code, 'a');
    EXPECT_EQ(CS_nextchar(&single, &c, &code), -1);
    EXPECT_EQ(code, 'b');
    CS_trieFree(gsv, single.nextChar);
}
