// The map compares and the mapped copy walk byte text a byte at a time
// when the context's set reads bytes. Every answer (orders, byte counts,
// every byte of the destination) must be what the cursor walk gives for
// the same bytes; an unshifted multibyte set reads each byte as a
// one-byte character, so it is the cursor walk over the same text. The
// maps are the swedish ones and random ones with wide targets, zero
// targets and odd defaults. Sets with shift codes keep the cursor walk.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/charset.h"
#include "kernel/cmap.h"
#include "kernel/cs_builtin.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/loc_builtin.h"
#include "kernel/locale_rec.h"
#include "kernel/str.h"
#include "language/charset_def.h"
#include "support/cs_fixture.h"
#include "support/fault_alloc.h"
#include "support/test_context.h"

namespace {

struct Maps {
    MapTable* sort;
    MapTable* upper;
};

std::string randomText(std::mt19937& rng, const std::string& alphabet)
{
    std::string s;
    for (int n = (int)(rng() % 9); n > 0; n--)
        s += alphabet[rng() % alphabet.size()];
    return s;
}


// b from a: the same, a case or byte changed, cut or lengthened.
std::string relatedText(std::mt19937& rng, const std::string& a, const std::string& alphabet)
{
    std::string b = a;
    switch (rng() % 5) {
    case 0:
        break;
    case 1:
        if (!b.empty())
            b[rng() % b.size()] ^= 0x20;
        break;
    case 2:
        if (!b.empty())
            b[rng() % b.size()] = alphabet[rng() % alphabet.size()];
        break;
    case 3:
        b = b.substr(0, rng() % (b.size() + 1));
        break;
    default:
        b += randomText(rng, alphabet);
        break;
    }
    for (char& c : b)
        if (c == 0)
            c = 'x';
    return b;
}


// Every answer a map operation gives, in one text for comparing.
struct Answers {
    std::vector<int> orders;
    std::vector<std::string> copies;
};

Answers answer(Locale* loc, const Maps& m, const std::vector<std::pair<std::string, std::string>>& pairs)
{
    Answers out;
    for (const auto& [a, b] : pairs) {
        const char* pa = a.c_str();
        const char* pb = b.c_str();
        out.orders.push_back(LOC_biStrcmpMB(loc, pa, pb, m.sort, m.upper));
        out.orders.push_back(LOC_biStricmpMB(loc, pa, pb, m.sort, m.upper));
        for (int32_t n : {0, 1, 2, 3, (int32_t)a.size(), (int32_t)a.size() + 1}) {
            out.orders.push_back(LOC_biStrncmpMB(loc, pa, pb, n, m.sort, m.upper));
            out.orders.push_back(LOC_biStrnicmpMB(loc, pa, pb, n, m.sort, m.upper));
        }
        for (int32_t n : {1, 2, 3, 5, (int32_t)a.size() + 1, 4 * (int32_t)a.size() + 4}) {
            std::string dst(40, '\x5A');
            int32_t written = LOC_biMapStringMB(loc, dst.data(), pa, n, m.upper);
            out.orders.push_back(written);
            out.copies.push_back(dst);
        }
    }
    return out;
}


std::vector<std::pair<std::string, std::string>> randomPairs(std::mt19937& rng,
                                                             const std::string& alphabet, int n)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < n; i++) {
        std::string a = randomText(rng, alphabet);
        pairs.push_back({a, relatedText(rng, a, alphabet)});
    }
    return pairs;
}


std::string everyByte()
{
    std::string all;
    for (int c = 1; c < 256; c++)
        all += (char)c;
    return all;
}

