// Built-in locales and collation: the order properties of every compare
// against a model of the order (primary by upper-case weights, a prefix
// first, then the first case difference), the six locales' records and
// tables, their compares on a table of cases, the mapped copies and the
// failure paths of making a locale.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kernel/charset.h"
#include "kernel/cmap.h"
#include "kernel/cs_builtin.h"
#include "kernel/drvgate.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/loc_builtin.h"
#include "kernel/locale_rec.h"
#include "kernel/stem.h"
#include "language/autorec.h"
#include "language/charset_def.h"
#include "language/locid.h"
#include "support/cs_fixture.h"
#include "support/fault_alloc.h"
#include "support/test_context.h"

namespace {

// Number of the message that the memory failure test counts; a failed creation may post it once at
// most.
const int16_t kMsgMemory = -31993;

// Reduces a compare result to -1, 0 or 1, because the compares are held to the sign of their
// answer and not its size. For -7 this gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }


// Gives each test a fresh context with the sets "850" and "8859" registered. The fixture owns what
// it lists: sets holds the registered character sets and made the locales that TearDown has to
// destroy.
class BuiltinLocales : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        registerSets();
    }

    // Goes in the reverse order of creation: a locale points to its character set, so locales go
    // before the sets, and both steps still need the context, which goes last.
    void TearDown() override
    {
        for (Locale* loc : made)
            HEAP_destroy(gsv, loc->heap);
        for (CharSet* cs : sets)
            CS_unregister(gsv, cs);
        TEST_contextFree(gsv);
    }

    void registerSets(bool with8859 = true)
    {
        // The order matters to the tests: sets[0] is "850" and sets[1] is "8859".
        for (const char* name : {"850", "8859"}) {
            if (!with8859 && std::strcmp(name, "8859") == 0)
                continue;
            CharSet* cs = nullptr;
            ASSERT_EQ(CS_builtinNew(gsv, name, &cs, nullptr), 0);
            ASSERT_EQ(CS_register(gsv, cs), 0);
            // A set enters the list after it has been registered, so TearDown unregisters no set
            // that never got that far.
            sets.push_back(cs);
        }
    }

    // Makes a locale and hands its cleanup to TearDown. EXPECT is used because gtest's ASSERT
    // macros cannot return from a function with a result; a failure therefore yields null, and
    // callers check for it. The locale keeps the name pointer itself, not a copy.
    Locale* make(const char* name, const char* directory = nullptr)
    {
        Locale* loc = nullptr;
        EXPECT_EQ(LOC_builtinNew(gsv, name, &loc, directory), 0) << name;
        if (loc != nullptr)
            made.push_back(loc);
        return loc;
    }

    GSV* gsv = nullptr;
    std::vector<CharSet*> sets;
    std::vector<Locale*> made;
};


// ---------------------------------------------------------------------
// The model of the order and the property checks.

typedef std::function<int(const std::string&, const std::string&)> Compare;

// The two byte tables a model order is built from, both indexed by an unsigned character code. The
// pointers are borrowed.
struct Tables {
    const uint8_t* sort;
    const uint8_t* upper;
};

// Lexicographic over the weights, a prefix first.
int compareKeys(const std::vector<int>& a, const std::vector<int>& b)
{
    // With {5, 7} against {5, 7, 2} the loop finds no difference, and the sizes give sign(2 - 3) =
    // -1: the prefix comes first.
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i])
            return sign(a[i] - b[i]);
    return sign((int)a.size() - (int)b.size());
}


// Says what a compare should answer, as -1, 0 or 1. The primary keys are the weights of the
// upper-case forms, and the raw weights decide only when those are equal and caseTie is set. "Ab"
// and "aB" have equal primary keys; the first raw pair is 'A' against 'a', and upper case weighs
// less, so the answer is -1.
int modelOrder(const Tables& t, std::string a, std::string b, int limit, bool caseTie)
{
    // A negative limit means the whole text. The arguments are copies, so cutting them leaves the
    // caller's strings alone, and substr accepts a limit beyond the end.
    if (limit >= 0) {
        a = a.substr(0, (size_t)limit);
        b = b.substr(0, (size_t)limit);
    }
    std::vector<int> pa, pb, ca, cb;
    // The unsigned type matters: a code such as 0x84 in a signed char would be negative and index
    // before the table.
    for (unsigned char c : a) {
        pa.push_back(t.sort[t.upper[c]]);
        ca.push_back(t.sort[c]);
    }
    for (unsigned char c : b) {
        pb.push_back(t.sort[t.upper[c]]);
        cb.push_back(t.sort[c]);
    }
    int primary = compareKeys(pa, pb);
    return primary != 0 || !caseTie ? primary : compareKeys(ca, cb);
}


