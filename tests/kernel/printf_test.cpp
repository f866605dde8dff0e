// The formatter: glibc's snprintf as the oracle for the conversions the two
// share, the library's own conversions, positional formats, formats from
// data that do not match their arguments, and the small text readers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "kernel/gsv.h"
#include "kernel/msg.h"
#include "support/test_context.h"
#include "kernel/locale_rec.h"
#include "kernel/printf.h"
#include "language/charset_def.h"
#include "language/date.h"
#include "kernel/vfloat.h"

namespace {

// Runs the formatter into small local buffers and compares both the text and the returned count,
// which is the number of bytes actually written and not, as in C, the length the full text would
// have had. Helpers cover the two usual outcomes, a good format and a rejected one. Most calls
// pass no context; tests of error reports, message texts and locale rules build one. Running out
// of room is a normal result, while an invalid format answers TS_FAIL.
template <typename... T>
std::string fmt(const char* format, const T&... v)
{
    char out[512];
    std::memset(out, 'x', sizeof out);
    int32_t n = STR_snprintf(nullptr, out, sizeof out, format, v...);
    EXPECT_EQ(n, (int32_t)std::strlen(out)) << format;
    return out;
}

// An invalid format answers -2 and leaves the destination empty.
template <typename... T>
void expectInvalid(const char* format, const T&... v)
{
    char out[64] = "untouched";
    EXPECT_EQ(STR_snprintf(nullptr, out, sizeof out, format, v...), TS_FAIL) << format;
    EXPECT_STREQ(out, "") << format;
}

}  // namespace


// d i u o x X with flags, width and precision, at every buffer size from
// the smallest: text and length as glibc writes them. Two forms are the
// library's own and left out: "#" (adds nothing) and "0" together with a
// precision (kept, where C drops it).
TEST(Printf, IntegersAgainstGlibc)
{
    const char letters[] = "diuoxX";
    const char* flagSets[] = { "", "-", "+", " ", "0", "-0", "+0", " -", "+ ", "-+0" };
    const char* widths[] = { "", "1", "5", "12" };
    const char* precisions[] = { "", ".0", ".1", ".3", ".8" };
    const int32_t values[] = { 0, 1, -1, 7, 42, -42, 65535, INT32_MAX, INT32_MIN,
                               (int32_t)0xDEADBEEF };
    // Size 1 leaves room for the terminator alone, and 64 holds the longest result whole.
    const int32_t sizes[] = { 1, 2, 3, 5, 8, 13, 64 };
    int checked = 0;
    for (char letter : std::string(letters))
        for (const char* flags : flagSets)
            for (const char* width : widths)
                for (const char* precision : precisions) {
                    // Four of the ten flag sets contain "0" and keep only the empty precision.
                    if (std::strchr(flags, '0') && *precision)
                        continue;
                    char format[32];
                    // Flags "-", width "5" and precision ".3" with letter d make "<%-5.3d>". The
                    // angle brackets show where padding begins and ends.
                    std::snprintf(format, sizeof format, "<%%%s%s%s%c>", flags, width,
                                  precision, letter);
                    for (int32_t value : values)
                        for (int32_t size : sizes) {
                            char want[64], got[64];
                            // glibc cuts the text at the same size, so its buffer serves as the
                            // expected text. Its return value is ignored, since it counts the
                            // uncut length.
                            std::snprintf(want, (size_t)size, format, value);
                            // The filler makes a missing terminator visible, because the compared
                            // text would then run on into the x bytes.
                            std::memset(got, 'x', sizeof got);
                            int32_t n = STR_snprintf(nullptr, got, size, format, value);
                            ASSERT_STREQ(got, want) << format << " " << value << " size " << size;
                            ASSERT_EQ(n, (int32_t)std::strlen(want)) << format;
                            checked++;
                        }
                }
    // Guards against a loop that silently skips its work. Per letter there are 6*4*5 + 4*4 = 136
    // formats, so 6 letters, 10 values and 7 sizes make 57120 checks.
    EXPECT_GT(checked, 10000);
}


TEST(Printf, StarredWidthAndPrecisionAgainstGlibc)
{
    // A negative starred width means left-justified, so -6 pads on the right to 6. Negative
    // precisions are left out because the library takes them as 0, where C ignores them.
    const int32_t widths[] = { 0, 3, 9, -6 };
    const int32_t precisions[] = { 0, 2, 6 };
    for (int32_t w : widths)
        for (int32_t p : precisions)
            for (int32_t v : { 0, 5, -123456 }) {
                char want[64];
                std::snprintf(want, sizeof want, "[%*.*d|%-*x]", w, p, v, w, (unsigned)v);
                EXPECT_EQ(fmt("[%*.*d|%-*x]", w, p, v, w, v), want);
            }
}


