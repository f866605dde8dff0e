// Locale-level character operations: the built-in code page 850 answers,
// the order in which a locale's tables, maps and entries answer, the
// collating compares and the case-mapped copies through maps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/cmap.h"
#include "kernel/cs_builtin.h"
#include "kernel/loc.h"
#include "kernel/locale_rec.h"
#include "support/cs_fixture.h"
#include "support/test_context.h"

namespace {

// Each stub entry below adds one here, so a test can tell an answer that came from an entry from
// one that a table, a map or the built-in tables gave. SetUp zeroes it before each LocFixture
// test.
int g_calls;

// Cuts a compare result down to -1, 0 or 1, because the tests hold the built-in compares to an
// order and not to a size.
int sign(int v) { return (v > 0) - (v < 0); }

// 0x13 is 19 in decimal, the text the fromEntry column expects, next to 17 from the table and 18
// from the map.
int32_t entryCtype(uintptr_t, uintptr_t) { g_calls++; return 0x13; }
int32_t entrySortValue(uintptr_t, uintptr_t) { g_calls++; return 30; }
// The new code goes out through the pointer and the return value is only a status. '3' is told
// apart from the table's '1' and the map's '2'.
int32_t entryCase(uintptr_t, uintptr_t, uintptr_t out)
{
    g_calls++;
    *reinterpret_cast<uint32_t*>(out) = '3';
    return 0;
}
// Stores a code and then fails, so a caller that took the output without looking at the status
// would answer 'Q'.
int32_t entryCaseFails(uintptr_t, uintptr_t, uintptr_t out)
{
    g_calls++;
    *reinterpret_cast<uint32_t*>(out) = 'Q';
    return -2;
}
// Writes "E" and its NUL only when two bytes fit, and returns the length without the NUL. The
// source is ignored, so "E/1" can come from nowhere else.
int32_t entryCopy(uintptr_t, uintptr_t dst, uintptr_t, uintptr_t n)
{
    g_calls++;
    if (n >= 2)
        std::strcpy(reinterpret_cast<char*>(dst), "E");
    return 1;
}
int32_t entryOrdinal(uintptr_t, uintptr_t, uintptr_t code)
{
    g_calls++;
    *reinterpret_cast<uint32_t*>(code) = 'e';
    return 0;
}
// The four compare entries return different values, so the result itself names the entry that
// answered. The counted forms take one argument more.
int32_t entryCmp11(uintptr_t, uintptr_t, uintptr_t) { g_calls++; return 11; }
int32_t entryCmp12(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { g_calls++; return 12; }
int32_t entryCmp13(uintptr_t, uintptr_t, uintptr_t) { g_calls++; return 13; }
int32_t entryCmp14(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { g_calls++; return 14; }


// A locale of a context, on a set of the given type, with maps compiled
// from 256-byte tables.
class LocFixture : public ::testing::Test {
protected:
    GSV*                   gsv = nullptr;
    CharSet                cs;
    Locale                 loc{};
    // Maps to unload in TearDown; a test that loads a map without map() has to add it here itself.
    std::vector<MapTable*> maps;
    // Owns the bytes that table() hands out. When the outer vector grows, the inner vectors are
    // moved and keep their buffers, so pointers handed out earlier stay valid.
    std::vector<std::vector<uint8_t>> tables;

    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        FIX_locale(gsv, &loc, &cs);
        g_calls = 0;
    }
    void TearDown() override
    {
        // The maps are unloaded through the context, so this has to come before the context is
        // freed.
        for (MapTable* m : maps)
            CMAP_unload(gsv, m);
        TEST_contextFree(gsv);
    }

    uint8_t* table(const std::function<uint8_t(int)>& at)
    {
        tables.emplace_back(256);
        for (int i = 0; i < 256; i++)
            tables.back()[i] = at(i);
        return tables.back().data();
    }
    // Each byte but 0 answers v, so the answer shows which source gave it, whatever character was
    // asked for. Byte 0 stays 0, so the end of a text does not turn into a character.
    uint8_t* constant(uint8_t v)
    {
        return table([v](int i) { return i == 0 ? 0 : v; });
    }
    // A direct map of one-byte targets; a target 0 maps to 0.
    MapTable* map(const uint8_t* t)
    {
        // The definition is needed only for the load and is freed here; the loaded map lives on
        // until TearDown. The checks are EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        MapTableDef* def = nullptr;
        EXPECT_EQ(CS_mapTableDefNew(gsv, gsv->heap0, t, &def), 0);
        def->name = "role";
        def->defaultTarget = 0;
        def->defaultKind = 1;
        MapTable* m = nullptr;
        EXPECT_EQ(CMAP_load(&cs, def, &m), 0);
        CS_mapTableDefFree(gsv, def);
        maps.push_back(m);
        return m;
    }
};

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
        {0x141, LOC_ALPHA | LOC_UPPER},                         // the low byte indexes
    };
    // A null locale leads to the built-in tables. For the last row 0x141 is cut to 0x41, which is
    // 'A', so it must get the classes of an upper-case letter.
    for (const Case& k : cases)
        EXPECT_EQ(LOC_ctype(nullptr, k.code), k.bits) << std::hex << k.code;
}


