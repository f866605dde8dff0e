// The built-in sets "850" and "8859": their records and maps, the maps
// checked against the system's code page tables (iconv) outside the
// listed exceptions, and the histogram guess.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <map>
#include <string>

#include "kernel/charset_rec.h"
#include "kernel/cmap.h"
#include "kernel/cs_builtin.h"
#include "kernel/heap.h"
#include "support/test_context.h"

namespace {

// Builds each built-in character set in a fresh context and compares it with expectations from two
// independent sources, hand-written tables and the system's iconv. Each test asks CS_builtinNew
// for a set, looks at its record or picks a map from its linked list, and then destroys the set's
// heap. The large map test decodes every byte of four code pages to Unicode, inverts the target
// page, and so derives the answer that each map should give. The remaining tests check the byte
// profiles and the guess that names an encoding from a text's bytes above 127.
class Builtin : public ::testing::Test {
protected:
    GSV* gsv = nullptr;
    void SetUp() override { ASSERT_EQ(TEST_contextNew(&gsv), 0); }
    void TearDown() override { TEST_contextFree(gsv); }
};

// Joins the names in list order with single spaces, so one string comparison checks both which
// maps exist and how they are linked. A set without maps gives an empty string.
std::string mapNames(const CharSet* cs)
{
    std::string out;
    for (const MapTable* t = cs->maps; t != nullptr; t = t->next)
        out += std::string(out.empty() ? "" : " ") + t->name;
    return out;
}

// Returns the first map of that name in the set's list, or nullptr when the list has none. The map
// still belongs to the set, so it must not be used after the set's heap is destroyed.
MapTable* findMap(const CharSet* cs, const char* name)
{
    for (MapTable* t = cs->maps; t != nullptr; t = t->next)
        if (std::strcmp(t->name, name) == 0)
            return t;
    return nullptr;
}

}  // namespace


TEST_F(Builtin, RecordsAndMapOrder)
{
    struct Case {
        const char* name;
        const char* maps;
    } cases[] = {
        {"850", "8859 mac1 437"},
        {"8859", "437 mac1 850"},
    };
    for (const Case& k : cases) {
        CharSet* cs = nullptr;
        ASSERT_EQ(CS_builtinNew(gsv, k.name, &cs, "/inst/common/"), 0);
        EXPECT_STREQ(cs->name, k.name);
        EXPECT_STREQ(cs->directory, "/inst/common/");
        EXPECT_EQ(cs->type, CS_TYPE_SINGLE);
        // The same 255 appears in the map tests as the result for byte 0, which has no target.
        EXPECT_EQ(cs->invalid, 255u);
        EXPECT_EQ(cs->charCount, 256);
        EXPECT_EQ(cs->maxBytes, 1);
        EXPECT_EQ(cs->flags, CS_FLAG_BUILTIN);
        EXPECT_EQ(cs->majorVersion, 1);
        EXPECT_EQ(cs->gsv, gsv);
        EXPECT_EQ(cs->nextChar, nullptr);
        EXPECT_EQ(mapNames(cs), k.maps);
        // A set is released through the heap it carries. This has to follow the last read of its
        // name, directory and maps.
        HEAP_destroy(gsv, cs->heap);
    }
}


TEST_F(Builtin, OtherNamesGiveNoSetAndNoMessage)
{
    // The name must match whole: "85" is a prefix of "850", "8859-1" extends "8859", and "437"
    // names a map within both sets but is no set itself.
    for (const char* name : {"437", "8859-1", "", "85"}) {
        // Starts as a non-null pointer that is never dereferenced, so the nullptr check below
        // proves that the failing call wrote its output.
        CharSet* cs = reinterpret_cast<CharSet*>(1);
        EXPECT_EQ(CS_builtinNew(gsv, name, &cs, nullptr), TS_FAIL);
        EXPECT_EQ(cs, nullptr);
    }
    EXPECT_TRUE(TEST_messages(gsv).empty());
}


