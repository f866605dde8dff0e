// Formatted scanning: the conversions against the run-time's sscanf on the
// digit runs both read the same way, the edge cases of the conversions,
// the bounded forms for words and counted targets, and text read as
// characters of a stateful multibyte set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "kernel/scanf.h"
#include "kernel/vfloat.h"
#include "support/cs_fixture.h"
#include "support/test_context.h"

namespace {

class Scanf : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TEST_contextNew(&gsv), 0); }
    void TearDown() override { TEST_contextFree(gsv); }

    GSV* gsv = nullptr;
};


double asDouble(const VFloat& v)
{
    uint64_t bits = 0;
    for (uint8_t b : v.byte)
        bits = bits << 8 | b;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}


// Runs of digits, some negative, separated by blanks and tabs.
std::string digitRuns(std::mt19937& rng, int runs, int maxDigits, bool hex, bool signs)
{
    const char* digits = hex ? "0123456789abcdefABCDEF" : "0123456789";
    int nDigits = hex ? 22 : 10;
    std::string text;
    for (int r = 0; r < runs; r++) {
        text += std::string(rng() % 3, rng() % 2 ? ' ' : '\t');
        if (signs && rng() % 3 == 0)
            text += '-';
        int len = 1 + (int)(rng() % maxDigits);
        for (int i = 0; i < len; i++)
            text += digits[rng() % nDigits];
        text += ' ';
    }
    return text;
}

}  // namespace


TEST_F(Scanf, DigitRunsReadAsTheRuntimeReadsThem)
{
    struct Form {
        const char* format;
        int         maxDigits;
        bool        hex, signs;
    } forms[] = {
        {"%d %d %d", 9, false, true},
        {"%d%d%d", 9, false, true},
        {"%2d%3d%d", 9, false, false},
        {"%x %X %x", 7, true, false},
        {"%1x%4x%x", 7, true, false},
    };
    std::mt19937 rng(12345);
    for (const Form& f : forms) {
        for (int round = 0; round < 300; round++) {
            std::string text = digitRuns(rng, 1 + (int)(rng() % 4), f.maxDigits, f.hex, f.signs);
            int32_t mine[3] = {-7, -7, -7};
            int theirs[3] = {-7, -7, -7};
            int16_t n = STR_sscanf(gsv, text.c_str(), f.format, &mine[0], &mine[1], &mine[2]);
            int m = std::sscanf(text.c_str(), f.format, &theirs[0], &theirs[1], &theirs[2]);
            ASSERT_EQ(n, m) << f.format << " on \"" << text << "\"";
            for (int i = 0; i < m; i++)
                EXPECT_EQ(mine[i], theirs[i]) << f.format << " on \"" << text << "\"";
        }
    }
}


TEST_F(Scanf, SixteenBitTargetsTakeTheLowHalf)
{
    int16_t a = 0, b = 0;
    EXPECT_EQ(STR_sscanf(gsv, "-1234 70000", "%hd %hd", &a, &b), 2);
    EXPECT_EQ(a, -1234);
    EXPECT_EQ(b, (int16_t)(70000 & 0xFFFF));
    int16_t x = 0;
    int32_t y = 0;
    EXPECT_EQ(STR_sscanf(gsv, "ffff 7fffffff", "%hx %lx", &x, &y), 2);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, 0x7fffffff);
}