TEST(LocBuiltin, CaseOfCodePage850)
{
    // Where upper and lower both repeat the code, the character has no case partner in this code
    // page. 0xE1 and 0x98 are such rows although the class test calls them lower-case letters.
    struct Case {
        uint32_t code, upper, lower;
    } cases[] = {
        {0x87, 0x80, 0x87}, {0x80, 0x80, 0x87}, {0xD5, 0xD5, 0xD5}, {0xE1, 0xE1, 0xE1},
        {0x98, 0x98, 0x98}, {0xE6, 0xE6, 0xE6}, {'a', 'A', 'a'}, {'A', 'A', 'a'},
        {0x82, 0x90, 0x82}, {0x90, 0x90, 0x82}, {0xA4, 0xA5, 0xA4}, {'1', '1', '1'},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(LOC_toupper(nullptr, k.code), k.upper) << std::hex << k.code;
        EXPECT_EQ(LOC_tolower(nullptr, k.code), k.lower) << std::hex << k.code;
    }
    // every lower-case letter with an upper form comes back from it
    for (uint32_t c = 0; c < 256; c++) {
        // This walks all 256 codes, so it also holds the pairs the list above leaves out: 0x87
        // goes up to 0x80 and has to come down to 0x87 again.
        if ((LOC_ctype(nullptr, c) & LOC_LOWER) && LOC_cp850Upper[c] != c) {
            EXPECT_EQ(LOC_cp850Lower[LOC_cp850Upper[c]], c) << std::hex << c;
        }
    }
}


TEST(LocBuiltin, SortWeightsAreAnOrderOfAllCodes)
{
    // With 256 codes, and no weight met twice among 256 places, the weights are a permutation. The
    // search for weight 40 in OrdinalCharInTheSameOrder needs this: exactly one code has it.
    bool seen[256] = {};
    for (int c = 0; c < 256; c++) {
        EXPECT_FALSE(seen[LOC_cp850Sort[c]]);
        seen[LOC_cp850Sort[c]] = true;
    }
    // As the weights are all different, 0 for the NUL puts the end of a text below every
    // character, which agrees with a prefix sorting first.
    EXPECT_EQ(LOC_cp850Sort[0], 0);
    EXPECT_EQ(LOC_cp850Sort[uint8_t(' ')], 1);
    // The next checks bracket a letter from both sides: heavier than the letter it belongs to,
    // lighter than the next one of the alphabet.
    EXPECT_LT(LOC_cp850Sort[uint8_t('a')], LOC_cp850Sort[0xA0]);   // a á
    EXPECT_LT(LOC_cp850Sort[0xA0], LOC_cp850Sort[uint8_t('B')]);
    EXPECT_LT(LOC_cp850Sort[uint8_t('s')], LOC_cp850Sort[0xE1]);   // s ß t
    EXPECT_LT(LOC_cp850Sort[0xE1], LOC_cp850Sort[uint8_t('T')]);
    EXPECT_LT(LOC_cp850Sort[uint8_t('z')], LOC_cp850Sort[0x8F]);   // Å after Z z
    EXPECT_LT(LOC_cp850Sort[0xE8], LOC_cp850Sort[0x01]);  // þ, then the controls
    EXPECT_EQ(LOC_sortValue(nullptr, 'a'), LOC_cp850Sort[uint8_t('a')]);
}


