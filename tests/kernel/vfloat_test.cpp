// Software floating numbers: the listed edge cases, the faults mended
// (error value through a store, long conversion range, underflow), and the
// hardware as an oracle: arithmetic against doubles rounded toward zero,
// parsing against strtod, formatting read back.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "kernel/gsv.h"
#include "kernel/locale_rec.h"
#include "kernel/vfloat.h"

namespace {

// Stores a double with its most significant byte first, whatever the byte order of the host. The
// loop fills byte 7 from the lowest eight bits and works down, so 1.0, which is
// 0x3FF0000000000000, gives byte[0] = 0x3F and byte[1] = 0xF0.
VFloat vf(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    VFloat v;
    for (int i = 7; i >= 0; i--, bits >>= 8)
        v.byte[i] = (uint8_t)bits;
    return v;
}

// The reverse of vf. Tests compare bits where a comparison of doubles would hide a difference, as
// -0.0 == 0.0 is true.
uint64_t bitsOf(const VFloat& v)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; i++)
        bits = bits << 8 | v.byte[i];
    return bits;
}

double dbl(const VFloat& v)
{
    uint64_t bits = bitsOf(v);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// The bit pattern of positive infinity: all exponent bits set and an empty mantissa.
const uint64_t ERROR_BITS = 0x7FF0000000000000ull;

// Gets the error value by dividing one by zero, so the tests work with what the arithmetic really
// produces and not with a pattern built by hand.
VFloat errorValue()
{
    VFloat zero = vf(0.0), one = vf(1.0), err;
    EXPECT_EQ(VFLOAT_div(nullptr, &one, &zero, &err), TS_FAIL);
    return err;
}

// The size passed to VFLOAT_format may be smaller than the buffer but must not exceed its 64
// bytes.
std::string fmt(GSV* gsv, double d, int32_t size = 64)
{
    VFloat v = vf(d);
    char out[64];
    // The filler keeps an untouched buffer from passing for an empty string.
    std::memset(out, 'x', sizeof out);
    VFLOAT_format(gsv, &v, out, size);
    return out;
}

// A context whose only set field is its locale.
struct LocaleContext {
    GSV    gsv;
    Locale loc;
    explicit LocaleContext(int32_t decimal)
    {
        std::memset(&gsv, 0, sizeof gsv);
        std::memset(&loc, 0, sizeof loc);
        loc.decimal = decimal;
        // The context points at the member beside it, so a copy of this struct would still use the
        // locale of the original.
        gsv.locale = &loc;
    }
};

}  // namespace


TEST(VFloat, ParseForms)
{
    struct Case { const char* text; double value; int16_t status; };
    // Comma and point both work as the decimal mark, but only one may appear. A percent sign
    // divides by 100, so 50% is 0.5. An exponent letter without digits is ignored, and so is text
    // after a complete number, while a second mark makes the whole text fail.
    const Case cases[] = {
        { "1,5", 1.5, TS_OK },
        { "1.5", 1.5, TS_OK },
        { "50%", 0.5, TS_OK },
        { "50 %", 0.5, TS_OK },
        { "1e3", 1000.0, TS_OK },
        { "1E+3", 1000.0, TS_OK },
        { "25e-2", 0.25, TS_OK },
        { "7e", 7.0, TS_OK },
        { "  - 12.5 trailing", -12.5, TS_OK },
        { "+3", 3.0, TS_OK },
        { ".5", 0.5, TS_OK },
        { "5.", 5.0, TS_OK },
        { "0e999", 0.0, TS_OK },
        { "1e-400", 0.0, TS_OK },
        { "", 0.0, TS_FAIL },
        { "abc", 0.0, TS_FAIL },
        { "-", 0.0, TS_FAIL },
        { ".", 0.0, TS_FAIL },
        { "1.2.3", 0.0, TS_FAIL },
        { "1,2.3", 0.0, TS_FAIL },
    };
    for (const Case& c : cases) {
        // The start value 99 shows that a failed parse still writes its result, which is zero for
        // text that is no number.
        VFloat v = vf(99.0);
        EXPECT_EQ(VFLOAT_parse(nullptr, c.text, &v), c.status) << c.text;
        EXPECT_EQ(dbl(v), c.value) << c.text;
    }
}