// Makes texts of 0 to 5 characters, so empty strings and duplicates turn up too. The alphabets
// used here contain no NUL, which keeps c_str() from cutting a text short.
std::vector<std::string> randomTexts(std::mt19937& rng, const std::string& alphabet, int count)
{
    std::vector<std::string> texts;
    for (int i = 0; i < count; i++) {
        std::string s;
        for (int n = (int)(rng() % 6); n > 0; n--)
            s += alphabet[rng() % alphabet.size()];
        texts.push_back(s);
    }
    return texts;
}


// Antisymmetry, agreement with the model, transitivity on random triples
// and the order of a sorted list.
void checkOrder(const Compare& cmp, const Tables& t, int limit, bool caseTie,
                const std::string& alphabet, const char* what)
{
    // The fixed seed gives the same texts in each run, so a failing pair can be met again.
    std::mt19937 rng(24680);
    std::vector<std::string> texts = randomTexts(rng, alphabet, 400);
    for (size_t i = 0; i < texts.size(); i++) {
        const std::string& a = texts[i];
        // Since 7 and 400 share no factor, each text serves once as partner: index 0 meets 3 and
        // index 57 meets 402 % 400 = 2. No index meets itself, as that would need 6i + 3, an odd
        // number, to be a multiple of 400.
        const std::string& b = texts[(i * 7 + 3) % texts.size()];
        ASSERT_EQ(cmp(a, a), 0) << what;
        ASSERT_EQ(sign(cmp(a, b)), -sign(cmp(b, a))) << what << " \"" << a << "\" \"" << b << "\"";
        ASSERT_EQ(sign(cmp(a, b)), modelOrder(t, a, b, limit, caseTie))
            << what << " \"" << a << "\" \"" << b << "\"";
    }
    for (int round = 0; round < 3000; round++) {
        const std::string& a = texts[rng() % texts.size()];
        const std::string& b = texts[rng() % texts.size()];
        const std::string& c = texts[rng() % texts.size()];
        // Triples that do not satisfy the premise are skipped. Where it holds, one strict step is
        // enough to make the outcome strict: a = b and b < c must give a < c.
        if (cmp(a, b) <= 0 && cmp(b, c) <= 0) {
            ASSERT_LE(cmp(a, c), 0) << what << " \"" << a << "\" \"" << b << "\" \"" << c << "\"";
            if (cmp(a, b) < 0 || cmp(b, c) < 0) {
                ASSERT_LT(cmp(a, c), 0) << what;
            }
        }
    }
    // Sorting 120 of the 400 texts keeps the pairwise check below at 120 * 119 / 2 = 7140
    // compares.
    std::vector<std::string> sorted(texts.begin(), texts.begin() + 120);
    for (size_t i = 1; i < sorted.size(); i++)   // insertion sort: any compare terminates it
        for (size_t j = i; j > 0 && cmp(sorted[j - 1], sorted[j]) > 0; j--)
            std::swap(sorted[j - 1], sorted[j]);
    // Compares every earlier text with every later one, not just neighbours, because a compare
    // that is not transitive can look right between neighbours and still be wrong further apart.
    for (size_t i = 0; i < sorted.size(); i++)
        for (size_t j = i + 1; j < sorted.size(); j++)
            ASSERT_LE(cmp(sorted[i], sorted[j]), 0) << what << " \"" << sorted[i] << "\" \"" << sorted[j] << "\"";
}


// Code page 850: plain and accented letters in both cases, ß and ÿ
// (no upper-case form), digits, blanks and punctuation.
const std::string kAlphabet850 = "aAbBzZ1 .\x84\x8E\xA0\xB5\x81\x9A\xE1\x98\x86\x8F\x94\x99";
// ISO 8859-1: the Swedish letters, ß, ÿ, × and ÷.
const std::string kAlphabet8859 = "aAzZ1 .\xE5\xC5\xE4\xC4\xF6\xD6\xDF\xFF\xD7\xF7\xE9\xC9";