TEST(LocBuiltin, CollatingCompares)
{
    enum Form { CMP, NCMP, ICMP, NICMP };
    // n counts only for NCMP and NICMP; order is the expected sign. For "abX" and "ABY" with n 2,
    // just "ab" and "AB" are compared; they differ in case alone, and upper case sorts first, so
    // the answer is 1. For "ab" and "ABC" the shorter text decides before case is looked at, so it
    // is -1.
    struct Case {
        Form        form;
        const char* a;
        const char* b;
        int32_t     n;
        int         order;
    } cases[] = {
        {CMP, "abc", "ABC", 0, 1},                    // case tie-break: upper case first
        {CMP, "ab", "ABC", 0, -1},                    // the prefix first, even so
        {CMP, "abc", "abc", 0, 0},
        {CMP, "\x82", "f", 0, -1},                    // é before f
        {NCMP, "anything", "else", 0, 0},             // n = 0
        {NCMP, "abX", "ABY", 2, 1},
        {ICMP, "abc", "ABC", 0, 0},
        {ICMP, "ab", "ABC", 0, -1},
        {ICMP, "abd", "ABC", 0, 1},
        {ICMP, "\x82t\x82", "\x90T\x90", 0, 0},       // été ÉTÉ
        {ICMP, "\x82", "d", 0, 1},
        {NICMP, "<META name", "<meta ", 6, 0},
        {NICMP, "<metaX", "<meta ", 6, 1},
        {NICMP, "anything", "else", 0, 0},
        {NICMP, "abcX", "ABCY", 3, 0},
    };
    for (const Case& k : cases) {
        int got = 0;
        switch (k.form) {
        case CMP:   got = LOC_strcmp(nullptr, k.a, k.b); break;
        case NCMP:  got = LOC_strncmp(nullptr, k.a, k.b, k.n); break;
        case ICMP:  got = LOC_stricmp(nullptr, k.a, k.b); break;
        case NICMP: got = LOC_strnicmp(nullptr, k.a, k.b, k.n); break;
        }
        EXPECT_EQ(sign(got), k.order) << k.form << ": " << k.a << " / " << k.b << " n " << k.n;
    }
}


TEST(LocBuiltin, OrdinalCharNeedsALocale)
{
    // Starts at 7 to show that the failing call still stores 0.
    uint32_t code = 7;
    EXPECT_EQ(LOC_ordinalChar(nullptr, 40, &code), -2);
    EXPECT_EQ(code, 0u);
}


