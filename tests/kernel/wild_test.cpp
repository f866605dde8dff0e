// Wildcard patterns: the matcher against fnmatch where the two languages
// agree, the forms only this one has, the character limit, and patterns
// whose stars would take exponential time under plain backtracking.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <random>
#include <string>

#include "kernel/wild.h"
#include "support/test_context.h"

namespace {

// Gives each test a fresh context. By default match() uses a limit of 1000 characters, more than
// the short texts here have, and compares case exactly.
class WildTest : public ::testing::Test {
protected:
    GSV* gsv = nullptr;
    void SetUp() override { ASSERT_EQ(TEST_contextNew(&gsv), 0); }
    void TearDown() override { TEST_contextFree(gsv); }

    int16_t match(const char* pattern, const char* text, int32_t max = 1000, int16_t fold = 0)
    {
        return WILD_match(gsv, pattern, text, max, fold);
    }
};


// One call of the matcher: a fold of 1 ignores case, and expected is 1 for a match and 0 for none.
struct MatchCase {
    const char* pattern;
    const char* text;
    int16_t     fold;
    int16_t     expected;
};

// Some rules the rows fix: a dash at the start of a set is an ordinary character, while one at its
// end matches nothing, so "[a-]" takes "a" but not "-". An unclosed "[" or "{" and a trailing
// backslash make the match fail. "!" needs at least one character, so "?!" takes "ab" but not "a".
// Braces are retried: "x{a,ab}c" on "xabc" first takes "a", finds "b" where "c" should be, goes
// back and takes "ab".
const MatchCase kCases[] = {
    { "*.txt", "a.txt", 0, 1 },
    { "*.txt", ".txt", 0, 1 },
    { "*.txt", "a.txt.bak", 0, 0 },
    { "a**b", "axxb", 0, 1 },
    { "a**b", "ab", 0, 1 },
    { "a**b", "axxc", 0, 0 },
    { "[^abc]", "d", 0, 1 },
    { "[^abc]", "a", 0, 0 },
    { "[a-c]x", "bx", 0, 1 },
    { "[A-C]", "b", 1, 1 },
    { "[A-C]", "b", 0, 0 },
    { "[-a]", "-", 0, 1 },
    { "[-a]", "a", 0, 1 },
    { "[a-]", "a", 0, 1 },
    { "[a-]", "-", 0, 0 },
    { "[a-]", "b", 0, 0 },
    { "[\\]]", "]", 0, 1 },
    { "[ab", "a", 0, 0 },
    { "{jpg,gif}", "gif", 0, 1 },
    { "{jpg,gif}", "png", 0, 0 },
    { "x{a,ab}c", "xabc", 0, 1 },
    { "x{a,ab}c", "xac", 0, 1 },
    { "x{ab,a}c", "xac", 0, 1 },
    { "x{a,,ab}c", "xabc", 0, 1 },
    { "{JPG,gif}", "jpg", 1, 1 },
    { "{a\\,b,c}", "a,b", 0, 1 },
    { "{a,b", "a", 0, 0 },
    { "*{x,y}z", "aaayz", 0, 1 },
    { "\\*", "*", 0, 1 },
    { "\\*", "a", 0, 0 },
    { "a\\", "a", 0, 0 },
    { "?!", "ab", 0, 1 },
    { "?!", "a", 0, 0 },
    { "ABC", "abc", 1, 1 },
    { "ABC", "abc", 0, 0 },
    { "", "", 0, 1 },
    { "", "a", 0, 0 },
    { "*", "", 0, 1 },
};

TEST_F(WildTest, TableOfForms)
{
    for (const MatchCase& c : kCases)
        EXPECT_EQ(match(c.pattern, c.text, 1000, c.fold), c.expected)
            << "'" << c.pattern << "' against '" << c.text << "' fold " << c.fold;
}


TEST_F(WildTest, NullPatternMatchesAllAndNullTextNothing)
{
    EXPECT_EQ(match(nullptr, "x"), 1);
    // Null text differs from empty text: "*" matches the empty one in the table above but not
    // null.
    EXPECT_EQ(match("*", nullptr), 0);
}


// With a limit of 3, "abcdef" is read as "abc": "abcd" fails for want of a fourth character, and
// in "{abcd,abc}" the second choice fits. A negative limit leaves an empty text, which "" and "*"
// match and "?" does not.
TEST_F(WildTest, CharacterLimitEndsTheText)
{
    EXPECT_EQ(match("abc*", "abcdef", 3), 1);
    EXPECT_EQ(match("abc", "abcdef", 3), 1);
    EXPECT_EQ(match("abcd", "abcdef", 3), 0);
    EXPECT_EQ(match("*f", "abcdef", 5), 0);
    EXPECT_EQ(match("{abcd,abc}", "abcdef", 3), 1);
    EXPECT_EQ(match("{abcd}", "abcdef", 3), 0);
    EXPECT_EQ(match("", "abc", -1), 1);
    EXPECT_EQ(match("?", "abc", -1), 0);
    EXPECT_EQ(match("*", "abc", -1), 1);
}


// Random patterns over the forms both languages share, against fnmatch
// without flags (so '*' crosses '/' and a leading '.') and with
// FNM_CASEFOLD.
TEST_F(WildTest, AgreesWithFnmatchOnSharedForms)
{
    // Braces, "!" and a dash at the end of a set are left out, because fnmatch() reads them
    // differently or not at all.
    const char* pieces[] = { "a", "b", "c", "*", "?", "[ab]", "[^a]", "[a-c]", "[b-c]",
                             "\\a", "\\*", "." };
    const char textChars[] = "abcABC.*";
    // The fixed seed gives the same patterns in each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    int compared = 0;
    for (int round = 0; round < 4000; round++) {
        std::string pattern, text;
        int np = (int)(rng() % 6);
        for (int i = 0; i < np; i++)
            pattern += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        int nt = (int)(rng() % 7);
        // The size of textChars counts its terminating zero; taking 1 off keeps that zero out of
        // the text.
        for (int i = 0; i < nt; i++)
            text += textChars[rng() % (sizeof textChars - 1)];
        for (int16_t fold = 0; fold <= 1; fold++) {
            // fnmatch() answers 0 for a match, so the comparison turns it into the 1 or 0 that
            // WILD_match gives.
            int want = fnmatch(pattern.c_str(), text.c_str(), fold ? FNM_CASEFOLD : 0) == 0;
            ASSERT_EQ(match(pattern.c_str(), text.c_str(), 1000, fold), want)
                << "'" << pattern << "' against '" << text << "' fold " << fold;
            compared++;
        }
    }
    // 4000 rounds with two settings of fold each; the count shows that no pair was skipped.
    EXPECT_EQ(compared, 8000);
}


// With a star table these finish at once; plain backtracking takes
// exponential time in the number of stars.
TEST_F(WildTest, ManyStarsKeepTheirAnswers)
{
    // The text has no "b" at first, so the first pattern can fail only after the ways to share out
    // the 3000 letters among the stars are ruled out, which is the costly case. The limit of
    // 100000 is far above the length and cuts nothing off. Once "b" is appended, the same pattern
    // matches.
    std::string text(3000, 'a');
    EXPECT_EQ(match("*a*a*a*a*a*a*a*a*a*a*a*a*b", text.c_str(), 100000), 0);
    EXPECT_EQ(match("*a*a*a*a*a*a*a*a*a*a*a*a*", text.c_str(), 100000), 1);
    text += "b";
    EXPECT_EQ(match("*a*a*a*a*a*a*a*a*a*a*a*a*b", text.c_str(), 100000), 1);
    // Braces between stars add choices of their own, and the missing "c" again forces a full
    // search.
    EXPECT_EQ(match("*{a,aa}*{a,aa}*{a,aa}*{a,aa}*c", text.c_str(), 100000), 0);
    EXPECT_EQ(match("*[a-b]*?*[^c]*!*b", text.c_str(), 100000), 1);
}


// A context without memory runs the plain backtracking; the star table
// must give the same answers, braces and their retries included.
TEST_F(WildTest, StarTableKeepsPlainAnswers)
{
    // This context is not set up through TEST_contextNew, unlike the fixture's. Both take the same
    // pattern, text and limit, so a difference can come only from the context.
    TestContext bare;
    // The star is listed twice to make it more frequent, and "{b,,ba}" brings in an empty choice
    // between two others.
    const char* pieces[] = { "a", "b", "*", "*", "?", "[ab]", "{a,ab}", "{b,,ba}", "{x}" };
    std::mt19937 rng(99);
    for (int round = 0; round < 3000; round++) {
        std::string pattern, text;
        int np = 2 + (int)(rng() % 7);
        for (int i = 0; i < np; i++)
            pattern += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        int nt = (int)(rng() % 9);
        for (int i = 0; i < nt; i++)
            text += "ab"[rng() % 2];
        // The limit runs from 0 to 9 and the text from 0 to 8 characters, so some rounds cut the
        // text short and others do not.
        int32_t max = (int32_t)(rng() % 10);
        ASSERT_EQ(match(pattern.c_str(), text.c_str(), max),
                  WILD_match(&bare.gsv, pattern.c_str(), text.c_str(), max, 0))
            << "'" << pattern << "' against '" << text << "' max " << max;
    }
}


// The answers are 1 for a plain name, 0 for a pattern and -2 for a malformed one. The dash and
// comma arguments make those characters special: "a,b" is plain with comma 0, but -2 with comma 1,
// since the comma stands outside braces. An escaped star still answers 0, while an escaped dash
// with dash 1 answers 1. Sets cannot be nested, so "[a[b]" is -2, and so is a null pattern.
TEST_F(WildTest, IsLiteral)
{
    struct Case {
        const char* pattern;
        int16_t     dash, comma, expected;
    } cases[] = {
        { "plain.txt", 0, 0, 1 },
        { "a*b", 0, 0, 0 },
        { "a!b", 0, 0, 0 },
        { "\\*", 0, 0, 0 },
        { "\\-x", 1, 0, 1 },
        { "[ab]", 0, 0, 0 },
        { "{a,b}", 0, 1, 0 },
        { "a,b", 0, 1, -2 },
        { "a,b", 0, 0, 1 },
        { "a-b", 1, 0, -2 },
        { "[a-b]", 1, 0, 0 },
        { "[a[b]", 0, 0, -2 },
        { "{a[b}", 0, 0, -2 },
        { "a]", 0, 0, -2 },
        { "a}", 0, 0, -2 },
        { "[ab", 0, 0, -2 },
        { "{ab", 0, 0, -2 },
        { "ab\\", 0, 0, -2 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WILD_isLiteral(gsv, c.pattern, c.dash, c.comma), c.expected) << c.pattern;
    EXPECT_EQ(WILD_isLiteral(gsv, nullptr, 0, 0), -2);
}


// The literal start of the pattern is added to what the buffer already holds, with escapes
// removed: "ab\*c*" adds "ab*c". The answer is 1 only if a single star at the very end is all that
// follows the literal part, so that the prefix says everything; "abc*d" and plain "abc" both give
// 0.
TEST_F(WildTest, PrefixAppendsTheLiteralPart)
{
    struct Case {
        const char* pattern;
        const char* prefix;
        int16_t     expected;
    } cases[] = {
        { "abc*", "abc", 1 },
        { "ab\\*c*", "ab*c", 1 },
        { "ab?d", "ab", 0 },
        { "abc*d", "abc", 0 },
        { "abc", "abc", 0 },
        { "ab\\", "ab", 0 },
        { "*", "", 1 },
    };
    for (const Case& c : cases) {
        char out[32] = "pre:";
        EXPECT_EQ(WILD_prefix(gsv, c.pattern, out, sizeof out), c.expected) << c.pattern;
        EXPECT_EQ(std::string(out), std::string("pre:") + c.prefix) << c.pattern;
    }
}


TEST_F(WildTest, PrefixStaysInItsBuffer)
{
    char out[8] = "ab";
    // "ab" and "cdefgh" need 9 bytes with the terminating zero, one more than there are, so the
    // call is refused and the buffer keeps its old text. One letter less needs exactly 8 and fits.
    EXPECT_EQ(WILD_prefix(gsv, "cdefgh*", out, sizeof out), -2);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(WILD_prefix(gsv, "cdefg*", out, sizeof out), 1);
    EXPECT_STREQ(out, "abcdefg");
}

}  // namespace