// Runs the four byte-table compares against the model: with and without the case tie, unlimited
// and limited. The locale argument is null, as these forms get their tables directly. A failed
// ASSERT leaves checkOrder alone, so the remaining forms are still tried.
void checkSingleByteForms(const Tables& t, const std::string& alphabet, const char* what)
{
    const uint8_t* s = t.sort;
    const uint8_t* u = t.upper;
    std::string name = what;
    // The lambda captures by reference and the label is a temporary string; both last until
    // checkOrder returns, which is as long as they are used.
    checkOrder([&](const std::string& a, const std::string& b) {
        return LOC_biStrcmp(nullptr, a.c_str(), b.c_str(), s, u);
    }, t, -1, true, alphabet, (name + " strcmp").c_str());
    checkOrder([&](const std::string& a, const std::string& b) {
        return LOC_biStricmp(nullptr, a.c_str(), b.c_str(), s, u);
    }, t, -1, false, alphabet, (name + " stricmp").c_str());
    // With texts of 0 to 5 characters, the limits 1 and 3 meet texts shorter than, equal to and
    // longer than the limit.
    for (int n : {1, 3}) {
        checkOrder([&](const std::string& a, const std::string& b) {
            return LOC_biStrncmp(nullptr, a.c_str(), b.c_str(), n, s, u);
        }, t, n, true, alphabet, (name + " strncmp").c_str());
        checkOrder([&](const std::string& a, const std::string& b) {
            return LOC_biStrnicmp(nullptr, a.c_str(), b.c_str(), n, s, u);
        }, t, n, false, alphabet, (name + " strnicmp").c_str());
    }
}

}  // namespace


TEST(Collation, CodePage850TablesGiveATotalOrder)
{
    checkSingleByteForms({LOC_cp850Sort, LOC_cp850Upper}, kAlphabet850, "850");
}


// Changes the weights but keeps the 850 upper-case table, so differences from the previous test
// come from the sort table alone.
TEST(Collation, GermanSortTableGivesATotalOrder)
{
    checkSingleByteForms({LOC_germanSort, LOC_cp850Upper}, kAlphabet850, "german");
}


TEST_F(BuiltinLocales, SwedishMapsGiveATotalOrder)
{
    Locale* sv = make("swedish");
    ASSERT_NE(sv, nullptr);
    // The model reads the byte tables while the compares go through the locale's loaded maps, so
    // agreement also shows that the maps carry the same weights and upper-case forms.
    Tables t = {LOC_swedishSort, LOC_swedishUpper};
    MapTable* sort = sv->map[LOC_TAB_SORT];
    MapTable* upper = sv->map[LOC_TAB_UPPER];
    checkOrder([&](const std::string& a, const std::string& b) {
        return LOC_biStrcmpMB(sv, a.c_str(), b.c_str(), sort, upper);
    }, t, -1, true, kAlphabet8859, "swedish strcmp");
    checkOrder([&](const std::string& a, const std::string& b) {
        return LOC_biStricmpMB(sv, a.c_str(), b.c_str(), sort, upper);
    }, t, -1, false, kAlphabet8859, "swedish stricmp");
    checkOrder([&](const std::string& a, const std::string& b) {
        return LOC_biStrncmpMB(sv, a.c_str(), b.c_str(), 2, sort, upper);
    }, t, 2, true, kAlphabet8859, "swedish strncmp");
    checkOrder([&](const std::string& a, const std::string& b) {
        return LOC_biStrnicmpMB(sv, a.c_str(), b.c_str(), 2, sort, upper);
    }, t, 2, false, kAlphabet8859, "swedish strnicmp");
}


TEST(Collation, EdgeCasesOfTheSingleByteCompares)
{
    const uint8_t* s = LOC_cp850Sort;
    const uint8_t* u = LOC_cp850Upper;
    EXPECT_GT(LOC_biStrcmp(nullptr, "abc", "ABC", s, u), 0);    // upper case first
    EXPECT_LT(LOC_biStrcmp(nullptr, "ab", "ABC", s, u), 0);     // the prefix first
    EXPECT_LT(LOC_biStrcmp(nullptr, "Ab", "aB", s, u), 0);      // the first case difference
    EXPECT_EQ(LOC_biStricmp(nullptr, "abc", "ABC", s, u), 0);
    EXPECT_LT(LOC_biStricmp(nullptr, "abc", "ABCD", s, u), 0);
    // A limit of 0 leaves nothing to compare, so even unrelated texts are equal.
    EXPECT_EQ(LOC_biStrncmp(nullptr, "abc", "xyz", 0, s, u), 0);
    EXPECT_EQ(LOC_biStrnicmp(nullptr, "abc", "xyz", 0, s, u), 0);
    // The limit hides X and Y. What remains is "abc" against "ABC", equal in the primary order,
    // and the case tie puts the lower-case text last.
    EXPECT_GT(LOC_biStrncmp(nullptr, "abcX", "ABCY", 3, s, u), 0);
    EXPECT_EQ(LOC_biStrnicmp(nullptr, "abcX", "ABCY", 3, s, u), 0);
    // The limit cuts "abc" to "ab", so the prefix rule does not apply.
    EXPECT_EQ(LOC_biStrncmp(nullptr, "ab", "abc", 2, s, u), 0);
    EXPECT_LT(LOC_biStrcmp(nullptr, "\xA0", "b", s, u), 0);     // á before b
    EXPECT_GT(LOC_biStrcmp(nullptr, "\x8E", "z", s, u), 0);     // Ä after z
    // The same letter pair as the line before with the answer reversed, since the German table
    // places the umlaut beside its base letter.
    EXPECT_LT(LOC_biStrcmp(nullptr, "\x8E", "z", LOC_germanSort, u), 0);
}