TEST(Printf, ListedCases)
{
    struct Case { std::string got; const char* want; };
    // The results are computed while this array is built. For "%05.3d" the precision first makes
    // 007 and the width then fills with zeros to 00007. A NUL under "%3c" still counts as one
    // character of the width, so two spaces remain; 0x100 acts the same because its low byte is
    // zero.
    const Case cases[] = {
        { fmt("[%5.2s]", "abcdef"), "[   ab]" },
        { fmt("[%-5d]", 42), "[42   ]" },
        { fmt("[%05d]", -42), "[-0042]" },
        { fmt("[%+d]", 5), "[+5]" },
        { fmt("[%x]", 0), "[0]" },
        { fmt("[%.0x]", 0), "[]" },
        { fmt("[%5.0d]", 0), "[     ]" },
        { fmt("[%05.3d]", 7), "[00007]" },           // "0" kept with a precision
        { fmt("[%#x|%#o]", 255, 8), "[ff|10]" },     // "#" adds nothing
        { fmt("[%.*d]", -1, 0), "[]" },              // a negative precision is 0
        { fmt("[%ld|%lu|%lx]", -3, 3u, 255), "[-3|3|ff]" },
        { fmt("%d", INT32_MIN), "-2147483648" },
        { fmt("100%%"), "100%" },
        { fmt("[%c%c]", 'o', 'k'), "[ok]" },
        { fmt("[%3c|%-3c|%.0c]", 'a', 'b', 'c'), "[  a|b  |c]" },
        { fmt("[%c]", 0), "[]" },                    // a NUL adds no byte and the walk goes on
        { fmt("[%3c|%-3c]%s", 0, 0x100, "kept"), "[  |  ]kept" },
        { fmt("[%s]", (const char*)nullptr), "[<nil>]" },
        { fmt("[%S]", (const char*)nullptr), "[<nil>]" },
        { fmt("[%S]", "shown"), "[shown]" },
        { fmt("[%6s|%-6s|%06s]", "ab", "ab", "ab"), "[    ab|ab    |0000ab]" },
        { fmt("[%v]", (const char*)nullptr), "[]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}


TEST(Printf, PointersAndWords)
{
    // Pointers are written as at least eight hex digits, so 26 becomes 0000001a. A width of 10
    // puts two spaces in front of those eight.
    EXPECT_EQ(fmt("%p", (void*)26), "0000001a");
    EXPECT_EQ(fmt("%P", (void*)0xab), "000000AB");
    EXPECT_EQ(fmt("%p", 26), "0000001a");
    EXPECT_EQ(fmt("[%10p]", (void*)1), "[  00000001]");
    EXPECT_EQ(fmt("0x%lX", STR_word(0xBEEF)), "0xBEEF");
    EXPECT_EQ(fmt("%lx", (const void*)0x1234), "1234");
    if (sizeof(void*) == 8) {
        // Eight digits is a minimum and not a limit: a value needing nine keeps them all.
        EXPECT_EQ(fmt("%p", STR_word((uintptr_t)0x123456789ull)), "123456789");
    }
}


TEST(Printf, RomanNumerals)
{
    struct Case { const char* format; uint32_t value; const char* want; };
    // Zero and values above 65535 have no numeral and fall back to decimal.
    const Case cases[] = {
        { "%r", 1994, "mcmxciv" }, { "%R", 4, "IV" }, { "%r", 5, "v" },
        { "%r", 3888, "mmmdccclxxxviii" }, { "%R", 49, "XLIX" }, { "%r", 0, "0" },
        { "%r", 65536, "65536" }, { "%8r|", 9, "      ix|" }, { "%-4R|", 6, "VI  |" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(fmt(c.format, c.value), c.want) << c.value;
    std::string big = fmt("%r", 65535u);
    // Thousands simply repeat the m: 65535 is 65 of them, then 535 as d, xxx and v.
    EXPECT_EQ(big, std::string(65, 'm') + "dxxxv");
}


TEST(Printf, FloatConversionIgnoresWidthAndCutsToTheRoom)
{
    VFloat v;
    VFLOAT_parse(nullptr, "1.5", &v);
    EXPECT_EQ(fmt("[%f]", &v), "[1.5]");
    EXPECT_EQ(fmt("[%-12.1f]", &v), "[1.5]");
    char out[4];
    // The full text "x1.5" needs five bytes with its terminator. Four are given, so the number
    // loses its last digit and the count is 3.
    EXPECT_EQ(STR_snprintf(nullptr, out, sizeof out, "x%f", &v), 3);
    EXPECT_STREQ(out, "x1.");
}


TEST(Printf, ElapsedTicks)
{
    // The start is set 1500 ticks back, which prints as 1.5 and two more digits. The pattern thus
    // tolerates up to 99 ticks spent in the test itself.
    uint32_t tick = DT_ticks(nullptr) - 1500;
    uint32_t before = tick;
    std::string text = fmt("%t", &tick);
    EXPECT_TRUE(std::regex_match(text, std::regex("1\\.5[0-9][0-9]"))) << text;
    // Plain "%t" only reads the caller's tick; the "0" flag used next also writes the current time
    // into it.
    EXPECT_EQ(tick, before);
    text = fmt("%0t", &tick);
    EXPECT_TRUE(std::regex_match(text, std::regex("1\\.5[0-9][0-9]"))) << text;
    EXPECT_GE(tick - before, 1500u);                 // the clock restarted
}


TEST(Printf, Positional)
{
    EXPECT_EQ(fmt("%$2s before %$1s", "a", "b"), "b before a");
    EXPECT_EQ(fmt("%$1s %$1s", "x"), "x x");
    // Plain conversions may come first and use up arguments. Positions then count from what is
    // left, so after 7 is taken, position 1 is "b" and position 2 is 9.
    EXPECT_EQ(fmt("%d: %$1s %$2d", 7, "b", 9), "7: b 9");
    EXPECT_EQ(fmt("[%$1*$2d]", 5, 4), "[   5]");
    // Value, width and precision each name their own position: 5 with precision 2 is 05, padded on
    // the right to width 4.
    EXPECT_EQ(fmt("[%$1-*$2.*$3d]", 5, 4, 2), "[05  ]");
    EXPECT_EQ(fmt("%$1d%%%$2lu", 1, 2), "1%2");
    EXPECT_EQ(fmt("%$1X-%$1x", 255), "FF-ff");
}


TEST(Printf, ValueCallback)
{
    struct Source {
        // Supplies a value for a conversion letter. Zero means that out was filled in, and any
        // other answer makes the whole format invalid.
        static int16_t value(GSV*, void* data, int32_t letter, StrArg* out)
        {
            if (letter == 'd') {
                *out = StrArg{ (uintptr_t)*(int32_t*)data, STR_ARG_INT };
                return 0;
            }
            if (letter == 's') {
                *out = StrArg{ (uintptr_t) "from the callback", STR_ARG_TEXT };
                return 0;
            }
            // Hands back text for a numeric letter, to show that values from the callback undergo
            // the same kind check as passed arguments.
            if (letter == 'x') {                     // the wrong kind
                *out = StrArg{ (uintptr_t) "text", STR_ARG_TEXT };
                return 0;
            }
            return 1;
        }
    };
    int32_t errno_ = 13;
    StrArg a[] = { { (uintptr_t) "open", STR_ARG_TEXT } };
    StrArgList list = { a, 1 };
    char out[64];
    // Position 1 comes from the list, while "$$" and "$0" ask the callback. The count is 10 bytes
    // for "open: 13, " plus 17 for the callback's text.
    EXPECT_EQ(STR_sprintf(nullptr, out, sizeof out, "%$1s: %$$d, %$0s", &list,
                          Source::value, &errno_), 27);
    EXPECT_STREQ(out, "open: 13, from the callback");
    EXPECT_EQ(STR_sprintf(nullptr, out, sizeof out, "%$$u", &list, Source::value, &errno_),
              TS_FAIL);
    EXPECT_EQ(STR_sprintf(nullptr, out, sizeof out, "%$$x", &list, Source::value, &errno_),
              TS_FAIL);
    // Without a callback, "$$" has no source for its value and is rejected.
    EXPECT_EQ(STR_sprintf(nullptr, out, sizeof out, "%$$d", &list, nullptr, nullptr),
              TS_FAIL);
}


TEST(Printf, InvalidFormats)
{
    expectInvalid("%");
    expectInvalid("abc%");
    expectInvalid("%5");
    expectInvalid("%q", 1);
    // Of C's length prefixes a single l is accepted elsewhere in these tests; h and ll are not.
    expectInvalid("%hd", 1);
    expectInvalid("%lld", 1);
    expectInvalid("%$1s %$3s", "a", "b", "c");      // a gap in the positions
    // The order matters: a plain conversion may precede the positional ones but not follow them.
    expectInvalid("%$1s %s", "a", "b");              // plain after positional
    // The pointer conversion works only in plain form, whether the value would come from a
    // position or from the callback.
    expectInvalid("%$1p", (void*)1);
    expectInvalid("%$$p", (void*)1);
    expectInvalid("%$1s %d", "a", 1);
    expectInvalid("%$1s %", "a");
    expectInvalid("%$x", 1);
    expectInvalid("%$1*d", 1);                       // star without a position
    expectInvalid("%$1l", 1);
    expectInvalid("%$1h", 1);                        // no conversion of that letter
}


// Formats are data: they never read an argument that was not passed, nor
// one of another kind.
TEST(Printf, FormatsFromDataAreCheckedAgainstTheArguments)
{
    expectInvalid("%s");
    expectInvalid("%d %d", 1);
    expectInvalid("%s", 42);
    expectInvalid("%d", "text");
    expectInvalid("%x", "text");
    expectInvalid("%f", 1);
    expectInvalid("%t", 1);
    expectInvalid("%m", "text");
    expectInvalid("%*d", "w", 1);
    expectInvalid("%.*d", 1);
    expectInvalid("%$2s", "a", "b");                 // position 1 unused
    expectInvalid("%$1s %$2s", "a");                 // more positions than arguments
    // Both uses of position 1 must agree on its kind; text cannot also serve as an integer.
    expectInvalid("%$1d %$1s", "a");                 // one position, two kinds
    expectInvalid("%$1*$1d", "a");
    // The kind comes from the static type, so a null pointer to numbers is refused where a null
    // char pointer prints as <nil>.
    expectInvalid("%$1s", (const uint32_t*)nullptr);

    char out[16];
    EXPECT_EQ(STR_sprintf(nullptr, out, sizeof out, "%d", nullptr, nullptr, nullptr), TS_FAIL);
    // A null argument list is acceptable as long as the format asks for nothing.
    EXPECT_EQ(STR_sprintf(nullptr, out, sizeof out, "plain", nullptr, nullptr, nullptr), 5);
    EXPECT_EQ(STR_snprintf(nullptr, out, sizeof out, nullptr), TS_FAIL);
}


TEST(Printf, Room)
{
    char out[8] = "keep";
    // With size 0 not even a terminator is written, so the old text survives. Size 1 writes the
    // terminator and nothing else.
    EXPECT_EQ(STR_snprintf(nullptr, out, 0, "abc"), 0);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(STR_snprintf(nullptr, out, 1, "abc"), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(STR_snprintf(nullptr, out, 4, "abcdef"), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(STR_snprintf(nullptr, out, 6, "%s|%s", "abc", "def"), 5);
    EXPECT_STREQ(out, "abc|d");
    // Padding is cut like any other text: the first four of seven spaces fit and the digit is
    // never reached.
    EXPECT_EQ(STR_snprintf(nullptr, out, 5, "%8d", 1), 4);
    EXPECT_STREQ(out, "    ");

    // Once the room is used up the rest of the format is not looked at.
    EXPECT_EQ(STR_snprintf(nullptr, out, 3, "abc%q"), 2);
    EXPECT_STREQ(out, "ab");

    // Widths and precisions from data cannot overrun or overflow.
    EXPECT_EQ(STR_snprintf(nullptr, out, sizeof out, "%99999999999d", 1), 7);
    // The precision is far beyond 32 bits. It still yields zeros up to the seven bytes that fit.
    EXPECT_EQ(STR_snprintf(nullptr, out, sizeof out, "%.99999999999d", 1), 7);
    EXPECT_STREQ(out, "0000000");
    // INT32_MIN has no positive counterpart in 32 bits, so it tests the step from a negative width
    // to left justification.
    EXPECT_EQ(STR_snprintf(nullptr, out, sizeof out, "%*d", INT32_MIN, 1), 7);
    EXPECT_STREQ(out, "1      ");
}


// An invalid format is reported with the whole format; a walk that the
// room ends before the fault reports nothing.
TEST(Printf, InvalidFormatIsReportedAsAnInternalError)
{
    GSV* gsv = nullptr;
    ASSERT_EQ(TEST_contextNew(&gsv), 0);
    char out[32];
    EXPECT_EQ(STR_snprintf(gsv, out, sizeof out, "ok %d"), TS_FAIL);
    EXPECT_EQ(TEST_posted(gsv, -3, 2), 1);
    EXPECT_NE(TEST_lastInternalError(gsv).find("STR_sprintf: Invalid format (ok %d)"),
              std::string::npos) << TEST_lastInternalError(gsv);
    // Size 3 is used up by "ab", so the faulty %q is never reached and the report count below
    // stays at 1.
    EXPECT_EQ(STR_snprintf(gsv, out, 3, "abc%q"), 2);
    EXPECT_EQ(STR_snprintf(gsv, out, sizeof out, "%d%%", 5), 2);
    EXPECT_EQ(TEST_posted(gsv, -3, 2), 1);
    TEST_contextFree(gsv);
}


TEST(Printf, LongOutput)
{
    std::string text(5000, 'a');
    std::vector<char> out(4097);
    // The full result would be 5001 bytes; 4096 fit beside the terminator and the "!" is lost.
    EXPECT_EQ(STR_snprintf(nullptr, out.data(), 4097, "%s!", text.c_str()), 4096);
    EXPECT_EQ(std::string(out.data()), text.substr(0, 4096));
}


TEST(Printf, MessageConversionWritesTheLookedUpText)
{
    // The text unformatted; without a context there is none.
    GSV* gsv = nullptr;
    ASSERT_EQ(TEST_contextNew(&gsv), 0);
    MSG_init(gsv, nullptr);
    char out[64];
    // Message 12 reads "%s done" and is copied as it stands, with its %s not expanded. With "EOF"
    // padded to five, the count is 1 + 7 + 1 + 5 + 1 = 15.
    EXPECT_EQ(STR_snprintf(gsv, out, sizeof out, "[%m|%-5m]", 12, 1), 15);
    EXPECT_STREQ(out, "[%s done|EOF  ]");
    EXPECT_EQ(fmt("[%m]", 12), "[]");
    TEST_contextFree(gsv);
}


TEST(Printf, TheLocaleClassifiesDigitsAndLetters)
{
    // A locale whose class table knows no digits: a width is no width, so
    // "5" is taken as the conversion letter and is invalid.
    static uint8_t noDigits[256] = {};
    // Only the lowercase letters get a class, so "d" still works as a conversion while "5" is no
    // longer seen as a digit.
    for (int c = 'a'; c <= 'z'; c++)
        noDigits[c] = 0x22;
    GSV gsv;
    Locale loc;
    // Both structures are cleared first, so that everything not set below is zero and not stack
    // garbage.
    std::memset(&gsv, 0, sizeof gsv);
    std::memset(&loc, 0, sizeof loc);
    loc.table[LOC_TAB_CLASS] = noDigits;
    gsv.locale = &loc;
    char out[16];
    EXPECT_EQ(STR_snprintf(&gsv, out, sizeof out, "%d", 3), 1);
    EXPECT_EQ(STR_snprintf(&gsv, out, sizeof out, "%5d", 3), TS_FAIL);
}


TEST(Printf, Pad)
{
    char text[16] = "ab";
    // The fill is appended after the existing text, and the answer is the same pointer that was
    // passed in.
    EXPECT_EQ(STR_pad(nullptr, text, '.', 3), text);
    EXPECT_STREQ(text, "ab...");
    STR_pad(nullptr, text, '.', 0);
    EXPECT_STREQ(text, "ab...");
}


TEST(Printf, RomanDigit)
{
    const char* want[] = { "", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix" };
    for (int32_t d = 0; d <= 9; d++) {
        char out[8];
        // The three letters stand for ten, five and one of the digit's place, so 9 gives "ix" and
        // 4 gives "iv".
        int16_t n = STR_romanDigit(nullptr, out, d, 'x', 'v', 'i');
        ASSERT_EQ(n, (int16_t)std::strlen(want[d]));
        // Builds the string from the returned length, so the test does not depend on a terminator.
        EXPECT_EQ(std::string(out, (size_t)n), want[d]);
    }
}


TEST(Printf, Atoi)
{
    struct Case { const char* text; int32_t value; };
    // The reader stops at the first character that does not fit and keeps what it has. A plus sign
    // and a carriage return are not skipped, so both give 0. Values past the signed range wrap:
    // 0xffffffff is -1 and 2147483648 is INT32_MIN.
    const Case cases[] = {
        { "  0x1f", 31 }, { "X1F", 31 }, { "x", 0 }, { "0X10g", 16 },
        { "-12abc", -12 }, { "+5", 0 }, { "\t\n 42", 42 }, { "\r5", 0 },
        { "", 0 }, { "-", 0 }, { "0xffffffff", -1 }, { "2147483648", INT32_MIN },
    };
    for (const Case& c : cases)
        EXPECT_EQ(STR_atoi(c.text), c.value) << c.text;
}


TEST(Printf, Hexdigit)
{
    EXPECT_EQ(STR_hexdigit('0'), 0);
    EXPECT_EQ(STR_hexdigit('9'), 9);
    EXPECT_EQ(STR_hexdigit('a'), 10);
    EXPECT_EQ(STR_hexdigit('F'), 15);
    EXPECT_EQ(STR_hexdigit('g'), TS_FAIL);
    // The low byte of 0x141 is 'A', so this would answer 10 if the argument were cut to a byte.
    EXPECT_EQ(STR_hexdigit(0x141), TS_FAIL);
}


namespace {

// Serves a string one character at a time to the escape reader. The position stays on the
// terminator, so reading past the end keeps answering -1.
struct Reader {
    const char* text;
    size_t      at;
    static int32_t next(void* state, void*)
    {
        Reader* r = (Reader*)state;
        char c = r->text[r->at];
        if (!c)
            return -1;
        r->at++;
        // The cast keeps bytes from 0x80 up positive; otherwise 0xFF would look like the end mark
        // -1.
        return (uint8_t)c;
    }
};

}  // namespace


TEST(Printf, ReadEscape)
{
    struct Case { const char* text; int32_t result; int32_t lookAhead; };
    // Octal takes up to three digits and must read one character further to find its end: "101z"
    // gives 65 and hands back z, or -1 at the end of the text. "400" would be 256 and is rejected.
    // Hex takes exactly two digits and reads nothing ahead, so its look-ahead is 0. An escaped
    // newline answers 256, which no byte can equal.
    const Case cases[] = {
        { "101z", 65, 'z' }, { "0", 0, -1 }, { "7", 7, -1 }, { "377", 255, -1 },
        { "400", STR_BAD_ESCAPE, 0 }, { "xg1", STR_BAD_ESCAPE, 0 }, { "x4", STR_BAD_ESCAPE, 0 },
        { "x4a", 0x4A, 0 }, { "n", 10, 0 }, { "t", 9, 0 }, { "b", 8, 0 }, { "e", 27, 0 },
        { "f", 12, 0 }, { "r", 13, 0 }, { "v", 11, 0 }, { "\n", 256, 0 }, { "", -1, 0 },
        { "\\", '\\', 0 }, { "\"", '"', 0 }, { "a", 'a', 0 }, { "8", '8', 0 },
    };
    for (const Case& c : cases) {
        Reader r = { c.text, 0 };
        // The odd start value shows that the reader sets the look-ahead even when it read nothing
        // further.
        int32_t lookAhead = 99;
        EXPECT_EQ(STR_readEscape(&r, Reader::next, nullptr, &lookAhead), c.result) << c.text;
        // After a bad escape the look-ahead is not compared, so callers should not rely on it.
        if (c.result != STR_BAD_ESCAPE) {
            EXPECT_EQ(lookAhead, c.lookAhead) << c.text;
        }
    }
}


// A format read through a multibyte set gives what a byte format gives,
// at every size.
TEST(Printf, FormatReadThroughAMultibyteSet)
{
    CharSet cs;
    Locale loc;
    GSV gsv;
    std::memset(&cs, 0, sizeof cs);
    std::memset(&loc, 0, sizeof loc);
    std::memset(&gsv, 0, sizeof gsv);
    cs.type = CS_TYPE_MULTI;
    loc.charSet = &cs;
    gsv.locale = &loc;
    const char* format = "x=%5d|%-4s|100%%|%$1s";
    // The whole text is 19 bytes, so sizes below 20 cut it at each possible place, including
    // inside the padding and around the percent sign, and larger ones leave it whole.
    for (int32_t size = 1; size < 40; size++) {
        char want[40], got[40];
        // The call without a context reads the format byte by byte and provides the expected text
        // and count.
        int32_t n1 = STR_snprintf(nullptr, want, size, format, 42, "ab", "z");
        int32_t n2 = STR_snprintf(&gsv, got, size, format, 42, "ab", "z");
        EXPECT_STREQ(got, want) << size;
        EXPECT_EQ(n1, n2) << size;
    }
    char out[40];
    STR_snprintf(&gsv, out, sizeof out, format, 42, "ab", "z");
    EXPECT_STREQ(out, "x=   42|ab  |100%|z");
}
