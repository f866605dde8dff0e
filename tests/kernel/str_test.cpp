// String utilities: copies, tokens, case, search, word sequences, the
// sort-order walk and backslash escapes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/str.h"
#include "kernel/locale_rec.h"
#include "support/cs_fixture.h"
#include "support/test_context.h"

namespace {

class StrTest : public ::testing::Test {
protected:
    GSV* gsv = nullptr;
    void SetUp() override { ASSERT_EQ(TEST_contextNew(&gsv), 0); }
    void TearDown() override { TEST_contextFree(gsv); }

    // Runs one STR_escape call and returns what it wrote. The call may stop early, and rest then
    // receives the part of the text not yet consumed.
    std::string escape(const std::string& text, int32_t size, std::string* rest = nullptr)
    {
        std::vector<char> out((size_t)size + 1, 'X');
        const char* stop = STR_escape(gsv, out.data(), size, text.c_str());
        // The stop pointer leads into text, which may be a temporary of the caller, so the
        // remainder is copied out here.
        if (rest != nullptr)
            *rest = stop;
        return out.data();
    }
};


// The size includes the terminator: 1 leaves room for no character and 4 for three. A null source
// gives an empty string, and a null target gives 0.
TEST_F(StrTest, NcpyCutsAndTerminates)
{
    char out[4] = "xyz";
    EXPECT_EQ(STR_ncpy(gsv, out, "abcdef", 1), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(STR_ncpy(gsv, out, "abcdef", sizeof out), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(STR_ncpy(gsv, out, nullptr, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(STR_ncpy(gsv, nullptr, "abc", 4), 0);
    EXPECT_EQ(STR_len(gsv, "abc"), 3);
    EXPECT_EQ(STR_len(gsv, nullptr), 0);
}


TEST_F(StrTest, TokensSkipRunsOfDelimiters)
{
    char text[] = "a,,b";
    char* p = text;
    // The cursor moves past each token, and the empty field between the two commas is not
    // reported. After "b" it rests on the final NUL, where the next call finds nothing.
    EXPECT_STREQ(STR_token(gsv, &p, ","), "a");
    EXPECT_STREQ(STR_token(gsv, &p, ","), "b");
    EXPECT_EQ(*p, '\0');
    EXPECT_EQ(STR_token(gsv, &p, ","), nullptr);

    char only[] = ",;,";
    p = only;
    EXPECT_EQ(STR_token(gsv, &p, ",;"), nullptr);
    // Even without a token the cursor moves over all three delimiters, so a further call would
    // start at the end.
    EXPECT_EQ(p, only + 3);

    p = nullptr;
    EXPECT_EQ(STR_token(gsv, &p, ","), nullptr);
}


TEST_F(StrTest, UpperUnderTheLocale)
{
    char text[16] = "abc\x87xyz";           // 0x87 is c-cedilla in code page 850
    // Size 5 covers four bytes: a, b, c and the c-cedilla. The change is made in place, and the
    // same pointer comes back.
    EXPECT_EQ(STR_upper(gsv, text, 5), text);
    EXPECT_STREQ(text, "ABC\x80xyz");        // only size-1 bytes change

    char* dup = STR_upperDup(gsv, "mixed Case \x81");
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(dup, "MIXED CASE \x9A");
    // The duplicate lives in heap0 and belongs to the caller, so it is released before TearDown
    // frees the context.
    HEAP_free_huge(gsv, gsv->heap0, dup);
}


// A length of -1 means up to the terminator. With a text length of 8 only "hello wo" is searched,
// so "world" is not found. An empty pattern is found in any text tried here. The folded search
// also pairs 0x80 with 0x87, so case goes by the locale and not just by ASCII.
TEST_F(StrTest, FindAndFoldedFind)
{
    EXPECT_EQ(STR_find(gsv, "lo w", "hello world", -1, -1), 1);
    EXPECT_EQ(STR_find(gsv, "LO", "hello", -1, -1), 0);
    EXPECT_EQ(STR_find(gsv, "", "hello", -1, -1), 1);
    EXPECT_EQ(STR_find(gsv, "world", "hello world", -1, 8), 0);
    EXPECT_EQ(STR_findFolded(gsv, "LO W", "hello world", -1, -1), 1);
    EXPECT_EQ(STR_findFolded(gsv, "\x80", "gar\x87on", -1, -1), 1);
    EXPECT_EQ(STR_findFolded(gsv, "worlds", "hello world", -1, -1), 0);
    EXPECT_EQ(STR_findFolded(gsv, "WORLD", "hello world", -1, 8), 0);
    EXPECT_EQ(STR_findFolded(gsv, "", "x", -1, -1), 1);
}


// Pattern words must appear side by side and in order, which is why "new city" fails although both
// words occur. The wildcards work within a word, punctuation such as the final period is no part
// of one, and a pattern without words matches nothing.
TEST_F(StrTest, WordSequences)
{
    const char* city = "I love New York City.";
    struct Case {
        const char* pattern;
        const char* text;
        int16_t     caseSensitive, expected;
    } cases[] = {
        { "new york", city, 0, 1 },
        { "new york", "York, New", 0, 0 },
        { "new york", city, 1, 0 },
        { "New York", city, 1, 1 },
        { "y* c?ty", city, 0, 1 },
        { "new city", city, 0, 0 },
        { "city", city, 0, 1 },
        { "new york city town", city, 0, 0 },
        { "  --  ", city, 0, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(STR_wordMatch(gsv, c.pattern, c.text, 1000, -1, c.caseSensitive), c.expected)
            << c.pattern << " in " << c.text;
    EXPECT_EQ(STR_wordMatch(gsv, "new york", city, 1000, 0, 0), 0);
    // The budget reads only "new yo".
    EXPECT_EQ(STR_wordMatch(gsv, "new york", "new yo", 6, -1, 0), 1);
    // With the full pattern read, "york" has to match "yo" and fails. Above, the budget of 6 had
    // shortened that word to "yo".
    EXPECT_EQ(STR_wordMatch(gsv, "new york", "new yo", 1000, -1, 0), 0);
    // The text length bounds the words.
    EXPECT_EQ(STR_wordMatch(gsv, "love new", city, 1000, 9, 0), 0);
}


TEST_F(StrTest, NextSortCharSkipsCaseVariants)
{
    CharSet cs{};
    Locale loc{};
    FIX_locale(gsv, &loc, &cs);
    // STR_nextSortChar takes no locale argument, so the fixture locale has to be put into the
    // context.
    gsv->locale = &loc;
    uint32_t next = STR_nextSortChar(gsv, 'a');
    EXPECT_NE(LOC_toupper(&loc, next), (uint32_t)'A');
    EXPECT_GT(LOC_sortValue(&loc, next), LOC_sortValue(&loc, 'a'));
    // Every character comes back with an answer: the walk never loops.
    for (uint32_t c = 1; c < 256; c++)
        (void)STR_nextSortChar(gsv, c);
    // The locale is a local variable, so the context must let go of it before the test ends.
    // Without one, the character comes back unchanged.
    gsv->locale = nullptr;
    EXPECT_EQ(STR_nextSortChar(gsv, 'a'), (uint32_t)'a');
}


TEST_F(StrTest, EscapeForms)
{
    EXPECT_EQ(escape("a\tb\"c", 64), "a\\tb\\\"c");
    // 0x1b is octal 33, and two digits are enough before "!". Before a "7" they would read back as
    // \337, so the next case needs the padded form \033.
    EXPECT_EQ(escape("\x1b!", 64), "\\33!");
    EXPECT_EQ(escape("\x1b" "7", 64), "\\0337");
    EXPECT_EQ(escape("\x7f\xff\\'", 64), "\\177\\377\\\\\\'");
    std::string rest;
    // At 3 bytes used of 7, "\t" (2 bytes) may not be written: at most
    // size-5 bytes may be used before an escape.
    EXPECT_EQ(escape("abc\tdef", 7, &rest), "abc");
    EXPECT_EQ(rest, "\tdef");
    // Plain characters may fill the buffer up to its terminator, so size 4 takes three of them,
    // and the five-byte reserve for escapes does not apply.
    EXPECT_EQ(escape("abcdef", 4, &rest), "abc");
    EXPECT_EQ(rest, "def");
}


// Every byte, alone and before an octal digit, comes back as it went in.
TEST_F(StrTest, EscapeRoundTrips)
{
    // The pattern c, c, '5' puts each byte once before itself and once before an octal digit,
    // which gives 255*3=765 bytes.
    std::string all;
    for (int c = 1; c < 256; c++) {
        all += (char)c;
        all += (char)c;
        all += '5';
    }
    std::string escaped;
    const char* p = all.c_str();
    while (*p != '\0') {
        // The piece is smaller than the text, so several calls are needed, and the joined pieces
        // must also decode correctly across the seams.
        char piece[256];
        const char* next = STR_escape(gsv, piece, sizeof piece, p);
        // A call that consumed nothing would keep this loop running forever, so the test stops
        // here instead.
        ASSERT_NE(next, p);
        escaped += piece;
        p = next;
    }
    std::vector<char> back(all.size() + 1);
    EXPECT_EQ(STR_unescape(gsv, back.data(), (int32_t)back.size(), escaped.c_str()),
              (int32_t)all.size());
    EXPECT_EQ(std::string(back.data()), all);
}


TEST_F(StrTest, UnescapeForms)
{
    // An octal escape takes at most three digits, so \1012 is 0101, the letter A, followed by a
    // plain 2. A hex escape may stop after one digit, as in \x4g. A zero value adds no byte.
    // Before an unknown character, or an 8, the backslash is dropped, but at the very end of the
    // text it is kept.
    struct Case {
        const char* text;
        const char* expected;
        int32_t     length;
    } cases[] = {
        { "a\\tb", "a\tb", 3 },
        { "\\b\\f\\n\\r\\v", "\b\f\n\r\v", 5 },
        { "\\101\\1012", "AA2", 3 },
        { "\\x41\\x4g", "A\x04g", 3 },
        { "\\x0z", "z", 1 },
        { "\\q\\\\", "q\\", 2 },
        { "\\8", "8", 1 },
        { "end\\", "end\\", 4 },
    };
    for (const Case& c : cases) {
        char out[32];
        EXPECT_EQ(STR_unescape(gsv, out, sizeof out, c.text), c.length) << c.text;
        EXPECT_STREQ(out, c.expected) << c.text;
    }
    char small[4];
    EXPECT_EQ(STR_unescape(gsv, small, sizeof small, "abcdef"), 3);
    EXPECT_STREQ(small, "abc");
}


// "\777" is 511: a single-byte set cannot hold it, so the value fails
// instead of turning into two stray bytes.
TEST_F(StrTest, UnescapeRefusesWhatTheSetCannotHold)
{
    char out[16];
    // The output stays terminated at what was decoded before the failure, and "cd" is not reached.
    // \377 is 255, the largest value one byte can hold, and still passes.
    EXPECT_EQ(STR_unescape(gsv, out, sizeof out, "ab\\777cd"), -2);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(STR_unescape(gsv, out, sizeof out, "\\377"), 1);
    EXPECT_STREQ(out, "\xff");
}

}  // namespace