TEST(Collation, MappedCopies)
{
    char out[8];
    std::memset(out, '#', sizeof out);
    // The size 4 counts the terminating NUL, so three characters fit; the result 3 leaves the NUL
    // out. The '#' fill then shows that the fifth byte was not touched.
    EXPECT_EQ(LOC_biMapString(nullptr, out, "abcdef", 4, LOC_cp850Upper), 3);
    EXPECT_STREQ(out, "ABC");
    EXPECT_EQ(out[4], '#');
    // Room for one byte is room for the NUL alone: nothing is copied and the text is empty.
    EXPECT_EQ(LOC_biMapString(nullptr, out, "abc", 1, LOC_cp850Upper), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(LOC_biMapString(nullptr, out, "\x87\x81", 8, LOC_cp850Upper), 2);
    EXPECT_STREQ(out, "\x80\x9A");   // ç ü to Ç Ü
}


TEST_F(BuiltinLocales, MappedCopiesWriteOnlyWholeCharacters)
{
    // a map that gives every letter a two-byte target
    MapTableDef* def = nullptr;
    uint8_t identity[256];
    for (int i = 0; i < 256; i++)
        identity[i] = (uint8_t)i;
    CharSet* cs = sets[0];
    ASSERT_EQ(CS_mapTableDefNew(gsv, cs->heap, identity, &def), 0);
    def->layout = CMAP_LAYOUT_DIRECT | CMAP_WIDTH16;
    // Each code from 1 up gets 0x4000 plus itself, so 'a' (0x61) becomes 0x4061, written as the
    // bytes 40 61. Entry 0 keeps its identity target.
    for (int i = 1; i < 256; i++)
        def->entries[i].target = 0x4000u | (uint32_t)i;
    MapTable* wide = nullptr;
    ASSERT_EQ(CMAP_load(cs, def, &wide), 0);
    // The definition can go once the map is loaded; the calls below work on the map alone.
    CS_mapTableDefFree(gsv, def);

    Locale loc{};
    loc.gsv = gsv;
    char out[8];
    std::memset(out, '#', sizeof out);
    // five bytes of room: two characters, not half a third
    EXPECT_EQ(LOC_biMapStringMB(&loc, out, "abc", 6, wide), 4);
    // The literals are split because 'a' and 'b' are hex digits and would otherwise be read as
    // part of the \x40 escape.
    EXPECT_STREQ(out, "\x40" "a" "\x40" "b");
    // Two characters take 4 bytes and the NUL the fifth, out[4]. A third would need 6 + 1 = 7
    // bytes where 6 are given, so out[5] keeps its fill.
    EXPECT_EQ(out[5], '#');
    EXPECT_EQ(LOC_biMapStringMB(&loc, out, "abc", 1, wide), 0);
    EXPECT_STREQ(out, "");
    // The map was loaded for sets[0], so it is unloaded here, before TearDown unregisters that
    // set.
    CMAP_unload(gsv, wide);
}


TEST_F(BuiltinLocales, MalformedMultibyteTextSortsLast)
{
    // The locale is made first, while the context is as the fixture left it; the stateful set
    // comes in afterwards.
    Locale* sv = make("swedish");
    ASSERT_NE(sv, nullptr);
    CharSet stateful;
    FIX_statefulSet(gsv, &stateful);
    // Declared after the set it refers to, so it is destroyed first and never outlives that set.
    FixContextSet context(gsv, &stateful);
    MapTable* sort = sv->map[LOC_TAB_SORT];
    MapTable* upper = sv->map[LOC_TAB_UPPER];
    const char* broken = "\x0E\x41";   // a double-byte character cut by the NUL
    // The malformed text counts as greater on either side, with exactly 1 and -1, so swapping the
    // arguments still reverses the answer.
    EXPECT_EQ(LOC_biStrcmpMB(sv, broken, "x", sort, upper), 1);
    EXPECT_EQ(LOC_biStrcmpMB(sv, "x", broken, sort, upper), -1);
    EXPECT_EQ(LOC_biStricmpMB(sv, "a", "A", sort, upper), 0);
    // With a limit of 0 the malformed character does not affect the result.
    EXPECT_EQ(LOC_biStrncmpMB(sv, broken, "x", 0, sort, upper), 0);
}


TEST_F(BuiltinLocales, RecordsOfTheSixLocales)
{
    // Expected values for one locale. A null stem means that the slot is empty, and flags left out
    // of maps are false: German has a map at index 3 alone, Swedish at the first four.
    struct Row {
        const char* name;
        const char* charset;
        const char* country;
        const char* language;
        int32_t     decimal;
        StemFunc    stem;
        bool        autorec;
        bool        maps[LOC_TABS];
    } rows[] = {
        {"english", "850", "US", "en", '.', STEM_english, false, {}},
        {"german", "850", "DE", "de", ',', STEM_german, true, {false, false, false, true}},
        {"swedish", "8859", "SE", "sv", ',', STEM_swedish, false, {true, true, true, true}},
        {"dutch", "850", "NL", "nl", ',', nullptr, false, {}},
        {"french", "850", "FR", "fr", ',', nullptr, true, {}},
        {"spanish", "850", "ES", "es", ',', STEM_spanish, true, {}},
    };
    for (const Row& r : rows) {
        std::string name = r.name;   // kept as given, not copied
        Locale* loc = make(name.c_str());
        ASSERT_NE(loc, nullptr) << r.name;
        // Compares addresses, not text, which is what proves that the name is not copied.
        EXPECT_EQ(loc->name, name.c_str());
        EXPECT_STREQ(loc->charSet->name, r.charset) << r.name;
        EXPECT_EQ(loc->gsv, gsv);
        EXPECT_NE(loc->heap, nullptr);
        EXPECT_EQ(loc->decimal, r.decimal) << r.name;
        EXPECT_EQ(loc->flags, LOC_FLAG_BUILTIN) << r.name;
        EXPECT_STREQ(loc->id->name, r.name);
        EXPECT_STREQ(loc->id->charset, r.charset);
        EXPECT_STREQ(loc->id->country, r.country);
        EXPECT_STREQ(loc->id->langName, r.language);
        EXPECT_STREQ(loc->id->dialect, r.country);
        EXPECT_EQ(loc->id->majorVersion, 1);
        EXPECT_EQ(loc->id->minorVersion, 0);
        const EntrySlot& stem = loc->wordSlot[LOC_SLOT_STEMCPY];
        EXPECT_EQ(stem.entry != nullptr, r.stem != nullptr) << r.name;   // an entry of the gate's form
        // An entry and its mode go together: mode 3 with an entry, 0 for an empty slot.
        EXPECT_EQ(stem.mode, r.stem ? 3 : 0) << r.name;
        const EntrySlot& autorec = loc->charSlot[LOC_SLOT_CHARSETAUTOREC];
        EXPECT_EQ(autorec.entry != nullptr, r.autorec) << r.name;
        EXPECT_EQ(autorec.mode, r.autorec ? 3 : 0) << r.name;
        for (int i = 0; i < LOC_TABS; i++) {
            // The byte-table pointers stay null even where a map exists; code that needs a
            // built-in locale's tables has to look in map.
            EXPECT_EQ(loc->table[i], nullptr) << r.name;
            EXPECT_EQ(loc->map[i] != nullptr, r.maps[i]) << r.name << " map " << i;
        }
        EXPECT_EQ(loc->directory, nullptr);
        EXPECT_EQ(loc->foundDir, nullptr);
        EXPECT_EQ(loc->stemTable, nullptr);
    }
    EXPECT_TRUE(TEST_messages(gsv).empty());
}


TEST_F(BuiltinLocales, StemmerSlotAnswersThroughTheGate)
{
    Locale* en = make("english");
    ASSERT_NE(en, nullptr);
    char viaGate[257], direct[257];
    const EntrySlot& slot = en->wordSlot[LOC_SLOT_STEMCPY];
    // The gate takes its arguments as integers, hence the casts. The first four are the stemmer's
    // own locale, output buffer, text and size, and slot.mode has to accompany slot.entry. The
    // direct call below gives the length and text to expect.
    int16_t length = DRVR_callGate(gsv, DRVR_ARGS_4, slot.entry, (uintptr_t)en, (uintptr_t)viaGate,
                                   (uintptr_t)"WALKING", 257, 0, slot.mode, nullptr);
    EXPECT_EQ(length, STEM_english(en, direct, "WALKING", 257));
    EXPECT_STREQ(viaGate, direct);

    // the recogniser too is an entry of the gate's four-word form
    Locale* de = make("german");
    ASSERT_NE(de, nullptr);
    const EntrySlot& ar = de->charSlot[LOC_SLOT_CHARSETAUTOREC];
    // The literal is split before 'e' because that letter is a hex digit and would be taken into
    // the \xE1 escape.
    const char* text = "Gr\x81\xE1" "e und M\x84nner";
    const char* gateName = nullptr;
    const char* directName = nullptr;
    int16_t guess = DRVR_callGate(gsv, DRVR_ARGS_4, ar.entry, (uintptr_t)de, (uintptr_t)text, 1,
                                  (uintptr_t)&gateName, 0, ar.mode, nullptr);
    EXPECT_EQ(guess, LOC_autorecGerman(de, text, 1, &directName));
    // Either name may be null, and a std::string cannot be made from a null pointer, so "-" stands
    // in on both sides.
    EXPECT_EQ(std::string(gateName ? gateName : "-"), std::string(directName ? directName : "-"));
}


TEST_F(BuiltinLocales, DirectoryIsKeptInBothForms)
{
    Locale* de = make("german", "/opt/ts/common/");
    ASSERT_NE(de, nullptr);
    // The directory handed in is the parent: the locale's name and a slash are added to it, and
    // both fields hold the same text.
    EXPECT_STREQ(de->foundDir, "/opt/ts/common/german/");
    EXPECT_STREQ(de->directory, "/opt/ts/common/german/");
}


TEST_F(BuiltinLocales, UnknownNamesAndMissingSetsMakeNothing)
{
    // Starts from a non-null dummy so that the check for null proves the failing call has written
    // the result.
    Locale* loc = reinterpret_cast<Locale*>(1);
    EXPECT_EQ(LOC_builtinNew(gsv, "italian", &loc, nullptr), -2);
    EXPECT_EQ(loc, nullptr);
    EXPECT_EQ(LOC_builtinNew(gsv, "English", &loc, nullptr), -2);   // byte for byte
    EXPECT_EQ(LOC_builtinNew(gsv, nullptr, &loc, nullptr), -2);
    EXPECT_TRUE(TEST_messages(gsv).empty());
}


TEST_F(BuiltinLocales, SwedishNeedsTheSet8859)
{
    // The set is also taken off the list, or TearDown would unregister it a second time.
    CS_unregister(gsv, sets[1]);
    sets.pop_back();
    Locale* loc = nullptr;
    EXPECT_EQ(LOC_builtinNew(gsv, "swedish", &loc, nullptr), -2);
    EXPECT_EQ(loc, nullptr);
    EXPECT_TRUE(TEST_messages(gsv).empty());
    EXPECT_NE(make("english"), nullptr);   // "850" is there
}


TEST_F(BuiltinLocales, GermanSortMap)
{
    Locale* de = make("german");
    ASSERT_NE(de, nullptr);
    MapTable* sort = de->map[LOC_TAB_SORT];
    auto weight = [&](uint32_t c) { return LOC_biMapChar(de, c, sort); };
    EXPECT_EQ(weight(0x8E), weight('a') + 1);   // Ä right after a
    EXPECT_EQ(weight(0x84), weight(0x8E) + 1);  // then ä
    EXPECT_LT(weight(0x84), weight(0xB5));      // before Á
    EXPECT_EQ(weight(0x99), weight('o') + 1);   // Ö right after o
    EXPECT_EQ(weight(0x8F), weight('z') + 1);   // Å first after Z z
    EXPECT_LT(weight(0x91), weight(0x9D));      // æ before Ø
    EXPECT_LT(weight(0x9B), weight(0xD1));      // ø before Ð
    EXPECT_EQ(weight(0xE7), weight(0xE8) + 1);  // þ last of the letters
    // Checks the loaded map against the byte table it stands for. Code 0 is left out; the Swedish
    // test shows what a map does with a weight of 0.
    for (int c = 1; c < 256; c++)
        EXPECT_EQ(weight((uint32_t)c), LOC_germanSort[c]) << c;
    // the weights are the 850 ones but for the moved letters
    const uint8_t moved[] = {0x8E, 0x84, 0x99, 0x94, 0x8F, 0x86, 0x92, 0x91, 0x9D, 0x9B,
                             0xD1, 0xD0, 0xE8, 0xE7};
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++) {
            // Pairs with a moved letter are skipped. The rest are compared by their order and not
            // by value, since moving letters shifts the weights of others. As both (a, b) and (b,
            // a) are visited, equal weights are covered too.
            if (std::memchr(moved, a, sizeof moved) || std::memchr(moved, b, sizeof moved))
                continue;
            ASSERT_EQ(LOC_germanSort[a] < LOC_germanSort[b], LOC_cp850Sort[a] < LOC_cp850Sort[b]);
        }
    // with no upper-case map the compares keep the built-in 850 order
    EXPECT_GT(LOC_stricmp(de, "\x8E", "z"), 0);
}