TEST(VFloat, ParseMinusZeroIsPositive)
{
    VFloat v;
    ASSERT_EQ(VFLOAT_parse(nullptr, "-0", &v), TS_OK);
    // Compared as bits, since a minus zero would also equal 0.0 as a double.
    EXPECT_EQ(bitsOf(v), 0u);
    ASSERT_EQ(VFLOAT_parse(nullptr, "-0.000", &v), TS_OK);
    EXPECT_EQ(bitsOf(v), 0u);
}


// A small value whose decimal count alone would overflow a power of ten
// is still found; a large one overflows into the error value.
TEST(VFloat, ParseExtremeExponents)
{
    VFloat v;
    // The value is 1.23456e-305, well inside the normal range, although 10 to the 310th is beyond
    // the largest double of about 1.8e308.
    ASSERT_EQ(VFLOAT_parse(nullptr, "123456e-310", &v), TS_OK);
    EXPECT_NEAR(dbl(v), 1.23456e-305, 1e-314);
    EXPECT_EQ(VFLOAT_parse(nullptr, "1e400", &v), TS_FAIL);
    EXPECT_EQ(bitsOf(v), ERROR_BITS);
    // An exponent too long for 32 bits must not wrap round to a small one. The minus sign is lost,
    // as the error value has only one form.
    EXPECT_EQ(VFLOAT_parse(nullptr, "-1e99999999999999", &v), TS_FAIL);
    EXPECT_EQ(bitsOf(v), ERROR_BITS);
}