// One locale whose table, map and entry each answer differently: the
// table answers first, then the map, then the entry, then the built-in
// tables, and the entry is not called while a table or map exists.
TEST_F(LocFixture, TableThenMapThenEntryThenBuiltin)
{
    // Both copy operations write here and text() reads it back. The copy is the argument of
    // text(), so it has finished before the buffer is read; "XY/2" is the bytes and then the
    // returned length.
    char buf[8];
    auto text = [&](int32_t n) { return std::string(buf) + "/" + std::to_string(n); };
    // ask turns each operation's answer into text, so classes, characters, weights and copies can
    // share one loop. tab picks the place in both the table and the map array, slot the driver
    // entry.
    struct Case {
        const char*   op;
        int32_t       tab;
        int32_t       slot;
        DriverEntryFn entry;
        std::function<std::string(Locale*)> ask;
        std::string   fromTable, fromMap, fromEntry, builtin;
    } cases[] = {
        {"ctype", LOC_TAB_CLASS, LOC_SLOT_CTYPE, FIX_entry(entryCtype),
         [](Locale* l) { return std::to_string(LOC_ctype(l, 'x')); },
         "17", "18", "19", std::to_string(LOC_ALPHA | LOC_LOWER)},
        {"toupper", LOC_TAB_UPPER, LOC_SLOT_TOUPPER, FIX_entry(entryCase),
         [](Locale* l) { return std::string(1, (char)LOC_toupper(l, 'x')); },
         "1", "2", "3", "X"},
        {"tolower", LOC_TAB_LOWER, LOC_SLOT_TOLOWER, FIX_entry(entryCase),
         [](Locale* l) { return std::string(1, (char)LOC_tolower(l, 'X')); },
         "1", "2", "3", "x"},
        {"sortValue", LOC_TAB_SORT, LOC_SLOT_SORTVALUE, FIX_entry(entrySortValue),
         [](Locale* l) { return std::to_string(LOC_sortValue(l, 'x')); },
         "10", "20", "30", std::to_string(LOC_cp850Sort[uint8_t('x')])},
        {"uppercpy", LOC_TAB_UPPER, LOC_SLOT_UPPERCPY, FIX_entry(entryCopy),
         [&](Locale* l) { return text(LOC_uppercpy(l, buf, "xy", sizeof buf)); },
         "11/2", "22/2", "E/1", "XY/2"},
        {"lowercpy", LOC_TAB_LOWER, LOC_SLOT_LOWERCPY, FIX_entry(entryCopy),
         [&](Locale* l) { return text(LOC_lowercpy(l, buf, "XY", sizeof buf)); },
         "11/2", "22/2", "E/1", "xy/2"},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.op);
        // A fresh copy for each operation, so that no table, map or entry of the previous one can
        // answer.
        Locale l = loc;
        bool isCase = k.tab != LOC_TAB_CLASS && k.tab != LOC_TAB_SORT;
        // All three sources are set at first and then taken away from the top, so each question
        // shows which one comes next. The case operations need printable characters, the class and
        // sort operations plain numbers.
        l.table[k.tab] = constant(isCase ? '1' : k.tab == LOC_TAB_CLASS ? 17 : 10);
        l.map[k.tab] = map(constant(isCase ? '2' : k.tab == LOC_TAB_CLASS ? 18 : 20));
        l.charSlot[k.slot].entry = k.entry;
        // The count runs on over the six operations, so the checks compare it with this start
        // value: unchanged after the table and the map, one more after the entry.
        int before = g_calls;
        EXPECT_EQ(k.ask(&l), k.fromTable);
        l.table[k.tab] = nullptr;
        EXPECT_EQ(k.ask(&l), k.fromMap);
        EXPECT_EQ(g_calls, before);
        l.map[k.tab] = nullptr;
        EXPECT_EQ(k.ask(&l), k.fromEntry);
        EXPECT_EQ(g_calls, before + 1);
        l.charSlot[k.slot].entry = nullptr;
        EXPECT_EQ(k.ask(&l), k.builtin);
        // A locale with nothing set and no locale at all have to give the same built-in answer.
        EXPECT_EQ(k.ask(nullptr), k.builtin);
    }
}


TEST_F(LocFixture, FailingCaseEntryLeavesTheCode)
{
    // The failed entry's 'Q' is dropped and the code comes back as it was. The built-in tables are
    // not tried after the failure either, as they would turn 'a' into 'A'.
    loc.charSlot[LOC_SLOT_TOUPPER].entry = FIX_entry(entryCaseFails);
    loc.charSlot[LOC_SLOT_TOLOWER].entry = FIX_entry(entryCaseFails);
    EXPECT_EQ(LOC_toupper(&loc, 'a'), (uint32_t)'a');
    EXPECT_EQ(LOC_tolower(&loc, 'A'), (uint32_t)'A');
    EXPECT_EQ(g_calls, 2);
}