// Byte 0 is unmapped (target 0) and gives the default 255; listed codes
// keep their listed targets.
TEST_F(Builtin, MapsGiveListedTargetsAndTheDefault)
{
    CharSet* cs850 = nullptr;
    CharSet* cs8859 = nullptr;
    ASSERT_EQ(CS_builtinNew(gsv, "850", &cs850, nullptr), 0);
    ASSERT_EQ(CS_builtinNew(gsv, "8859", &cs8859, nullptr), 0);
    struct Case {
        CharSet*    cs;
        const char* target;
        uint32_t    code;
        uint32_t    want;
    } cases[] = {
        {cs850, "8859", 0, 255},
        {cs850, "8859", 'A', 'A'},
        {cs850, "8859", 0x82, 0xE9},    // é
        {cs850, "8859", 0xB3, '|'},
        {cs850, "437", 0xB5, 'A'},
        {cs850, "437", 0x9B, 0x9B},
        {cs850, "mac1", 0xCF, 0xDB},    // ¤, Mac OS Roman's currency sign
        {cs8859, "850", 0xE9, 0x82},
        {cs8859, "850", 0x93, '"'},
        {cs8859, "850", 0x80, 0xFE},    // the fallback
        {cs8859, "mac1", 0xA4, 0xDB},
        {cs8859, "437", 0xA0, '.'},
    };
    for (const Case& k : cases) {
        uint32_t target = 0;
        // The result is 1 even when the code has no target and the default is delivered, as for
        // code 0 giving 255, so the return value alone does not tell a real mapping from a
        // default.
        EXPECT_EQ(CMAP_mapChar(findMap(k.cs, k.target), k.code, 1, &target), 1);
        EXPECT_EQ(target, k.want) << k.cs->name << " to " << k.target << " code " << std::hex << k.code;
    }
    // The reverse lookup takes a code of the map's target and gives the source code: 0x82 in "850"
    // leads back to 0xE9 in "8859", undoing the 0xE9 row above.
    uint32_t source = 0;
    EXPECT_EQ(CMAP_reverse(findMap(cs8859, "850"), 0x82, &source), 1);
    EXPECT_EQ(source, 0xE9u);
    HEAP_destroy(gsv, cs850->heap);
    HEAP_destroy(gsv, cs8859->heap);
}


namespace {

// One byte of a code page as a Unicode code point, by iconv; -1 when the
// byte has no character there.
long decodeByte(const char* codepage, uint8_t byte)
{
    // UTF-32LE writes no byte order mark, so one character fills exactly the four bytes of out,
    // which can then be read as an integer on a little-endian host.
    iconv_t cd = iconv_open("UTF-32LE", codepage);
    // A missing converter gives -2, kept apart from the -1 of an undefined byte, so that the
    // caller can skip the test instead of comparing against an empty page.
    if (cd == (iconv_t)-1)
        return -2;
    char in = (char)byte;
    uint32_t out = 0;
    char* ip = &in;
    char* op = reinterpret_cast<char*>(&out);
    size_t il = 1, ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // Leftover output space means that no full code point was written, even if iconv reported no
    // error.
    return r == (size_t)-1 || ol != 0 ? -1 : (long)out;
}

struct Page {
    const char* set;
    const char* iconvName;
    // Indexed by byte value. Negative entries are the markers of decodeByte, not code points.
    long        decoded[256];
};

// The exceptions the library lists on top of the published tables.
struct Listed {
    const char* from;
    const char* to;
    // Target for a byte above 127 that is neither listed nor present in the target page.
    uint8_t     fallback;
    // Source byte to target byte. An entry here takes precedence over whatever the Unicode
    // comparison would give.
    std::map<int, int> codes;
};

// Both ends are included: range(0xB5, 0xB7, 'A') gives three entries. If a is above b the map is
// empty.
std::map<int, int> range(int a, int b, int target)
{
    std::map<int, int> m;
    for (int i = a; i <= b; i++)
        m[i] = target;
    return m;
}

// insert leaves an existing key alone, so the earlier part wins if two parts list the same byte.
std::map<int, int> merge(std::initializer_list<std::map<int, int>> parts)
{
    std::map<int, int> m;
    for (const auto& p : parts)
        m.insert(p.begin(), p.end());
    return m;
}

}  // namespace


