// Template expansion: the reference syntax, the sources in their order
// (items, resolver, dollar value, preferences, environment), caching
// and freeing of item values, and the limits of the output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "files/pref.h"
#include "kernel/heap.h"
#include "kernel/str.h"
#include "support/scratch_dir.h"
#include "support/test_context.h"

namespace {

// Counts the calls of itemText. SetUp zeroes it, so a test can tell a cached item value from one
// that was asked for again.
int g_textCalls;

// The string's address travels as an integer in the item's data field. The result is a fresh copy
// from heap0, so the item table holds a block of its own that STR_expandFree can release, never
// the literal itself.
char* itemText(GSV* gsv, uintptr_t data)
{
    g_textCalls++;
    return HEAP_strdup(gsv, gsv->heap0, reinterpret_cast<const char*>(data), 0);
}


// Gives a known name without a value, which is a different case from an unknown name: the
// reference counts as resolved and its default is not used.
char* itemNothing(GSV*, uintptr_t)
{
    return nullptr;
}


// Knows "res" (plain), "resfile" (a file name) and "$" and "item".
int16_t resolver(GSV*, void*, const char* name, char* out, int32_t room)
{
    std::string v;
    int16_t r = 0;
    if (std::strcmp(name, "res") == 0 || std::strcmp(name, "$") == 0
        || std::strcmp(name, "item") == 0)
        v = std::string("from-resolver-") + name;
    else if (std::strcmp(name, "resfile") == 0) {
        v = "dir/file";
        // A result of 1 marks the value as a file name, while 0 marks plain text.
        r = 1;
    } else {
        // The buffer is dirtied before the name is refused, so text left behind by a failed
        // resolver would show up in the expanded output.
        std::strncpy(out, "garbage", (size_t)room);
        return -1;
    }
    std::strncpy(out, v.c_str(), (size_t)room);
    return r;
}


class ExpandTest : public ::testing::Test {
protected:
    GSV* gsv = nullptr;
    void SetUp() override
    {
        // The context comes first because PREF_init works on it. TearDown undoes the two in
        // reverse order.
        ASSERT_EQ(TEST_contextNew(&gsv), 0);
        ASSERT_EQ(PREF_init(gsv), 0);
        // The last argument 1 replaces a value the process may have inherited, so the expected
        // texts do not depend on the caller's environment.
        setenv("TSRT_EXPAND_ENV", "from-env", 1);
        setenv("TSRT_FORTY_ONE", "41", 1);
        g_textCalls = 0;
    }
    void TearDown() override
    {
        unsetenv("TSRT_EXPAND_ENV");
        unsetenv("TSRT_FORTY_ONE");
        PREF_term(gsv, nullptr);
        TEST_contextFree(gsv);
    }