TEST_F(LocFixture, OrdinalCharInTheSameOrder)
{
    // Looks up the code of weight 40 in the built-in table, so the test does not depend on which
    // character that is. The loop ends because every weight occurs once.
    uint32_t inCp850 = 0;
    while (LOC_cp850Sort[inCp850] != 40)
        inCp850++;
    // Weight 40 belongs to 't' in the table, to 'm' in the map and to 'e' by the entry, so the
    // code found names its source.
    loc.table[LOC_TAB_SORT] = table([](int i) { return i == 't' ? 40 : 0; });
    loc.map[LOC_TAB_SORT] = map(table([](int i) { return i == 'm' ? 40 : 0; }));
    loc.charSlot[LOC_SLOT_ORDINALCHAR].entry = FIX_entry(entryOrdinal);
    uint32_t code = 0;
    EXPECT_EQ(LOC_ordinalChar(&loc, 40, &code), 0);
    EXPECT_EQ(code, (uint32_t)'t');
    // A weight that no byte has is a success with code 0. The search ends there: the entry, which
    // would say 'e', is not asked.
    EXPECT_EQ(LOC_ordinalChar(&loc, 41, &code), 0);        // no byte has it
    EXPECT_EQ(code, 0u);
    loc.table[LOC_TAB_SORT] = nullptr;
    EXPECT_EQ(LOC_ordinalChar(&loc, 40, &code), 0);
    EXPECT_EQ(code, (uint32_t)'m');
    loc.map[LOC_TAB_SORT] = nullptr;
    EXPECT_EQ(LOC_ordinalChar(&loc, 40, &code), 0);
    EXPECT_EQ(code, (uint32_t)'e');
    loc.charSlot[LOC_SLOT_ORDINALCHAR].entry = nullptr;
    EXPECT_EQ(LOC_ordinalChar(&loc, 40, &code), 0);
    EXPECT_EQ(code, inCp850);
    // Only the question put with neither table nor map reached the entry.
    EXPECT_EQ(g_calls, 1);
}


// Each compare calls only its own slot, and uses tables or maps only as
// a sort and upper-case pair.
TEST_F(LocFixture, ComparesTestTheirOwnSlotAndNeedBothTables)
{
    enum Form { CMP, NCMP, ICMP, NICMP };
    struct Case {
        Form    form;
        int32_t slot;
        int     fromEntry;
    } cases[] = {
        {CMP, LOC_SLOT_STRCMP, 11},
        {NCMP, LOC_SLOT_STRNCMP, 12},
        {ICMP, LOC_SLOT_STRICMP, 13},
        {NICMP, LOC_SLOT_STRNICMP, 14},
    };
    // entries and slots run in the same order, and fromEntry less 11 is the index into both: 13
    // gives 2, the stricmp pair. A new form has to keep the three in step.
    const DriverEntryFn entries[] = {FIX_entry(entryCmp11), FIX_entry(entryCmp12),
                                     FIX_entry(entryCmp13), FIX_entry(entryCmp14)};
    const int32_t slots[] = {LOC_SLOT_STRCMP, LOC_SLOT_STRNCMP, LOC_SLOT_STRICMP,
                             LOC_SLOT_STRNICMP};
    // Turns the order round: 'a' (97) weighs 158 and 'b' (98) weighs 157, so "a" sorts after "b".
    // The sign 1 can then come only from these weights, as the built-in order gives -1.
    uint8_t* reversed = table([](int i) { return 255 - i; });
    uint8_t* same = table([](int i) { return i; });
    MapTable* reversedMap = map(table([](int i) { return i == 0 ? 0 : 255 - i; }));
    MapTable* sameMap = map(same);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.form);
        auto ask = [&](Locale* l) {
            switch (k.form) {
            case CMP:  return (int)LOC_strcmp(l, "a", "b");
            case NCMP: return (int)LOC_strncmp(l, "a", "b", 1);
            case ICMP: return (int)LOC_stricmp(l, "a", "b");
            default:   return (int)LOC_strnicmp(l, "a", "b", 1);
            }
        };
        Locale l = loc;
        // Fills the three slots of the other forms and leaves this form's own slot empty.
        for (int i = 0; i < 4; i++)
            if (slots[i] != k.slot)
                l.charSlot[slots[i]].entry = entries[i];
        // Reset for each form, so that the last check counts this form's calls alone.
        g_calls = 0;
        EXPECT_EQ(sign(ask(&l)), -1);                  // the others' slots: built-in
        EXPECT_EQ(g_calls, 0);
        l.charSlot[k.slot].entry = entries[k.fromEntry - 11];
        EXPECT_EQ(ask(&l), k.fromEntry);
        // Two halves do not make a pair: an upper table and a sort map are not combined, and the
        // entry still answers.
        l.table[LOC_TAB_UPPER] = same;                 // half a pair of tables
        l.map[LOC_TAB_SORT] = reversedMap;             // and half a pair of maps
        EXPECT_EQ(ask(&l), k.fromEntry);
        l.map[LOC_TAB_UPPER] = sameMap;                // a pair of maps
        EXPECT_EQ(sign(ask(&l)), 1);
        // The sign is the same from the tables as from the maps, so this step shows only that a
        // full pair of tables is used ahead of the entry.
        l.table[LOC_TAB_SORT] = reversed;              // a pair of tables
        EXPECT_EQ(sign(ask(&l)), 1);
        // The two calls are those made with no full pair, the last before the maps were completed.
        EXPECT_EQ(g_calls, 2);
    }
}


