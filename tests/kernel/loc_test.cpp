// Locale-level character operations without a locale (the built-in code
// page 850 tables) and the order in which a locale's tables, maps and
// entries answer.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/loc.h"
#include "language/locale.h"
#include "support/cs_fixture.h"

namespace {

int g_calls;

int32_t entryStricmp(uintptr_t, uintptr_t, uintptr_t) { g_calls++; return 5; }
int32_t entryCtype(uintptr_t, uintptr_t) { g_calls++; return 0x40; }
int32_t entryUpperFails(uintptr_t, uintptr_t, uintptr_t out)
{
    g_calls++;
    *reinterpret_cast<uint32_t*>(out) = 'Q';
    return -2;
}

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace


TEST(LocBuiltin, ClassesOfCodePage850)
{
    struct Case {
        uint32_t code;
        int16_t  bits;
    } cases[] = {
        {'#', 0}, {'?', LOC_PUNCT}, {'`', LOC_PUNCT}, {'A', LOC_ALPHA | LOC_UPPER},
        {'z', LOC_ALPHA | LOC_LOWER}, {'7', LOC_DIGIT}, {'\t', LOC_SPACE}, {' ', LOC_SPACE},
        {0xA6, 0}, {0x9F, 0}, {0xD5, 0}, {0xE6, 0},            // ª ƒ ı µ
        {0x87, LOC_ALPHA | LOC_LOWER}, {0x80, LOC_ALPHA | LOC_UPPER},
        {0xE1, LOC_ALPHA | LOC_LOWER}, {0x98, LOC_ALPHA | LOC_LOWER},   // ß ÿ
        {0xB3, 0},                                              // a box line
    };
    for (const Case& k : cases)
        EXPECT_EQ(LOC_ctype(nullptr, k.code), k.bits) << std::hex << k.code;
}


TEST(LocBuiltin, UpperCaseOfCodePage850)
{
    struct Case {
        uint32_t code, upper;
    } cases[] = {
        {0x87, 0x80}, {0xD5, 0xD5}, {0xE1, 0xE1}, {0x98, 0x98}, {0xE6, 0xE6},
        {'a', 'A'}, {'A', 'A'}, {0x82, 0x90}, {0xA4, 0xA5}, {'1', '1'},
    };
    for (const Case& k : cases)
        EXPECT_EQ(LOC_toupper(nullptr, k.code), k.upper) << std::hex << k.code;
    // every lower-case letter with an upper form comes back from it
    for (uint32_t c = 0; c < 256; c++) {
        if ((LOC_ctype(nullptr, c) & LOC_LOWER) && LOC_cp850Upper[c] != c) {
            EXPECT_EQ(LOC_cp850Lower[LOC_cp850Upper[c]], c) << std::hex << c;
        }
    }
}


TEST(LocBuiltin, SortWeightsAreAnOrderOfAllCodes)
{
    bool seen[256] = {};
    for (int c = 0; c < 256; c++) {
        EXPECT_FALSE(seen[LOC_cp850Sort[c]]);
        seen[LOC_cp850Sort[c]] = true;
    }
    EXPECT_EQ(LOC_cp850Sort[0], 0);
    EXPECT_EQ(LOC_cp850Sort[' '], 1);
    EXPECT_LT(LOC_cp850Sort['a'], LOC_cp850Sort[0xA0]);   // a á
    EXPECT_LT(LOC_cp850Sort[0xA0], LOC_cp850Sort['B']);
    EXPECT_LT(LOC_cp850Sort['s'], LOC_cp850Sort[0xE1]);   // s ß t
    EXPECT_LT(LOC_cp850Sort[0xE1], LOC_cp850Sort['T']);
    EXPECT_LT(LOC_cp850Sort['z'], LOC_cp850Sort[0x8F]);   // Å after Z z
    EXPECT_LT(LOC_cp850Sort[0xE8], LOC_cp850Sort[0x01]);  // þ, then the controls
}


TEST(LocBuiltin, CaseBlindCompares)
{
    struct Case {
        const char* a;
        const char* b;
        int32_t     n;      // -1: LOC_stricmp
        int         order;
    } cases[] = {
        {"abc", "ABC", -1, 0},
        {"ab", "ABC", -1, -1},
        {"abd", "ABC", -1, 1},
        {"\x82t\x82", "\x90T\x90", -1, 0},           // été ÉTÉ
        {"\x82", "f", -1, -1},                       // é sorts before f
        {"\x82", "d", -1, 1},
        {"<META name", "<meta ", 6, 0},
        {"<metaX", "<meta ", 6, 1},
        {"anything", "else", 0, 0},                  // n = 0
        {"abcX", "ABCY", 3, 0},
    };
    for (const Case& k : cases) {
        int got = k.n < 0 ? LOC_stricmp(nullptr, k.a, k.b) : LOC_strnicmp(nullptr, k.a, k.b, k.n);
        EXPECT_EQ(sign(got), k.order) << k.a << " / " << k.b << " n " << k.n;
    }
}


TEST(LocOrder, TablesThenMapsThenEntriesThenBuiltin)
{
    GSV gsv{};
    Locale loc{};
    loc.gsv = &gsv;
    uint8_t classTab[256] = {};
    classTab['x'] = 0x7F;
    g_calls = 0;

    loc.charSlot[LOC_SLOT_CTYPE].entry = FIX_entry(entryCtype);
    EXPECT_EQ(LOC_ctype(&loc, 'x'), 0x40);                 // the entry's status
    loc.table[LOC_TAB_CLASS] = classTab;
    EXPECT_EQ(LOC_ctype(&loc, 'x'), 0x7F);                 // the table first
    EXPECT_EQ(g_calls, 1);

    // an entry that fails leaves the code as it is
    loc.charSlot[LOC_SLOT_TOUPPER].entry = FIX_entry(entryUpperFails);
    EXPECT_EQ(LOC_toupper(&loc, 'a'), (uint32_t)'a');
    EXPECT_EQ(g_calls, 2);

    // a "strnicmp" entry is not a "stricmp" entry; the built-in tables apply
    loc.charSlot[LOC_SLOT_STRNICMP].entry = FIX_entry(entryStricmp);
    EXPECT_EQ(LOC_stricmp(&loc, "abc", "ABC"), 0);
    EXPECT_EQ(g_calls, 2);
    loc.charSlot[LOC_SLOT_STRICMP].entry = FIX_entry(entryStricmp);
    EXPECT_EQ(LOC_stricmp(&loc, "abc", "ABC"), 5);

    // an upper table without a sort table is not enough for the compares
    uint8_t upper[256];
    for (int i = 0; i < 256; i++)
        upper[i] = (uint8_t)i;
    loc.table[LOC_TAB_UPPER] = upper;
    EXPECT_EQ(LOC_stricmp(&loc, "abc", "ABC"), 5);
    EXPECT_EQ(LOC_toupper(&loc, 'a'), (uint32_t)'a');     // the upper table answers
    uint8_t sort[256];
    for (int i = 0; i < 256; i++)
        sort[i] = (uint8_t)i;
    loc.table[LOC_TAB_SORT] = sort;
    EXPECT_NE(LOC_stricmp(&loc, "abc", "ABC"), 0);       // identity tables: case matters
    EXPECT_EQ(g_calls, 4);
}