TEST_F(Builtin, MapsAgreeWithTheSystemCodePagesOutsideTheListedCodes)
{
    Page pages[] = {{"850", "CP850", {}}, {"8859", "ISO-8859-1", {}}, {"437", "CP437", {}},
                    {"mac1", "MACINTOSH", {}}};
    for (Page& p : pages) {
        for (int b = 0; b < 256; b++)
            p.decoded[b] = decodeByte(p.iconvName, (uint8_t)b);
        // One byte is enough to test, since -2 depends on opening the converter and not on the
        // byte. The skip comes before any set is built, so no heap is left behind.
        if (p.decoded[0x41] == -2)
            GTEST_SKIP() << "iconv has no " << p.iconvName;
    }
    // "mac1" is the Mac OS Roman in which 0xDB is the currency sign.
    pages[3].decoded[0xDB] = 0xA4;
    auto page = [&](const char* set) -> const Page& {
        for (const Page& p : pages)
            if (std::strcmp(p.set, set) == 0)
                return p;
        return pages[0];
    };

    const Listed lists[] = {
        {"850", "437", '.', merge({range(0xB5, 0xB7, 'A'), {{0xC7, 'A'}, {0xC6, 'a'}, {0xD0, 'd'}, {0xD1, 'D'}},
                                   range(0xD2, 0xD4, 'E'), range(0xD6, 0xD8, 'I'), {{0xDE, 'I'}},
                                   {{0xE0, 'O'}, {0xE2, 'O'}, {0xE3, 'O'}, {0xE5, 'O'}, {0xE4, 'o'}},
                                   range(0xE9, 0xEB, 'U'), {{0xEC, 'y'}, {0xED, 'Y'}},
                                   {{0x9B, 0x9B}, {0x9D, 0x9D}, {0x9E, 0x9E}, {0xA9, 0xA9}},
                                   range(0xBD, 0xBF, '.')})},
        {"850", "mac1", '.', {{0xC4, 0xD1}, {0xCF, 0xDB}, {0xF0, 0xD0}, {0xF2, 0xC5}, {0xFB, 0xF5},
                              {0xFA, 0xA5}, {0xD5, '.'}, {0xEE, '.'}, {0xFF, '.'}}},
        {"850", "8859", '~', {{0xB3, '|'}, {0xC4, '_'}, {0xDB, 0x99}, {0xFF, '~'}}},
        {"8859", "850", 0xFE, {{0x82, ','}, {0x84, ','}, {0x83, 0x9F}, {0x86, 0xC5}, {0x87, 0xF1},
                               {0x88, '^'}, {0x89, '%'}, {0x8A, 'S'}, {0x8B, 0xAE}, {0x8C, 'E'},
                               {0x91, 0x60}, {0x92, 0xEF}, {0x93, '"'}, {0x94, '"'}, {0x95, 0xFA},
                               {0x96, '-'}, {0x97, '-'}, {0x99, 0xDB}, {0x9A, 's'}, {0x9B, 0xAF},
                               {0x9C, 'e'}, {0x9F, 'Y'}, {0xA0, ' '}}},
        {"8859", "mac1", '.', {{0xAD, 0xD1}, {0xB9, 0xF5}, {0xD0, 'D'}, {0xDD, 0xD9}, {0xF0, 'd'},
                               {0xFD, 'y'}, {0xB7, 0xA5}, {0xAF, '.'}, {0xB8, '.'}}},
        {"8859", "437", '.', merge({range(0xC0, 0xC3, 'A'), {{0xC8, 'E'}, {0xCA, 'E'}, {0xCB, 'E'}},
                                    range(0xCC, 0xCF, 'I'), {{0xD0, 'D'}},
                                    {{0xD2, 'O'}, {0xD3, 'O'}, {0xD4, 'O'}, {0xD5, 'O'}, {0xD8, 'O'}},
                                    range(0xD9, 0xDB, 'U'),
                                    {{0xDD, 'Y'}, {0xE3, 'a'}, {0xF0, 'd'}, {0xF5, 'o'}, {0xF8, 'o'},
                                     {0xFD, 'y'}, {0xA0, '.'}}})},
    };

    CharSet* sets[2] = {nullptr, nullptr};
    ASSERT_EQ(CS_builtinNew(gsv, "850", &sets[0], nullptr), 0);
    ASSERT_EQ(CS_builtinNew(gsv, "8859", &sets[1], nullptr), 0);
    for (const Listed& l : lists) {
        const Page& from = page(l.from);
        const Page& to = page(l.to);
        std::map<long, int> reverse;
        // Counting down lets the lowest byte win if two bytes decode to the same code point.
        // Undefined bytes are left out, so -1 never becomes a key.
        for (int b = 255; b >= 0; b--)
            if (to.decoded[b] >= 0)
                reverse[to.decoded[b]] = b;
        MapTable* t = findMap(sets[std::strcmp(l.from, "850") == 0 ? 0 : 1], l.to);
        ASSERT_NE(t, nullptr);
        // Byte 0 is left out because it gives the default 255 instead of mapping to itself like
        // the other bytes below 128.
        for (int b = 1; b < 256; b++) {
            // The order of the branches is the rule. From "8859" to "850", 0x93 is listed and
            // gives a quote; 0xE9 is not, so it goes through U+00E9 to 0x82; 0x80 has no
            // counterpart and gets the fallback 0xFE.
            int want;
            if (b < 128)
                want = b;
            else if (l.codes.count(b))
                want = l.codes.at(b);
            else if (from.decoded[b] >= 0 && reverse.count(from.decoded[b]))
                want = reverse[from.decoded[b]];
            else
                want = l.fallback;
            uint32_t target = 0;
            CMAP_mapChar(t, (uint32_t)b, 1, &target);
            EXPECT_EQ(target, (uint32_t)want) << l.from << " to " << l.to << " byte 0x" << std::hex << b;
        }
    }
    HEAP_destroy(gsv, sets[0]->heap);
    HEAP_destroy(gsv, sets[1]->heap);
}