TEST_F(BuiltinLocales, SwedishTablesThroughTheMaps)
{
    Locale* sv = make("swedish");
    ASSERT_NE(sv, nullptr);
    // One character code with its expected class and its upper-case and lower-case forms; a
    // character without another case maps to itself.
    struct Case {
        uint32_t code, cls, upper, lower;
    } cases[] = {
        {'A', 0x21, 'A', 'a'}, {'z', 0x22, 'Z', 'z'}, {'5', 0x04, '5', '5'},
        {'\t', 0x08, '\t', '\t'}, {' ', 0x08, ' ', ' '}, {'.', 0, '.', '.'},
        {'?', 0, '?', '?'},                                   // no punctuation class
        {0xC5, 0x21, 0xC5, 0xE5}, {0xE5, 0x22, 0xC5, 0xE5},   // Å å
        {0xDE, 0x21, 0xDE, 0xFE}, {0xFE, 0x22, 0xDE, 0xFE},   // Þ þ
        {0xDF, 0x22, 0xDF, 0xDF}, {0xFF, 0x22, 0xFF, 0xFF},   // ß ÿ stay
        {0xB5, 0, 0xB5, 0xB5}, {0xAA, 0, 0xAA, 0xAA},         // µ ª
        {0xD7, 0, 0xD7, 0xD7}, {0xF7, 0, 0xF7, 0xF7},         // × ÷
        {0xA0, 0, 0xA0, 0xA0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LOC_biMapChar(sv, c.code, sv->map[LOC_TAB_CLASS]), c.cls) << std::hex << c.code;
        EXPECT_EQ(LOC_biMapChar(sv, c.code, sv->map[LOC_TAB_UPPER]), c.upper) << std::hex << c.code;
        EXPECT_EQ(LOC_biMapChar(sv, c.code, sv->map[LOC_TAB_LOWER]), c.lower) << std::hex << c.code;
        // The locale-level calls must give the same answers as the direct map lookups above.
        EXPECT_EQ(LOC_ctype(sv, c.code), (int16_t)c.cls) << std::hex << c.code;
        EXPECT_EQ(LOC_toupper(sv, c.code), c.upper) << std::hex << c.code;
    }
    auto weight = [&](uint32_t c) { return LOC_biMapChar(sv, c, sv->map[LOC_TAB_SORT]); };
    const uint32_t order[] = {' ', '0', '@', 'A', 'a', 0xC1, 0xE1, 'Z', 'z', 0xC5, 0xE5,
                              0xC4, 0xE4, 0xC6, 0xE6, 0xD6, 0xF6, 0xD8, 0xF8, 0xD0, 0xF0,
                              0xDE, 0xFE, 0x01, 0x1F, '[', '`', '{', 0x7F, 0x80, 0xBF,
                              0xD7, 0xF7};
    // Neighbours must rise strictly, so the 33 listed codes have 33 different weights in exactly
    // this order.
    for (size_t i = 1; i < sizeof order / sizeof order[0]; i++)
        EXPECT_LT(weight(order[i - 1]), weight(order[i])) << std::hex << order[i];
    EXPECT_EQ(weight(0xF7), 255u);
    EXPECT_LT(weight(0xFD), weight(0xFF));   // ý ÿ Z
    EXPECT_LT(weight(0xFF), weight('Z'));
    // a weight of 0 counts as unmapped in a map: NUL gets the default
    EXPECT_EQ(weight(0), 255u);
    // The reverse lookup turns a weight back into its character, which needs a weight that no
    // other character shares.
    EXPECT_EQ(LOC_biUnmapChar(sv, weight(0xC5), sv->map[LOC_TAB_SORT]), 0xC5u);
}