class LocaleFold : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        for (const char* name : {"850", "8859"}) {
            CharSet* cs = nullptr;
            ASSERT_EQ(CS_builtinNew(gsv, name, &cs, nullptr), 0);
            ASSERT_EQ(CS_register(gsv, cs), 0);
            sets.push_back(cs);
        }
        ASSERT_EQ(LOC_builtinNew(gsv, "swedish", &swedish, nullptr), 0);
        FIX_plainSet(gsv, &multi, CS_TYPE_MULTI);
        multi.maxBytes = 2;
        context.gsv = gsv;
        gsv->locale = &context;
    }

    void TearDown() override
    {
        gsv->locale = nullptr;
        for (MapTable* t : tables)
            CMAP_unload(gsv, t);
        HEAP_destroy(gsv, swedish->heap);
        for (CharSet* cs : sets)
            CS_unregister(gsv, cs);
        TEST_contextFree(gsv);
    }

    // A direct map of per-entry widths: each byte has no entry, a zero
    // target, or a target of 8, 16 or 32 bits drawn from a small pool, so
    // that different bytes often share one; then some rows get odd widths.
    MapTable* randomMap(std::mt19937& rng, bool weights)
    {
        std::vector<uint32_t> pool;
        for (int i = 0; i < 12; i++) {
            uint32_t wide = weights ? 0x3FFFFFFFu : 0xFFFFFFFFu;
            switch (rng() % 4) {
            case 0:  pool.push_back(1 + rng() % 255); break;
            case 1:  pool.push_back(0x100 + rng() % 0xFF00); break;
            case 2:  pool.push_back(0x10000 + rng() % (wide - 0x10000)); break;
            default: pool.push_back(0); break;
            }
        }
        std::vector<MapDefEntry> entries;
        for (uint32_t b = 0; b < 256; b++) {
            if (rng() % 8 == 0)
                continue;
            uint32_t t = pool[rng() % pool.size()];
            uint16_t width = t > 0xFFFF ? CMAP_TGT32 : t > 0xFF ? CMAP_TGT16 : CMAP_TGT8;
            entries.push_back({b, t, (uint16_t)(CMAP_SRC1 | width)});
        }
        MapTableDef def{};
        def.entries = entries.data();
        def.count = (int32_t)entries.size();
        def.capacity = def.count;
        def.layout = CMAP_LAYOUT_DIRECT;
        def.defaultTarget = rng() % 3 == 0 ? 0 : pool[rng() % pool.size()];
        def.defaultKind = (uint8_t)(rng() % 4);
        MapTable* t = nullptr;
        EXPECT_EQ(CMAP_load(sets[1], &def, &t), 0);
        tables.push_back(t);
        // a few rows of any width, as a table made elsewhere may have
        for (int i = 0; i < 16 && t != nullptr; i++) {
            MapRow& row = t->rows[rng() % 256];
            row.flags = (uint16_t)((row.flags & ~CMAP_ROW_DIRECT_WIDTH) | (rng() % 16));
        }
        return t;
    }

    // The same answers under each byte set (and none) as under the cursor walk.
    void expectBytesAsCursor(Locale* loc, const Maps& m,
                             const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        context.charSet = &multi;
        Answers slow = answer(loc, m, pairs);
        for (CharSet* cs : {sets[0], sets[1], (CharSet*)nullptr}) {
            SCOPED_TRACE(cs != nullptr ? cs->name : "no set");
            context.charSet = cs;
            Answers fast = answer(loc, m, pairs);
            ASSERT_EQ(fast.orders.size(), slow.orders.size());
            for (size_t i = 0; i < fast.orders.size(); i++)
                ASSERT_EQ(fast.orders[i], slow.orders[i]) << "answer " << i;
            ASSERT_EQ(fast.copies, slow.copies);
        }
    }

    GSV* gsv = nullptr;
    std::vector<CharSet*> sets;
    Locale* swedish = nullptr;
    Locale context{};     // the context's own Locale: its set is what the walks read
    CharSet multi{};      // unshifted multibyte: the cursor walk
    std::vector<MapTable*> tables;
};


}  // namespace


TEST_F(LocaleFold, SwedishMapsGiveTheCursorWalksAnswers)
{
    Maps m = {swedish->map[LOC_TAB_SORT], swedish->map[LOC_TAB_UPPER]};
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"", ""}, {"", "a"}, {"a", ""}, {"abc", "ABC"}, {"ABC", "abc"}, {"ab", "ABC"},
        {"script", "SCRIPT"}, {"SCRIPT", "scripts"}, {"\xE5ngstr\xF6m", "\xC5NGSTR\xD6M"},
        {"\xE4", "\xC4"}, {"\xD7", "\xF7"}, {"\xFF", "\xDF"}, {"aB", "Ab"}, {"z", "\xE5"},
    };
    expectBytesAsCursor(swedish, m, pairs);
    std::mt19937 rng(2026);
    expectBytesAsCursor(swedish, m, randomPairs(rng, "aAbB\xE5\xC5\xF6\xD6.1", 600));
    expectBytesAsCursor(swedish, m, randomPairs(rng, everyByte(), 600));
    // and through the locale operations
    for (CharSet* cs : {&multi, sets[1]}) {
        context.charSet = cs;
        EXPECT_EQ(LOC_stricmp(swedish, "script", "SCRIPT"), 0);
        EXPECT_GT(LOC_strcmp(swedish, "script", "SCRIPT"), 0);
        EXPECT_LT(LOC_stricmp(swedish, "applet", "SCRIPT"), 0);
        char out[16];
        EXPECT_EQ(LOC_uppercpy(swedish, out, "t\xE5g", (int32_t)sizeof out), 3);
        EXPECT_STREQ(out, "T\xC5G");
    }
}