// Through a multibyte map a character is copied only when it fits whole
// with the NUL; nothing beyond n bytes is touched.
TEST_F(LocFixture, MapCopiesCheckRoomForEachCharacter)
{
    FIX_plainSet(gsv, &cs, CS_TYPE_MULTI);
    FixContextSet context(gsv, &cs);
    MapTableDef* def = nullptr;
    // The all-zero table serves only to get a definition with an entries array; its layout, count
    // and first two entries are then replaced.
    uint8_t none[256] = {};
    ASSERT_EQ(CS_mapTableDefNew(gsv, gsv->heap0, none, &def), 0);
    def->layout = CMAP_LAYOUT_DIRECT;
    def->count = 2;
    def->entries[0] = {'a', 0x4142, CMAP_SRC1 | CMAP_TGT16};   // a -> AB
    def->entries[1] = {'c', 'C', CMAP_SRC1 | CMAP_TGT8};
    def->name = "upper";
    MapTable* m = nullptr;
    ASSERT_EQ(CMAP_load(&cs, def, &m), 0);
    CS_mapTableDefFree(gsv, def);
    maps.push_back(m);
    // Both directions share one map, so the two copy functions must give the same bytes.
    loc.map[LOC_TAB_UPPER] = m;
    loc.map[LOC_TAB_LOWER] = m;
    // n includes the NUL. "aa" needs 2 + 2 + 1 = 5 bytes, so with 4 the second "AB" is dropped
    // whole and not cut to "A". For "ca" with 3, "C" fits, but "AB" after it would need 1 + 2 + 1
    // = 4.
    struct Case {
        const char* src;
        int32_t     n;
        const char* out;
    } cases[] = {
        {"aa", 6, "ABAB"}, {"aa", 5, "ABAB"}, {"aa", 4, "AB"}, {"aa", 3, "AB"},
        {"aa", 2, ""}, {"ca", 3, "C"}, {"ac", 4, "ABC"}, {"aa", 1, ""},
    };
    for (const Case& k : cases) {
        for (auto copy : {LOC_uppercpy, LOC_lowercpy}) {
            char buf[16];
            // The filler makes a write at or beyond n show up in the loop below.
            std::memset(buf, '#', sizeof buf);
            int32_t got = copy(&loc, buf, k.src, k.n);
            EXPECT_STREQ(buf, k.out) << k.src << " n " << k.n;
            EXPECT_EQ(got, (int32_t)std::strlen(k.out));
            for (size_t i = (size_t)k.n; i < sizeof buf; i++)
                EXPECT_EQ(buf[i], '#') << k.src << " n " << k.n << " byte " << i;
        }
    }
    // With n = 0 there is no room even for the NUL, so nothing is written.
    char untouched = '#';
    EXPECT_EQ(LOC_uppercpy(&loc, &untouched, "a", 0), 0);
    EXPECT_EQ(untouched, '#');
}