TEST_F(BuiltinLocales, SwedishCompares)
{
    Locale* sv = make("swedish");
    ASSERT_NE(sv, nullptr);
    // The expected signs with and without the case tie. They differ where the texts differ in case
    // alone: 1 against 0 for "abc" and "ABC".
    struct Case {
        const char* a;
        const char* b;
        int         strcmp, stricmp;
    } cases[] = {
        {"Zebra", "\xC5sa", -1, -1},          // Z Å
        {"\xC5sa", "\xC4rlig", -1, -1},        // Å Ä
        {"\xC4rlig", "\xD6l", -1, -1},         // Ä Ö
        {"\xE5sa", "\xC5SA", 1, 0},            // case only: upper first
        {"abc", "ABC", 1, 0},
        {"ab", "ABC", -1, -1},
        {"\xFF", "z", -1, -1},                 // ÿ before Z
        {"a\xD7", "a\xF7", -1, -1},            // × ÷
        {"a.b", "a b", 1, 1},                  // blank before '.'
        {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(LOC_biStrcmpMB(sv, c.a, c.b, sv->map[LOC_TAB_SORT], sv->map[LOC_TAB_UPPER])), c.strcmp)
            << c.a << " " << c.b;
        // the locale-level call finds the two maps
        EXPECT_EQ(sign(LOC_stricmp(sv, c.a, c.b)), c.stricmp) << c.a << " " << c.b;
    }
}