    // Expands templ into a buffer of exactly size bytes and hands the status back through result.
    // The sources left out are null, so a test names just the ones it needs.
    std::string expand(const char* templ, int16_t* result, const char* dollar = nullptr,
                       ExpandItem* items = nullptr, ExpandResolveFn res = nullptr,
                       int32_t size = 256)
    {
        // The X filling makes a missing terminator visible as trailing X characters in the
        // compared text.
        std::string out((size_t)size, 'X');
        *result = STR_expand(gsv, templ, out.data(), size, dollar, items, res, nullptr);
        // Going through c_str() cuts the string at the first NUL, which drops the unused filling.
        return out.c_str();
    }
};


// A result of 1 reports a reference left in the text, and its format and increment are then
// dropped, so only the dollar and the name come back. A reference that is never closed, or lacks
// the colon after a question mark, ends the output there with result 0. In the padded row, 41+1
// gives 42, and %-4s fills it to four characters.
TEST_F(ExpandTest, ReferenceForms)
{
    struct Case {
        const char* templ;
        const char* expected;
        int16_t     result;
    } cases[] = {
        { "a ${TSRT_EXPAND_ENV} b", "a from-env b", 0 },
        { "$TSRT_EXPAND_ENV.x", "from-env.x", 0 },
        { "cost $$5", "cost $5", 0 },
        { "${TSRT_UNSET_NAME:fallback}", "fallback", 0 },
        { "<$TSRT_UNSET_NAME>", "<$TSRT_UNSET_NAME>", 1 },
        { "<${(%5s)TSRT_UNSET_NAME+1}>", "<$TSRT_UNSET_NAME>", 1 },
        { "<${TSRT_UNSET_NAME?x:}>", "<>", 0 },
        { "${TSRT_FORTY_ONE+1}", "42", 0 },
        { "${TSRT_FORTY_ONE+-50}", "-9", 0 },
        { "${TSRT_FORTY_ONE?yes:no}", "yes", 0 },
        { "${TSRT_UNSET_NAME?yes:no}", "no", 0 },
        { "[${(%4s)TSRT_FORTY_ONE}]", "[  41]", 0 },
        { "[${(%-4s)TSRT_FORTY_ONE+1}]", "[42  ]", 0 },
        { "a${TSRT_FORTY_ONE", "a", 0 },
        { "a${TSRT_FORTY_ONE?yes}b", "a", 0 },
        { "a${(%s", "a", 0 },
        { "a$", "a$", 1 },
    };
    for (const Case& c : cases) {
        int16_t r;
        // The status is checked in a statement of its own because r has no value until expand has
        // returned.
        EXPECT_EQ(expand(c.templ, &r), c.expected) << c.templ;
        EXPECT_EQ(r, c.result) << c.templ;
    }
}


// A format asking for a second argument is refused by the formatter and
// the value is written as it is.
TEST_F(ExpandTest, FormatTakesOnlyTheValue)
{
    int16_t r;
    EXPECT_EQ(expand("${(%s%d)TSRT_FORTY_ONE}", &r), "41");
    EXPECT_EQ(r, 0);
}


// A name that every source knows comes from the first; taking each away
// in turn hands it to the next.
TEST_F(ExpandTest, SourcesInOrder)
{
    // A row of nulls ends the table, since no count is passed along with it.
    ExpandItem items[] = {
        { "item", nullptr, itemText, nullptr, (uintptr_t) "from-item" },
        { nullptr, nullptr, nullptr, nullptr, 0 },
    };
    int16_t r;
    // The table says "item" and the template $ITEM, so item names match regardless of case.
    EXPECT_EQ(expand("$ITEM", &r, nullptr, items, resolver), "from-item");
    EXPECT_EQ(expand("$res", &r, nullptr, items, resolver), "from-resolver-res");
    // The name "$" goes to the resolver first. Without a resolver the dollar argument supplies the
    // value, and with neither, "$$" is a plain dollar as in ReferenceForms.
    EXPECT_EQ(expand("$$", &r, "dollar/value", items, resolver), "from-resolver-$");
    EXPECT_EQ(expand("$$", &r, "dollar/value", items, nullptr), "dollar/value");
    EXPECT_EQ(r, 0);

    // The same name is already set in the environment, so seeing the preference proves which of
    // the two is asked first.
    ASSERT_EQ(PREF_setString(gsv, "TSRT_EXPAND_ENV", "from-pref/dir"), 0);
    // The resolver's "garbage" for a name it does not know is erased.
    EXPECT_EQ(expand("<$TSRT_EXPAND_ENV>", &r, nullptr, items, resolver), "<from-pref/dir>");
    // Restarting the preferences drops the value set above and leaves them initialised for the
    // PREF_term in TearDown.
    PREF_term(gsv, nullptr);
    ASSERT_EQ(PREF_init(gsv), 0);
    EXPECT_EQ(expand("<$TSRT_EXPAND_ENV>", &r, nullptr, items, resolver), "<from-env>");
    STR_expandFree(gsv, items);
}


TEST_F(ExpandTest, ResolverValuesRewrittenOnlyWhenAsked)
{
    int16_t r;
    EXPECT_EQ(expand("[$res]", &r, nullptr, nullptr, resolver), "[from-resolver-res]");
    EXPECT_EQ(expand("[${(%.4s)res}]", &r, nullptr, nullptr, resolver), "[from]");
    EXPECT_EQ(expand("[${res?alt:}]", &r, nullptr, nullptr, resolver), "[alt]");
    // The resolver returns 1 for this name, so this takes the file name route, and the path comes
    // out unchanged.
    EXPECT_EQ(expand("[$resfile]", &r, nullptr, nullptr, resolver), "[dir/file]");
    EXPECT_EQ(r, 0);
}


TEST_F(ExpandTest, ItemsAreCachedAndFreed)
{
    ScratchDir dir;
    std::string temp = dir / "made-by-callback";
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // item refers to it.
    std::ofstream(temp) << "x";
    // The third field yields text and the fourth a file name, whose file is deleted when the items
    // are freed. The data field keeps temp's character pointer, so temp must stay unchanged while
    // the table is in use.
    ExpandItem items[] = {
        { "once", nullptr, itemText, nullptr, (uintptr_t) "v" },
        { "file", nullptr, nullptr, itemText, (uintptr_t)temp.c_str() },
        { "empty", nullptr, itemNothing, nullptr, 0 },
        { nullptr, nullptr, nullptr, nullptr, 0 },
    };
    int16_t r;
    // Three references in two spellings share one cached value, hence a single callback call.
    EXPECT_EQ(expand("$once.$once.${ONCE}", &r, nullptr, items), "v.v.v");
    EXPECT_EQ(g_textCalls, 1);
    // An item without a value writes nothing, not even its default.
    EXPECT_EQ(expand("<${empty:default}>", &r, nullptr, items), "<>");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(expand("$file", &r, nullptr, items), temp);
    EXPECT_STREQ(STR_nameIndex(gsv, items, "FILE"), temp.c_str());
    EXPECT_EQ(STR_nameIndex(gsv, items, "none"), nullptr);
    EXPECT_EQ(STR_expandFree(gsv, items), 0);
    EXPECT_EQ(items[0].value, nullptr);
    EXPECT_EQ(items[1].value, nullptr);
    // Opening the file for reading fails because STR_expandFree removed it along with the cached
    // name.
    EXPECT_FALSE(std::ifstream(temp).good());
}


TEST_F(ExpandTest, FullOutputAndLongPartsFail)
{
    int16_t r;
    // Size counts the terminator: four bytes hold "abc", so "abcdef" is cut with -2 while "abc"
    // alone fits exactly.
    EXPECT_EQ(expand("abcdef", &r, nullptr, nullptr, nullptr, 4), "abc");
    EXPECT_EQ(r, -2);
    EXPECT_EQ(expand("abc", &r, nullptr, nullptr, nullptr, 4), "abc");
    EXPECT_EQ(r, 0);
    // A value is cut like literal text: five usable bytes take "a" and the first four characters
    // of "from-env".
    EXPECT_EQ(expand("a$TSRT_EXPAND_ENV", &r, nullptr, nullptr, nullptr, 6), "afrom");
    EXPECT_EQ(r, -2);
    std::string longName = "$" + std::string(64, 'n');
    EXPECT_EQ(expand(longName.c_str(), &r), "");
    EXPECT_EQ(r, -2);
    std::string longDefault = "${x:" + std::string(256, 'd') + "}";
    expand(longDefault.c_str(), &r);
    EXPECT_EQ(r, -2);
}


TEST_F(ExpandTest, EscapedDollarsComeBack)
{
    char escaped[64];
    ASSERT_EQ(STR_escapeDollar(gsv, "a$b$$c", escaped, sizeof escaped), 0);
    EXPECT_STREQ(escaped, "a$$b$$$$c");
    int16_t r;
    EXPECT_EQ(expand(escaped, &r), "a$b$$c");
    // Four bytes have no room for "ab$$" and its terminator, so the dollar is written single and
    // the result is still 0. Losing a plain character, as with "abcd", gives -2.
    char small[4];
    EXPECT_EQ(STR_escapeDollar(gsv, "ab$", small, sizeof small), 0);
    EXPECT_STREQ(small, "ab$");
    EXPECT_EQ(STR_escapeDollar(gsv, "abcd", small, sizeof small), -2);
    EXPECT_STREQ(small, "abc");
}


TEST_F(ExpandTest, ExpandValueSteps)
{
    char out[32] = "ab";
    char scratch[STR_EXPAND_SCRATCH];
    int32_t inc = 5;
    // Writing starts at offset 2, behind "ab". 10+5 gives 15, the format makes it "<15>", and the
    // returned end offset is 2+4=6.
    EXPECT_EQ(STR_expandValue(gsv, "<%s>", "10", out, 2, sizeof out, 0, scratch, &inc), 6);
    EXPECT_STREQ(out, "ab<15>");
    // The limit passed is 8 although the array is larger. From offset 6 that leaves one character
    // and the terminator, so "x/y" is cut to "x" and the end is 7. A null increment adds nothing.
    EXPECT_EQ(STR_expandValue(gsv, nullptr, "x/y", out, 6, 8, 1, scratch, nullptr), 7);
    EXPECT_STREQ(out, "ab<15>x");
}

}  // namespace