TEST(VFloat, FormatForms)
{
    struct Case { double value; const char* text; };
    // Values of one and more are written plainly up to 2147483647; 2147483648 already takes an
    // exponent of at least two digits. Nine decimals are kept and trailing zeros dropped, except
    // one after the mark. Rounding can carry: 9.9999999999e20 becomes 10.0e20 and is written as
    // 1.0e21.
    const Case cases[] = {
        { 1.5, "1.5" },
        { 2.0, "2.0" },
        { 0.0, "0.0" },
        { -0.0, "0.0" },
        { 0.25, "0.25" },
        { 1e10, "1.0e10" },
        { 3e9, "3.0e09" },
        { -4.0, "-4.0" },
        { 0.1, "0.1" },
        { 1e-12, "1.0e-12" },
        { 2147483647.0, "2147483647.0" },
        { 2147483648.0, "2.147483648e09" },
        { 9.9999999999e20, "1.0e21" },
        { 0.9999999999, "1.0" },
        { 123456.789, "123456.789" },
        { -1e300, "-1.0e300" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(fmt(nullptr, c.value), c.text) << c.value;
}


TEST(VFloat, FormatUsesTheLocaleDecimalCharacter)
{
    LocaleContext comma(',');
    EXPECT_EQ(fmt(&comma.gsv, 1.5), "1,5");
    // Zero has to use the locale's character too.
    EXPECT_EQ(fmt(&comma.gsv, 0.0), "0,0");
    // A locale whose decimal character is 0 falls back to the point.
    LocaleContext unset(0);
    EXPECT_EQ(fmt(&unset.gsv, 1.5), "1.5");

    // The current task's locale comes before the context's.
    LocaleContext point('.');
    TaskData task = {};
    // The context itself says point here, so a comma in the result can only come from the task.
    task.locale = &comma.loc;
    point.gsv.taskData = &task;
    EXPECT_EQ(fmt(&point.gsv, 2.5), "2,5");
}


TEST(VFloat, FormatCutsToTheSize)
{
    // The size includes the terminating zero, so 4 leaves room for three characters of -1.25.
    EXPECT_EQ(fmt(nullptr, -1.25, 4), "-1.");
    // One character is left, and the sign gives way to the digit: a negative value cut this short
    // reads as positive.
    EXPECT_EQ(fmt(nullptr, -1.25, 2), "1");   // no lone sign
    EXPECT_EQ(fmt(nullptr, 1e10, 5), "1.0e");
    // Only the terminating zero fits.
    EXPECT_EQ(fmt(nullptr, 1.5, 1), "");
}


TEST(VFloat, ErrorValueIsContagiousAndSurvivesAStore)
{
    VFloat err = errorValue(), one = vf(1.0), r;
    EXPECT_EQ(bitsOf(err), ERROR_BITS);

    VFloatWork w;
    VFLOAT_unpack(nullptr, &err, &w);
    // In the working form the error is carried by a special exponent with all four mantissa words
    // zero, and pack has to turn that back into the stored pattern.
    EXPECT_EQ(w.exponent, VFLOAT_EXP_ERROR);
    EXPECT_EQ(w.mant[0] | w.mant[1] | w.mant[2] | w.mant[3], 0);
    VFLOAT_pack(nullptr, &w, &r);
    EXPECT_EQ(bitsOf(r), ERROR_BITS);

    // The error value spreads from either operand, and the operation reports failure as well as
    // storing it.
    EXPECT_EQ(VFLOAT_add(nullptr, &err, &one, &r), TS_FAIL);
    EXPECT_EQ(bitsOf(r), ERROR_BITS);
    EXPECT_EQ(VFLOAT_sub(nullptr, &one, &err, &r), TS_FAIL);
    EXPECT_EQ(VFLOAT_mul(nullptr, &err, &one, &r), TS_FAIL);
    EXPECT_EQ(VFLOAT_div(nullptr, &one, &err, &r), TS_FAIL);
    // Negation reports success even for the error value and does not flip its sign, which would
    // make a second error pattern.
    EXPECT_EQ(VFLOAT_neg(nullptr, &err, &r), TS_OK);
    EXPECT_EQ(bitsOf(r), ERROR_BITS);

    // The text form of the error is ERR together with a failure status, so callers that ignore the
    // status still see it.
    char out[8];
    EXPECT_EQ(VFLOAT_format(nullptr, &err, out, sizeof out), TS_FAIL);
    EXPECT_STREQ(out, "ERR");

    // Infinities and NaNs from elsewhere read as the error value too.
    VFloat inf = vf(-INFINITY), nan = vf(NAN);
    // The sign of the infinity and the mantissa of the NaN do not matter; both come out as the one
    // error pattern.
    EXPECT_EQ(VFLOAT_add(nullptr, &inf, &one, &r), TS_FAIL);
    EXPECT_EQ(VFLOAT_mul(nullptr, &nan, &one, &r), TS_FAIL);
    EXPECT_EQ(bitsOf(r), ERROR_BITS);
}


TEST(VFloat, OverflowAndUnderflow)
{
    VFloat big = vf(1e300), tiny = vf(1e-300), r;
    // The true product is 1e600, far above the largest double; the division below reaches the same
    // size by another way.
    EXPECT_EQ(VFLOAT_mul(nullptr, &big, &big, &r), TS_FAIL);
    EXPECT_EQ(bitsOf(r), ERROR_BITS);
    EXPECT_EQ(VFLOAT_div(nullptr, &big, &tiny, &r), TS_FAIL);

    // Underflow is no failure: 1e-600 becomes plain zero and the status stays TS_OK.
    EXPECT_EQ(VFLOAT_mul(nullptr, &tiny, &tiny, &r), TS_OK);
    EXPECT_EQ(bitsOf(r), 0u);
    EXPECT_EQ(VFLOAT_div(nullptr, &tiny, &big, &r), TS_OK);
    EXPECT_EQ(bitsOf(r), 0u);
    // This is the smallest normal double. Half of it would be a denormal, which is not produced:
    // the result is zero.
    VFloat least = vf(2.2250738585072014e-308), half = vf(0.5);
    EXPECT_EQ(VFLOAT_mul(nullptr, &least, &half, &r), TS_OK);
    EXPECT_EQ(bitsOf(r), 0u);

    // Here the sum itself leaves the range: both operands are valid, but doubling the largest one
    // needs an exponent that does not exist.
    VFloat maxv = vf(1.7976931348623157e308);
    EXPECT_EQ(VFLOAT_add(nullptr, &maxv, &maxv, &r), TS_FAIL);
}


TEST(VFloat, AddKeepsTheLargerOperandBeyond63Bits)
{
    // 1e30 is a little below 2 to the 100th, so 1.0 lies more than 63 bits under it and is
    // dropped. Both operand orders are tried, since the smaller one may come first.
    VFloat a = vf(1e30), b = vf(1.0), r;
    VFLOAT_add(nullptr, &a, &b, &r);
    EXPECT_EQ(bitsOf(r), bitsOf(a));
    VFLOAT_add(nullptr, &b, &a, &r);
    EXPECT_EQ(bitsOf(r), bitsOf(a));
    // Exact subtraction rounded toward zero would give the double just below 1.0. With the small
    // operand dropped, 1.0 comes back unchanged.
    VFloat c = vf(-1e-30);
    VFLOAT_add(nullptr, &b, &c, &r);
    EXPECT_EQ(bitsOf(r), bitsOf(b));
}


TEST(VFloat, ToLong)
{
    struct Case { double value; int16_t status; int32_t result; };
    // The fraction is cut toward zero before the range counts, so 2147483647.9 fits and -1.9 gives
    // -1. The negative side reaches one further than the positive: -2147483648 fits, 2147483648
    // does not.
    const Case cases[] = {
        { 4294967296.0, TS_FAIL, 0 },          // 2^32
        { 2147483648.0, TS_FAIL, 0 },          // 2^31 does not fit either
        { 3000000000.0, TS_FAIL, 0 },
        { -2147483649.0, TS_FAIL, 0 },
        { -2147483648.0, TS_OK, INT32_MIN },
        { 2147483647.9, TS_OK, INT32_MAX },
        { -1.9, TS_OK, -1 },
        { 1.9, TS_OK, 1 },
        { 0.75, TS_OK, 0 },
        { -0.0, TS_OK, 0 },
        { 1e300, TS_FAIL, 0 },
    };
    for (const Case& c : cases) {
        VFloat v = vf(c.value);
        // A start value that no case expects proves that failures store 0 and do not leave the
        // target alone.
        int32_t out = 12345;
        EXPECT_EQ(VFLOAT_toLong(nullptr, &v, &out), c.status) << c.value;
        EXPECT_EQ(out, c.result) << c.value;
    }
    VFloat err = errorValue();
    int32_t out = 1;
    EXPECT_EQ(VFLOAT_toLong(nullptr, &err, &out), TS_FAIL);
    EXPECT_EQ(out, 0);
}


TEST(VFloat, FromLongIsExact)
{
    // A double has 53 significant bits, so any 32-bit integer fits without loss. INT32_MIN is the
    // special one, because its magnitude does not fit an int32_t.
    const int32_t values[] = { 0, 1, -1, 10, 1000000007, INT32_MAX, INT32_MIN };
    for (int32_t n : values) {
        VFloat v;
        VFLOAT_fromLong(nullptr, n, &v);
        EXPECT_EQ(dbl(v), (double)n);
        int32_t back;
        EXPECT_EQ(VFLOAT_toLong(nullptr, &v, &back), TS_OK);
        EXPECT_EQ(back, n);
    }
}


TEST(VFloat, CompareAndNegate)
{
    VFloat mz = vf(-0.0), pz = vf(0.0), a = vf(-2.0), b = vf(-1.0), c = vf(3.0), r;
    // Unlike the hardware comparison, this one puts minus zero below plus zero.
    EXPECT_EQ(VFLOAT_cmp(nullptr, &mz, &pz), -1);
    EXPECT_EQ(VFLOAT_cmp(nullptr, &pz, &mz), 1);
    // Among negative numbers the larger magnitude is the smaller value, so -2 comes before -1.
    EXPECT_EQ(VFLOAT_cmp(nullptr, &a, &b), -1);
    EXPECT_EQ(VFLOAT_cmp(nullptr, &b, &a), 1);
    EXPECT_EQ(VFLOAT_cmp(nullptr, &c, &a), 1);
    EXPECT_EQ(VFLOAT_cmp(nullptr, &c, &c), 0);

    // Negating either zero gives plus zero, so negation does not produce a minus zero.
    VFLOAT_neg(nullptr, &mz, &r);
    EXPECT_EQ(bitsOf(r), 0u);
    VFLOAT_neg(nullptr, &pz, &r);
    EXPECT_EQ(bitsOf(r), 0u);
    VFLOAT_neg(nullptr, &c, &r);
    EXPECT_EQ(dbl(r), -3.0);
}


// Stored denormals have no place in the working form: they read as zero.
TEST(VFloat, DenormalsReadAsZero)
{
    // The operand is the smallest denormal. Its exponent is read as 0, but the working form still
    // keeps its sign.
    VFloat d = vf(-4.9e-324), one = vf(1.0), r;
    VFloatWork w;
    VFLOAT_unpack(nullptr, &d, &w);
    EXPECT_EQ(w.exponent, 0);
    EXPECT_EQ(w.sign, 1);
    VFLOAT_add(nullptr, &d, &one, &r);
    EXPECT_EQ(dbl(r), 1.0);
}


namespace {

// Doubles with exponents spread over a range where neither result nor
// operands leave the normal numbers.
double randomDouble(std::mt19937_64& rng, int spread)
{
    // The mantissa lies between 1 and 2, so the second draw alone sets the binary exponent.
    std::uniform_real_distribution<double> mant(1.0, 2.0);
    std::uniform_int_distribution<int> exp(-spread, spread);
    std::uniform_int_distribution<int> sign(0, 1);
    double d = std::ldexp(mant(rng), exp(rng));
    // One value in eight is cut to 20 bits after the leading one. For a value between 8 and 16 the
    // exponent is 3: it is scaled by 2 to the 17th, floored to a whole number and scaled back.
    // Products of two such values fit a double exactly.
    if (rng() % 8 == 0)                        // some short mantissas
        d = std::ldexp(std::floor(std::ldexp(d, 20 - std::ilogb(d))), std::ilogb(d) - 20);
    return sign(rng) ? -d : d;
}

struct OpCase {
    const char* name;
    int16_t (*soft)(GSV*, const VFloat*, const VFloat*, VFloat*);
    double (*hard)(double, double);
    // True where a result that differs from the hardware's must be the smaller one in magnitude.
    bool neverAbove;
};

double hardAdd(double a, double b) { return a + b; }
double hardSub(double a, double b) { return a - b; }
double hardMul(double a, double b) { return a * b; }
double hardDiv(double a, double b) { return a / b; }

// Distance in units of the last place between two finite doubles of one sign.
int64_t ulps(double a, double b)
{
    // Bit patterns of finite doubles with one sign are ordered like integers, so their difference
    // counts the representable steps between them: 1.0 and the next double give 1.
    int64_t x, y;
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    return x > y ? x - y : y - x;
}

}  // namespace


// Each operation against the hardware rounding toward zero. A product or
// quotient may lie one unit below, never above (the lower columns and the
// last bits are not computed); a sum of mixed signs may lie one unit above
// (the bits shifted out of the smaller operand are not subtracted). The
// exponents stay within 50 of each other: beyond 63 the larger operand is
// the result as it stands, by design.
TEST(VFloat, ArithmeticAgainstHardwareRoundedTowardZero)
{
    const OpCase ops[] = {
        { "add", VFLOAT_add, hardAdd, false },
        { "sub", VFLOAT_sub, hardSub, false },
        { "mul", VFLOAT_mul, hardMul, true },
        { "div", VFLOAT_div, hardDiv, true },
    };
    const int N = 20000;
    // A fixed seed makes a failing pair come up again on the next run.
    std::mt19937_64 rng(13579);
    int saved = std::fegetround();
    for (const OpCase& op : ops) {
        int same = 0, counted = 0;
        for (int i = 0; i < N; i++) {
            double a = randomDouble(rng, 25), b = randomDouble(rng, 25);
            // For add, every fifth pair nearly cancels. The factor is 1 + k / 2^40 with k from 0
            // to 999, so k = 1 leaves a sum of only about -a / 2^40, and k = 0 leaves zero, which
            // is passed over below.
            if (i % 5 == 0)                    // near cancellation
                b = -a * (1 + std::ldexp((double)(rng() % 1000), -40));
            std::fesetround(FE_TOWARDZERO);
            // Volatile makes these run-time values, so the operation is carried out under the
            // rounding mode just set.
            volatile double va = a, vb = b;
            double want = op.hard(va, vb);
            // Restored straight after the one operation, so that the generator, the checks and the
            // printing run in the usual mode.
            std::fesetround(saved);
            // The software form turns denormals into zero, so only normal results can be compared
            // by units of the last place.
            if (want == 0 || !std::isnormal(want))
                continue;
            VFloat x = vf(a), y = vf(b), r;
            ASSERT_EQ(op.soft(nullptr, &x, &y, &r), TS_OK);
            double got = dbl(r);
            counted++;
            if (got == want) {
                same++;
                continue;
            }
            // The signs must agree before ulps is called, which is valid only for two values of
            // one sign.
            ASSERT_TRUE(std::signbit(got) == std::signbit(want)) << op.name << " " << a << " " << b;
            if (op.neverAbove) {
                // Equal results were counted above, so a strict comparison is right here.
                ASSERT_LT(std::fabs(got), std::fabs(want)) << op.name << " " << a << " " << b;
            }
            ASSERT_LE(ulps(got, want), 1) << op.name << " " << a << " " << b;
        }
        double share = 100.0 * same / counted;
        std::printf("[ share    ] %s: %.2f%% of %d bit-identical\n", op.name, share, counted);
        RecordProperty(std::string(op.name) + "_identical_percent", std::to_string(share));
        EXPECT_GT(share, 99.0) << op.name;
    }
}


// Parsing against strtod: at most one unit in the last place, toward zero.
TEST(VFloat, ParseAgainstStrtod)
{
    std::mt19937_64 rng(86420);
    int same = 0;
    const int N = 20000;
    for (int i = 0; i < N; i++) {
        char text[64];
        int digits = 1 + (int)(rng() % 17);
        // A position of 0 or of digits gives a number without a point; the others put it between
        // two digits.
        int pointAt = (int)(rng() % (digits + 1));
        int n = 0;
        for (int k = 0; k < digits; k++) {
            if (k == pointAt && k > 0)
                text[n++] = '.';
            // The first digit is 1 to 9, so the value is not zero and has no leading zeros.
            text[n++] = (char)('0' + (k == 0 ? 1 + rng() % 9 : rng() % 10));
        }
        // Half of the texts get an exponent from -60 to 60. With at most 17 digits the value stays
        // below 1e77, so neither overflow nor underflow can occur.
        if (rng() % 2)
            n += std::snprintf(text + n, sizeof text - n, "e%d", (int)(rng() % 121) - 60);
        text[n] = 0;

        VFloat v;
        ASSERT_EQ(VFLOAT_parse(nullptr, text, &v), TS_OK) << text;
        double got = dbl(v), want = std::strtod(text, nullptr);
        if (got == want) {
            same++;
            continue;
        }
        // The texts have no sign, so lower also means nearer to zero. strtod rounds to nearest,
        // and a truncated result is then either the same or the double just below.
        ASSERT_LT(got, want) << text;
        ASSERT_LE(ulps(got, want), 1) << text;
    }
    std::printf("[ share    ] parse: %.2f%% of %d equal to strtod\n", 100.0 * same / N, N);
}


// What is written reads back within the nine decimals that it carries.
TEST(VFloat, FormatReadsBack)
{
    std::mt19937_64 rng(97531);
    for (int i = 0; i < 5000; i++) {
        double d = randomDouble(rng, 200);
        VFloat v = vf(d), back;
        char out[64];
        ASSERT_EQ(VFLOAT_format(nullptr, &v, out, sizeof out), TS_OK);
        ASSERT_EQ(VFLOAT_parse(nullptr, out, &back), TS_OK) << out;
        double rel = std::fabs(dbl(back) - d) / std::fabs(d);
        // In the plain form from 1 to 2^31 the ninth decimal bounds the error. In the exponent
        // form the mantissa is at least 1, so nine decimals keep the relative error within 2e-9.
        double bound = std::fabs(d) >= 1 && std::fabs(d) < 2147483648.0
                           ? 1e-9 * std::max(1.0, 1.0 / std::fabs(d)) + 1e-15
                           : 2e-9;
        // Below one, nine decimals bound the absolute error, so the relative one grows as the
        // value shrinks: 0.001 is allowed 1e-6. This replaces the bound chosen above.
        if (std::fabs(d) < 1)
            bound = 1e-9 / std::fabs(d) + 1e-15;
        ASSERT_LE(rel, bound) << d << " -> " << out;
    }
}