// Repeats the creation of a Swedish locale under allocation failures. Swedish is the demanding
// case, with its four maps, and the directory adds path strings to be allocated.
TEST_F(BuiltinLocales, MemoryFailuresLeaveNothingBehind)
{
    uint32_t setHeap = 0;
    int failures = FAULT_eachFailure(false,
        [&] { setHeap = HEAP_size(gsv, sets[1]->heap); TEST_clearMessages(gsv); },
        [&] {
            Locale* loc = nullptr;
            int16_t status = LOC_builtinNew(gsv, "swedish", &loc, "/opt/ts/common/");
            // A successful attempt goes on the list for TearDown; the checks after this are for
            // failed ones.
            if (status == TS_OK) {
                made.push_back(loc);
                return;
            }
            EXPECT_EQ(status, -2);
            EXPECT_EQ(loc, nullptr);
            EXPECT_LE(TEST_posted(gsv, kMsgMemory), 1);
            EXPECT_EQ(HEAP_size(gsv, sets[1]->heap), setHeap);   // no map left on the set
        },
        [] {});
    // Guards against a run in which the failures never reached the code: at least two attempts
    // must have failed.
    EXPECT_GE(failures, 2);
}


TEST_F(BuiltinLocales, TokenArrayAndWordLists)
{
    const char text[] = "one two";
    // The length is sizeof text - 1 = 7, leaving out the literal's NUL.
    LocTokenRequest request = {text, sizeof text - 1, 0, 0, 0};
    LocTokenArray* array = reinterpret_cast<LocTokenArray*>(1);
    ASSERT_EQ(LOC_biTokenArray(gsv, gsv->heap0, &request, &array, nullptr), 0);
    ASSERT_NE(array, nullptr);
    EXPECT_NE(array->tokens, nullptr);
    EXPECT_EQ(array->zero, 0u);
    EXPECT_EQ(LOC_biTokenArrayFree(gsv, gsv->heap0, array), 0);

    // the lexer's input: the bytes up to the length, NUL included, then -1
    struct {
        // The read position sits directly behind the request. LOC_biTokenChar gets the address of
        // the whole struct, and successive calls move on from a position of 0.
        LocTokenRequest request;
        uint32_t        position;
    } input = {{"a\0b", 3, 0, 0, 0}, 0};
    EXPECT_EQ(LOC_biTokenChar(gsv, &input), 'a');
    EXPECT_EQ(LOC_biTokenChar(gsv, &input), 0);
    EXPECT_EQ(LOC_biTokenChar(gsv, &input), 'b');
    EXPECT_EQ(LOC_biTokenChar(gsv, &input), -1);

    // the heap keeps the descriptors of huge blocks once it has made them
    HEAP_free_huge(gsv, gsv->heap0, HEAP_alloc_huge(gsv, gsv->heap0, 10000, 0));
    // Taken after the huge block has come and gone, so the descriptors that the heap keeps are
    // already in this figure and do not look like a leak at the end.
    uint32_t before = HEAP_size(gsv, gsv->heap0);
    LocWordList* list = static_cast<LocWordList*>(HEAP_alloc(gsv, gsv->heap0, sizeof(LocWordList), 0));
    list->count = 2;
    list->texts = static_cast<char**>(HEAP_alloc(gsv, gsv->heap0, 2 * sizeof(char*), 0));
    list->texts[0] = HEAP_strdup(gsv, gsv->heap0, "walk", 0);
    // One text is an ordinary block and the other a huge one, so the release has to cope with both
    // kinds in the same list.
    list->texts[1] = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap0, 10000, 0));
    EXPECT_EQ(LOC_biStringArrayFree(gsv, list), 0);
    // The heap is back at its earlier size, so the one call released the texts, the pointer array
    // and the list record.
    EXPECT_EQ(HEAP_size(gsv, gsv->heap0), before);
}