TEST_F(Scanf, IntegerConversions)
{
    struct Case {
        const char* text;
        const char* format;
        int16_t     result;
        int32_t     first, second;
    } cases[] = {
        {"12 34", "%d %d", 2, 12, 34},
        {"-7", "%d", 1, -7, 0},
        {"+7", "%d", 0, 0, 0},            // a plus sign is not accepted
        {"- 7", "%d", 0, 0, 0},           // a minus sign needs its digits
        {"0x1F", "%x", 1, 31, 0},
        {"1f", "%x", 1, 31, 0},
        {"010", "%x", 1, 16, 0},
        {"0X1f", "%X", 1, 31, 0},
        {"0xg", "%x", 1, 0, 0},           // the 0 of the prefix is read
        {"0x1F3", "%2x%d", 2, 31, 3},     // the prefix does not count
        {"05", "%1x%d", 2, 0, 5},         // a 0 without the x does
        {"12345", "%2d%d", 2, 12, 345},
        {"-12345", "%2d%d", 2, -12, 345}, // nor does the sign
        {"", "%d", 0, 0, 0},
        {"   ", "%d", 0, 0, 0},
        {"abc", "abc", -1, 0, 0},         // no directive
        {"abd5", "abc%d", -1, 0, 0},      // mismatch before the first one
        {"ab", "abc%d", 0, 0, 0},         // literals pass at the end of the text
        {"5", "%d,%d", 1, 5, 0},
        {"5,6", "%d,%d", 2, 5, 6},
        {"5;6", "%d,%d", 1, 5, 0},
        {"50%", "%d%%", 1, 50, 0},
        {"50 x", "%d%%", 1, 50, 0},
        {"\t 9\n 8", "%d%d", 2, 9, 8},
        {"7 8", "%0d %d", 2, 7, 8},       // a width of 0 limits nothing
        {"4294967297", "%d", 1, 1, 0},    // wraps at 32 bits
    };
    for (const Case& c : cases) {
        int32_t first = 0, second = 0;
        EXPECT_EQ(STR_sscanf(gsv, c.text, c.format, &first, &second), c.result)
            << c.format << " on \"" << c.text << "\"";
        EXPECT_EQ(first, c.first) << c.format << " on \"" << c.text << "\"";
        EXPECT_EQ(second, c.second) << c.format << " on \"" << c.text << "\"";
    }
}


TEST_F(Scanf, SuppressedFieldsAndConsumedBytes)
{
    int32_t a = 0, b = 0, n = 0;
    EXPECT_EQ(STR_sscanf(gsv, "1 2 3", "%*d %d %d", &a, &b), 2);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(STR_sscanf(gsv, "42abc", "%d%n", &a, &n), 2);
    EXPECT_EQ(a, 42);
    EXPECT_EQ(n, 2);
    // n skips no white space, is stored under '*' and counts
    EXPECT_EQ(STR_sscanf(gsv, " 42  x", "%d%*n", &a, &n), 2);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(STR_sscanf(gsv, "", "%n", &n), 1);
    EXPECT_EQ(n, 0);
    char word[8] = "";
    EXPECT_EQ(STR_sscanf(gsv, "skip keep", "%*s %7s%n", word, &n), 2);
    EXPECT_STREQ(word, "keep");
    EXPECT_EQ(n, 9);
}


TEST_F(Scanf, FloatingNumbers)
{
    struct Case {
        const char* text;
        const char* format;
        int16_t     result;
        double      value;
        const char* rest;   // what a following %s reads
    } cases[] = {
        {"-1.5e3x", "%f%3s", 2, -1500.0, "x"},
        {"1e-5", "%f%3s", 2, 1.0, "-5"},     // a sign after the e ends it
        {"+2,25 y", "%f%3s", 2, 2.25, "y"},  // either separator
        {"123456", "%3f%3s", 2, 123.0, "456"},
        {"+", "%f", 0, 0.0, ""},
        {"x1", "%f", 0, 0.0, ""},
        {"1.2.3", "%f", 0, 0.0, ""},         // rejected by the parser
    };
    for (const Case& c : cases) {
        VFloat v = {};
        char rest[4] = "";
        EXPECT_EQ(STR_sscanf(gsv, c.text, c.format, &v, rest), c.result) << c.text;
        if (c.result > 0) {
            EXPECT_EQ(asDouble(v), c.value) << c.text;
        }
        EXPECT_STREQ(rest, c.rest) << c.text;
    }
    // the number text is cut at 255 characters
    std::string longNumber = std::string(300, '1');
    VFloat v;
    int32_t n = 0;
    EXPECT_EQ(STR_sscanf(gsv, longNumber.c_str(), "%f%n", &v, &n), 2);
    EXPECT_EQ(n, 255);
}


TEST_F(Scanf, InvalidFormats)
{
    int32_t a = 0, b = 0;
    EXPECT_EQ(STR_sscanf(gsv, "5 6", "%d %i", &a, &b), -2);
    EXPECT_EQ(a, 5);   // stored before the bad letter
    EXPECT_EQ(TEST_posted(gsv, -3, 2), 1);
    EXPECT_NE(TEST_lastInternalError(gsv).find("STR_sscanf: Invalid format (%d %i)"), std::string::npos)
        << TEST_lastInternalError(gsv);
    EXPECT_EQ(STR_sscanf(gsv, "5", "%", &a), -2);
    EXPECT_EQ(STR_sscanf(gsv, "5", "%5", &a), -2);
    EXPECT_EQ(STR_sscanf(gsv, nullptr, "%d", &a), -2);
    EXPECT_EQ(STR_sscanf(gsv, "5", nullptr), -2);
}