TEST_F(Builtin, ProfilesCarryTheirWeightAboveByte127)
{
    struct Case {
        const uint32_t* profile;
        int             entries;
        // The byte that stands for é in this encoding; its weight is the one compared below.
        int             eAcute;
        uint32_t        weight;
    } cases[] = {
        {CS_profile850, 60, 0x82, 65409},
        {CS_profile8859, 70, 0xE9, 65414},
        {CS_profileMac1, 56, 0x8E, 65414},
    };
    for (const Case& k : cases) {
        int n = 0;
        for (int b = 0; b < 256; b++) {
            if (b < 128) {
                EXPECT_EQ(k.profile[b], 0u);
            }
            // Counts non-zero entries over the whole table. As the lower half must be zero, the
            // total is the number of weighted bytes from 128 up.
            n += k.profile[b] != 0;
        }
        EXPECT_EQ(n, k.entries);
        EXPECT_EQ(k.profile[k.eAcute], k.weight);
    }
}


TEST_F(Builtin, GuessNeedsFourHighBytes)
{
    // A non-null start shows that an undecided guess clears the name.
    const char* name = "x";
    EXPECT_EQ(CS_guess(gsv, "caf\x82 \x82t\x82", 0, &name), 1);         // three
    EXPECT_EQ(name, nullptr);
    // With the third argument set, the same three high bytes return 0 but still leave the name
    // null, so a caller must test the name as well as the result.
    EXPECT_EQ(CS_guess(gsv, "caf\x82 \x82t\x82", 1, &name), 0);         // answered anyway
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(CS_guess(gsv, "caf\x82 \x82t\x82 \x82", 0, &name), 0);    // four
    EXPECT_STREQ(name, "850");
}


TEST_F(Builtin, GuessTellsTheEncodingsApart)
{
    // The first three rows are one French sentence in three encodings, with é as 0x82, 0xE9 and
    // 0x8E. In the German row the literals are split because a hex escape takes in every hex digit
    // that follows, and "e" or "b" would join the byte before it.
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"Le caf\x82 \x85 c\x93t\x82 de l'\x82glise, tr\x8as \x82l\x82gant, d\x82j\x85 ferm\x82.", "850"},
        {"Le caf\xE9 \xE0 c\xF4t\xE9 de l'\xE9glise, tr\xE8s \xE9l\xE9gant, d\xE9j\xE0 ferm\xE9.", "8859"},
        {"Le caf\x8E \x88 c\x99t\x8E de l'\x8Eglise, tr\x8Fs \x8El\x8Egant, d\x8Ej\x88 ferm\x8E.", "mac1"},
        {"Gr\xFC\xDF" "e aus M\xFCnchen, sch\xF6ne Gr\xFC\xDF" "e, \xFC" "ber alles", "8859"},
    };
    for (const Case& k : cases) {
        const char* name = nullptr;
        EXPECT_EQ(CS_guess(gsv, k.text, 0, &name), 0);
        EXPECT_STREQ(name, k.name) << k.text;
    }
}