TEST_F(LocaleFold, OddMapsGiveTheCursorWalksAnswers)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 40; round++) {
        SCOPED_TRACE(round);
        Maps m;
        m.sort = randomMap(rng, true);
        m.upper = randomMap(rng, false);
        std::string alphabet;
        for (int i = 0; i < 6; i++)
            alphabet += (char)(1 + rng() % 255);
        expectBytesAsCursor(swedish, m, randomPairs(rng, alphabet, 150));
        expectBytesAsCursor(nullptr, m, randomPairs(rng, everyByte(), 50));
    }
}


TEST_F(LocaleFold, MissingTextsAnswerAsTheCursorWalk)
{
    Maps m = {swedish->map[LOC_TAB_SORT], swedish->map[LOC_TAB_UPPER]};
    for (CharSet* cs : {&multi, sets[1], (CharSet*)nullptr}) {
        context.charSet = cs;
        EXPECT_EQ(LOC_biStricmpMB(swedish, nullptr, "a", m.sort, m.upper), 1);
        EXPECT_EQ(LOC_biStrcmpMB(swedish, "a", nullptr, m.sort, m.upper), -1);
        EXPECT_EQ(LOC_biStrnicmpMB(swedish, nullptr, nullptr, 2, m.sort, m.upper), 1);
        char out[4] = "xyz";
        EXPECT_EQ(LOC_biMapStringMB(swedish, out, nullptr, 4, m.upper), 0);
        EXPECT_EQ(out[0], '\0');
    }
}


// Under shift codes a character is two bytes, which the byte walk would
// take for two.
TEST_F(LocaleFold, ShiftCodesKeepTheCursorWalk)
{
    Maps m = {swedish->map[LOC_TAB_SORT], swedish->map[LOC_TAB_UPPER]};
    CharSet stateful;
    FIX_statefulSet(gsv, &stateful);
    context.charSet = &stateful;
    // 0x4142 and 0x4143 both go to the upper map's default
    EXPECT_EQ(LOC_biStricmpMB(swedish, "\x0E" "AB", "\x0E" "AC", m.sort, m.upper), 0);
    char out[8];
    EXPECT_EQ(LOC_biMapStringMB(swedish, out, "\x0E" "ab", 8, m.upper), 0);
    context.charSet = sets[1];
    EXPECT_LT(LOC_biStricmpMB(swedish, "\x0E" "AB", "\x0E" "AC", m.sort, m.upper), 0);
    EXPECT_EQ(LOC_biMapStringMB(swedish, out, "\x0E" "ab", 8, m.upper), 3);
    EXPECT_STREQ(out, "\x0E" "AB");
}


// The copy is the locale's upper-cased text, short (made on the stack)
// or long, and a failed block gives NULL with nothing left behind.
TEST_F(LocaleFold, UpperDupIsTheUpperCasedCopy)
{
    context.charSet = sets[1];
    gsv->locale = swedish;
    std::string longText;
    for (int i = 0; i < 300; i++)
        longText += "b\xE5";
    for (const std::string& text : {std::string(), std::string("t\xE5g"), longText}) {
        std::vector<char> want(4 * text.size() + 4);
        LOC_uppercpy(swedish, want.data(), text.c_str(), (int32_t)want.size());
        char* dup = STR_upperDup(gsv, text.c_str());
        ASSERT_NE(dup, nullptr);
        EXPECT_STREQ(dup, want.data());
        HEAP_free_huge(gsv, gsv->heap0, dup);
    }
}


// The long form's work block comes from the memory layer; a warm-up copy
// first gives the heap the room the result takes.
TEST_F(LocaleFold, UpperDupFailsCleanly)
{
    context.charSet = sets[1];
    std::string text(3000, 'q');
    int64_t before = 0;
    int runs = FAULT_eachFailure(
        false,
        [&] {
            HEAP_free_huge(gsv, gsv->heap0, STR_upperDup(gsv, text.c_str()));
            before = FAULT_live();
        },
        [&] {
            char* dup = STR_upperDup(gsv, text.c_str());
            if (dup != nullptr) {
                EXPECT_EQ(std::string(dup), std::string(text.size(), 'Q'));
                HEAP_free_huge(gsv, gsv->heap0, dup);
            }
        },
        [&] { EXPECT_EQ(FAULT_live(), before); });
    EXPECT_GE(runs, 1);
}