TEST_F(Scanf, WordsNeedABound)
{
    char word[4] = "abc";
    // nothing says how large the buffer is
    EXPECT_EQ(STR_sscanf(gsv, "overlong", "%s", word), -2);
    EXPECT_STREQ(word, "abc");
    // the width is the bound: three bytes and the NUL
    EXPECT_EQ(STR_sscanf(gsv, "overlong", "%3s", word), 1);
    EXPECT_STREQ(word, "ove");
    char a[8] = "", b[8] = "";
    EXPECT_EQ(STR_sscanf(gsv, "  one\ttwo", "%7s%7s", a, b), 2);
    EXPECT_STREQ(a, "one");
    EXPECT_STREQ(b, "two");
}


TEST_F(Scanf, CountedTargetsBoundWhatIsWritten)
{
    char word[6];
    std::memset(word, '#', sizeof word);
    int32_t num = 0;
    ScanTarget fits[] = {{word, sizeof word}, {&num, sizeof num}};
    EXPECT_EQ(STR_sscanfTargets(gsv, "hello 5", "%s %d", fits, 2), 2);
    EXPECT_STREQ(word, "hello");
    EXPECT_EQ(num, 5);

    // a word longer than its buffer is not stored and ends the scan
    std::memset(word, '#', sizeof word);
    EXPECT_EQ(STR_sscanfTargets(gsv, "toolong 5", "%s %d", fits, 2), 0);
    EXPECT_EQ(word[0], '#');
    // a width can cut it to fit
    EXPECT_EQ(STR_sscanfTargets(gsv, "toolong 5", "%5s", fits, 2), 1);
    EXPECT_STREQ(word, "toolo");

    // more directives than targets, or a target too small: invalid
    EXPECT_EQ(STR_sscanfTargets(gsv, "1 2", "%d %d", &fits[1], 1), -2);
    EXPECT_EQ(num, 1);
    int16_t small = 0;
    ScanTarget tooSmall[] = {{&small, sizeof small}};
    EXPECT_EQ(STR_sscanfTargets(gsv, "3", "%d", tooSmall, 1), -2);
    EXPECT_EQ(STR_sscanfTargets(gsv, "3", "%hd", tooSmall, 1), 1);
    EXPECT_EQ(small, 3);
    EXPECT_EQ(STR_sscanfTargets(gsv, "3", "%d", nullptr, 0), -2);
    // suppressed fields take no target
    EXPECT_EQ(STR_sscanfTargets(gsv, "1 2", "%*d %d", &fits[1], 1), 1);
    EXPECT_EQ(num, 2);
}


TEST_F(Scanf, MultibyteTextIsReadAsCharacters)
{
    CharSet cs;
    FIX_statefulSet(gsv, &cs);
    FixContextSet context(gsv, &cs);
    // shift-out, two double-byte characters, shift-in, a blank and 42
    const char text[] = "\x0E\x41\x42\x43\x44\x0F 42";
    char word[8] = "";
    int32_t n = 0, value = 0;
    EXPECT_EQ(STR_sscanf(gsv, text, "%7s%n %d", word, &n, &value), 3);
    EXPECT_STREQ(word, "\x0E\x41\x42\x43\x44");
    EXPECT_EQ(n, 5);
    EXPECT_EQ(value, 42);
    // a width counts characters, and the buffer's size bytes
    ScanTarget targets[] = {{word, sizeof word}, {&n, sizeof n}};
    EXPECT_EQ(STR_sscanfTargets(gsv, text, "%1s%n", targets, 2), 2);
    EXPECT_STREQ(word, "\x0E\x41\x42");
    EXPECT_EQ(n, 3);
    // without sizes the width bounds the bytes too: a character that would
    // pass it is left for what follows
    EXPECT_EQ(STR_sscanf(gsv, text, "%1s", word), 0);
    EXPECT_EQ(STR_sscanf(gsv, text, "%4s%n", word, &n), 2);
    EXPECT_STREQ(word, "\x0E\x41\x42");
    EXPECT_EQ(n, 3);
}
