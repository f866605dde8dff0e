// Software floating numbers: VFloat arithmetic, comparison and text.
//
// Every operation unpacks its operands into the working form, computes
// with integers only and packs the result. Nothing rounds: shifted-out
// bits are dropped, the lower columns of a product are not summed and
// division stops after four 16-bit quotient digits, so results lean
// toward zero. The working form keeps 11 bits below a double's fraction,
// which is why most results still match a double rounded toward zero.
#include "kernel/vfloat.h"

#include "kernel/gsv.h"
#include "kernel/loc.h"
#include "kernel/locale_rec.h"
#include "kernel/printf.h"
#include "kernel/task.h"

static const uint64_t TOP_BIT = 0x8000000000000000ull;


static uint64_t mantOf(const VFloatWork* w)
{
    return ((uint64_t)w->mant[0] << 48) | ((uint64_t)w->mant[1] << 32)
         | ((uint64_t)w->mant[2] << 16) | (uint64_t)w->mant[3];
}


static void setMant(VFloatWork* w, uint64_t m)
{
    w->mant[0] = (uint16_t)(m >> 48);
    w->mant[1] = (uint16_t)(m >> 32);
    w->mant[2] = (uint16_t)(m >> 16);
    w->mant[3] = (uint16_t)m;
}


static void setZero(VFloatWork* w)
{
    w->sign = 0;
    w->exponent = 0;
    setMant(w, 0);
}


static void setError(VFloatWork* w)
{
    w->sign = 0;
    w->exponent = VFLOAT_EXP_ERROR;
    setMant(w, 0);
}


static bool isError(const VFloatWork* w)
{
    return w->exponent >= VFLOAT_EXP_ERROR;
}


static bool isZero(const VFloatWork* w)
{
    return w->exponent == 0 && mantOf(w) == 0;
}


static void setWork(VFloatWork* w, int32_t sign, uint16_t exponent, uint64_t m)
{
    w->sign = sign;
    w->exponent = exponent;
    setMant(w, m);
}


// Shifts the top bit into place. The exponent is carried as an int so
// that a result below the smallest exponent is seen and becomes zero
// instead of wrapping round into the error value.
static void normalise(VFloatWork* w, int32_t sign, int32_t exponent, uint64_t m)
{
    if (m == 0) {
        setZero(w);
        return;
    }
    int shift = __builtin_clzll(m);
    m <<= shift;
    exponent -= shift;
    if (exponent > VFLOAT_EXP_ERROR - 1)
        setError(w);
    else if (exponent < 1)
        setZero(w);
    else
        setWork(w, sign, (uint16_t)exponent, m);
}


// Working-form constants, all exact.
static const VFloatWork W_ONE  = { 0, 1023, { 0x8000, 0, 0, 0 } };
static const VFloatWork W_HALF = { 0, 1022, { 0x8000, 0, 0, 0 } };
static const VFloatWork W_TEN  = { 0, 1026, { 0xA000, 0, 0, 0 } };
static const VFloatWork W_1E9  = { 0, 1052, { 0xEE6B, 0x2800, 0, 0 } };


static void workFromLong(int32_t value, VFloatWork* out)
{
    uint32_t mag = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    normalise(out, value < 0 ? 1 : 0, 1054, (uint64_t)mag << 32);
}


static int16_t workToLong(const VFloatWork* w, int32_t* out)
{
    *out = 0;
    if (w->exponent <= 1022)
        return TS_OK;
    if (w->exponent > 1054)
        return TS_FAIL;
    uint32_t mag = (uint32_t)(mantOf(w) >> (32 + 1054 - w->exponent));
    // Magnitudes from 2^31 up do not fit, except the most negative long.
    if (mag > 0x7FFFFFFFu && !(w->sign && mag == 0x80000000u))
        return TS_FAIL;
    *out = w->sign ? (int32_t)(0u - mag) : (int32_t)mag;
    return TS_OK;
}


static int16_t workCmp(const VFloatWork* a, const VFloatWork* b)
{
    if (a->sign != b->sign)
        return a->sign ? -1 : 1;
    int order = 0;
    if (a->exponent != b->exponent)
        order = a->exponent < b->exponent ? -1 : 1;
    else {
        uint64_t ma = mantOf(a), mb = mantOf(b);
        if (ma != mb)
            order = ma < mb ? -1 : 1;
    }
    return (int16_t)(a->sign ? -order : order);
}


static void workAdd(const VFloatWork* a, const VFloatWork* b, VFloatWork* out)
{
    if (isError(a) || isError(b)) {
        setError(out);
        return;
    }
    int32_t ea = a->exponent, eb = b->exponent;
    if (ea - eb > 63) {
        *out = *a;
        return;
    }
    if (eb - ea > 63) {
        *out = *b;
        return;
    }
    uint64_t ma = mantOf(a), mb = mantOf(b);
    int32_t exponent = ea;
    if (ea >= eb)
        mb >>= ea - eb;
    else {
        ma >>= eb - ea;
        exponent = eb;
    }
    if (a->sign == b->sign) {
        uint64_t sum = ma + mb;
        if (sum < ma) {
            sum = (sum >> 1) | TOP_BIT;
            exponent++;
        }
        normalise(out, a->sign, exponent, sum);
    } else if (ma >= mb) {
        normalise(out, a->sign, exponent, ma - mb);
    } else {
        normalise(out, b->sign, exponent, mb - ma);
    }
}


static void workSub(const VFloatWork* a, const VFloatWork* b, VFloatWork* out)
{
    VFloatWork nb = *b;
    nb.sign ^= 1;
    workAdd(a, &nb, out);
}


// The upper half of the 128-bit product, summed column by column from
// 16-bit partial products. Column 3 is summed only for its carry into the
// upper half; columns 0 to 2 are left out, so the result is truncated.
static void workMul(const VFloatWork* a, const VFloatWork* b, VFloatWork* out)
{
    if (isError(a) || isError(b)) {
        setError(out);
        return;
    }
    uint32_t x[4], y[4];                // least significant first
    for (int i = 0; i < 4; i++) {
        x[i] = a->mant[3 - i];
        y[i] = b->mant[3 - i];
    }
    uint64_t product = 0;
    uint64_t acc = 0;
    for (int col = 3; col <= 6; col++) {
        for (int i = 0; i < 4; i++) {
            int j = col - i;
            if (j >= 0 && j < 4)
                acc += (uint64_t)x[i] * y[j];
        }
        if (col > 3)
            product |= (acc & 0xFFFF) << (16 * (col - 4));
        acc >>= 16;
    }
    product |= (acc & 0xFFFF) << 48;
    int32_t exponent = (int32_t)a->exponent + b->exponent - 1022;
    normalise(out, a->sign ^ b->sign, exponent, product);
}


// r (5 words, most significant first) -= q * d (4 words). Answers true
// when the difference went below zero.
static bool subtractMultiple(uint16_t r[5], uint32_t q, const uint16_t d[4])
{
    uint32_t carry = 0, borrow = 0;
    for (int i = 4; i >= 0; i--) {
        uint32_t t = carry + (i > 0 ? q * d[i - 1] : 0);
        carry = t >> 16;
        uint32_t sub = (t & 0xFFFF) + borrow;
        borrow = r[i] < sub ? 1 : 0;
        r[i] = (uint16_t)(r[i] - sub);
    }
    return borrow != 0 || carry != 0;
}


// r += d; answers true when the sum carried out of the top word.
static bool addBack(uint16_t r[5], const uint16_t d[4])
{
    uint32_t carry = 0;
    for (int i = 4; i >= 0; i--) {
        uint32_t t = (uint32_t)r[i] + (i > 0 ? d[i - 1] : 0) + carry;
        r[i] = (uint16_t)t;
        carry = t >> 16;
    }
    return carry != 0;
}


// Schoolbook long division in 16-bit digits, each estimated from the
// divisor's first word and corrected downward.
static void workDiv(const VFloatWork* a, const VFloatWork* b, VFloatWork* out)
{
    if (isError(a) || isError(b) || b->mant[0] == 0) {
        setError(out);
        return;
    }
    int32_t exponent = (int32_t)a->exponent - b->exponent + 1022;
    uint64_t dividend = mantOf(a);
    if (a->mant[0] >= b->mant[0]) {
        dividend >>= 1;
        exponent++;
    }
    uint16_t r[5] = { (uint16_t)(dividend >> 48), (uint16_t)(dividend >> 32),
                      (uint16_t)(dividend >> 16), (uint16_t)dividend, 0 };
    const uint16_t* d = b->mant;
    uint64_t quotient = 0;
    for (int k = 0; k < 4; k++) {
        uint32_t q;
        if (r[0] >= d[0])
            q = 0xFFFF;
        else
            q = (((uint32_t)r[0] << 16) | r[1]) / d[0];
        bool negative = subtractMultiple(r, q, d);
        while (negative) {
            q--;
            if (addBack(r, d))
                negative = false;
        }
        quotient = (quotient << 16) | q;
        // The remainder is now below the divisor: its top word is 0.
        r[0] = r[1]; r[1] = r[2]; r[2] = r[3]; r[3] = r[4]; r[4] = 0;
    }
    normalise(out, a->sign ^ b->sign, exponent, quotient);
}


static void workUnpack(const VFloat* v, VFloatWork* w)
{
    const uint8_t* b = v->byte;
    uint64_t bits = 0;
    for (int i = 0; i < 8; i++)
        bits = (bits << 8) | b[i];
    int32_t sign = (int32_t)(bits >> 63);
    uint16_t exponent = (uint16_t)((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & 0x000FFFFFFFFFFFFFull;
    if (exponent == VFLOAT_EXP_ERROR) {
        // Infinities, NaNs and the packed error value all read back as
        // the error value, so it survives a store.
        setError(w);
    } else if (exponent == 0) {
        // No denormals: anything with exponent 0 is zero, sign kept.
        setWork(w, sign, 0, 0);
    } else {
        setWork(w, sign, exponent, TOP_BIT | (fraction << 11));
    }
}


static void workPack(const VFloatWork* w, VFloat* v)
{
    uint64_t bits;
    if (isError(w))
        bits = (uint64_t)VFLOAT_EXP_ERROR << 52;
    else if (w->exponent == 0 || mantOf(w) == 0)
        bits = (uint64_t)(w->sign ? 1 : 0) << 63;
    else
        bits = ((uint64_t)(w->sign ? 1 : 0) << 63) | ((uint64_t)w->exponent << 52)
             | ((mantOf(w) >> 11) & 0x000FFFFFFFFFFFFFull);
    for (int i = 7; i >= 0; i--) {
        v->byte[i] = (uint8_t)bits;
        bits >>= 8;
    }
}


typedef void (*WorkOp)(const VFloatWork*, const VFloatWork*, VFloatWork*);

static int16_t applyOp(WorkOp op, const VFloat* a, const VFloat* b, VFloat* out)
{
    VFloatWork wa, wb, wr;
    workUnpack(a, &wa);
    workUnpack(b, &wb);
    op(&wa, &wb, &wr);
    workPack(&wr, out);
    return isError(&wr) ? TS_FAIL : TS_OK;
}


extern "C" int16_t VFLOAT_add(GSV*, const VFloat* a, const VFloat* b, VFloat* out)
{
    return applyOp(workAdd, a, b, out);
}


extern "C" int16_t VFLOAT_sub(GSV*, const VFloat* a, const VFloat* b, VFloat* out)
{
    return applyOp(workSub, a, b, out);
}


extern "C" int16_t VFLOAT_mul(GSV*, const VFloat* a, const VFloat* b, VFloat* out)
{
    return applyOp(workMul, a, b, out);
}


extern "C" int16_t VFLOAT_div(GSV*, const VFloat* a, const VFloat* b, VFloat* out)
{
    return applyOp(workDiv, a, b, out);
}


extern "C" int16_t VFLOAT_cmp(GSV*, const VFloat* a, const VFloat* b)
{
    VFloatWork wa, wb;
    workUnpack(a, &wa);
    workUnpack(b, &wb);
    return workCmp(&wa, &wb);
}


extern "C" int16_t VFLOAT_neg(GSV*, const VFloat* value, VFloat* out)
{
    VFloatWork w;
    workUnpack(value, &w);
    if (isZero(&w))
        w.sign = 0;
    else if (!isError(&w))
        w.sign ^= 1;
    workPack(&w, out);
    return TS_OK;
}


extern "C" int16_t VFLOAT_toLong(GSV*, const VFloat* value, int32_t* out)
{
    VFloatWork w;
    workUnpack(value, &w);
    return workToLong(&w, out);
}


extern "C" int16_t VFLOAT_fromLong(GSV*, int32_t value, VFloat* out)
{
    VFloatWork w;
    workFromLong(value, &w);
    workPack(&w, out);
    return TS_OK;
}


extern "C" int16_t VFLOAT_unpack(GSV*, const VFloat* value, VFloatWork* out)
{
    workUnpack(value, out);
    return TS_OK;
}


extern "C" int16_t VFLOAT_pack(GSV*, const VFloatWork* value, VFloat* out)
{
    workPack(value, out);
    return TS_OK;
}


// ---- text ----

static const char* skipSpace(Locale* loc, const char* p)
{
    while (*p && (LOC_ctype(loc, (uint8_t)*p) & 8))
        p++;
    return p;
}


// 10^n by square and multiply from the constant 10.
static void powerOfTen(uint32_t n, VFloatWork* out)
{
    VFloatWork result = W_ONE, base = W_TEN;
    while (n) {
        if (n & 1)
            workMul(&result, &base, &result);
        n >>= 1;
        if (n)
            workMul(&base, &base, &base);
    }
    *out = result;
}


// Scales by 10^-count. A count beyond what one power can hold is taken in
// steps, so that a small result is not lost to an overflowing power.
static void scaleByTen(VFloatWork* value, int64_t count)
{
    const int64_t STEP = 300;           // 10^300 still fits
    while (count != 0 && !isZero(value) && !isError(value)) {
        int64_t n = count > 0 ? count : -count;
        if (n > STEP)
            n = STEP;
        VFloatWork power;
        powerOfTen((uint32_t)n, &power);
        if (count > 0) {
            workDiv(value, &power, value);
            count -= n;
        } else {
            workMul(value, &power, value);
            count += n;
        }
    }
}


extern "C" int16_t VFLOAT_parse(GSV* gsv, const char* text, VFloat* out)
{
    Locale* loc = LOC_current(gsv);
    VFloatWork value = {}, digit;
    const char* p = skipSpace(loc, text ? text : "");
    int32_t sign = 0;
    if (*p == '-' || *p == '+') {
        sign = *p == '-';
        p++;
    }
    p = skipSpace(loc, p);

    int64_t decimals = 0;
    int32_t digits = 0;
    bool separator = false;
    for (;; p++) {
        if (*p >= '0' && *p <= '9') {
            workMul(&value, &W_TEN, &value);
            workFromLong(*p - '0', &digit);
            workAdd(&value, &digit, &value);
            digits++;
            decimals += separator;
        } else if (*p == '.' || *p == ',') {
            if (separator)
                break;
            separator = true;
        } else {
            break;
        }
    }
    if (digits == 0 || *p == '.' || *p == ',') {
        setZero(&value);
        workPack(&value, out);
        return TS_FAIL;
    }

    p = skipSpace(loc, p);
    if (*p == 'e' || *p == 'E') {
        p++;
        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = *p++ == '-';
        int64_t exponent = 0;
        for (; *p >= '0' && *p <= '9'; p++)
            if (exponent < 100000000)   // far beyond any representable value
                exponent = exponent * 10 + (*p - '0');
        decimals -= negative ? -exponent : exponent;
    }
    p = skipSpace(loc, p);
    if (*p == '%')
        decimals += 2;

    scaleByTen(&value, decimals);
    if (sign && !isZero(&value) && !isError(&value))
        value.sign = 1;
    workPack(&value, out);
    return isError(&value) ? TS_FAIL : TS_OK;
}


static char decimalChar(GSV* gsv)
{
    Locale* loc = LOC_current(gsv);
    return loc && loc->decimal ? (char)loc->decimal : '.';
}


// Brings a magnitude outside [2^-31, 2^31) into [1, 10), counting the
// decimal exponent that this takes.
static int32_t scaleForText(VFloatWork* w)
{
    int32_t dexp = 0;
    if (w->exponent >= 1054) {
        while (w->exponent > 1053) {
            workDiv(w, &W_1E9, w);
            dexp += 9;
        }
        while (workCmp(w, &W_TEN) >= 0) {
            workDiv(w, &W_TEN, w);
            dexp++;
        }
    } else if (w->exponent < 992) {
        while (w->exponent <= 992) {
            workMul(w, &W_1E9, w);
            dexp -= 9;
        }
        while (workCmp(w, &W_ONE) < 0) {
            workMul(w, &W_TEN, w);
            dexp--;
        }
    }
    return dexp;
}


extern "C" int16_t VFLOAT_format(GSV* gsv, const VFloat* value, char* out, int32_t size)
{
    VFloatWork w;
    workUnpack(value, &w);
    char dec = decimalChar(gsv);
    if (isError(&w)) {
        STR_snprintf(gsv, out, size, "ERR");
        return TS_FAIL;
    }
    if (isZero(&w)) {
        STR_snprintf(gsv, out, size, "0%c0", dec);
        return TS_OK;
    }
    bool negative = w.sign != 0;
    w.sign = 0;
    int32_t dexp = scaleForText(&w);

    int32_t whole, fraction;
    VFloatWork part;
    workToLong(&w, &whole);
    workFromLong(whole, &part);
    workSub(&w, &part, &part);
    workMul(&part, &W_1E9, &part);
    workAdd(&part, &W_HALF, &part);
    if (workCmp(&part, &W_1E9) >= 0) {
        if (dexp != 0 && whole == 9) {
            whole = 1;
            dexp++;
        } else {
            whole++;
        }
        workSub(&part, &W_1E9, &part);
    }
    workToLong(&part, &fraction);

    // The whole text is made here and then cut to the caller's size.
    char text[64];
    int32_t len = 0;
    if (negative && size > 2)
        text[len++] = '-';
    if (fraction != 0) {
        len += STR_snprintf(gsv, text + len, (int32_t)sizeof text - len, "%ld%c%09ld",
                            whole, dec, fraction);
        while (text[len - 1] == '0')
            text[--len] = 0;
    } else {
        len += STR_snprintf(gsv, text + len, (int32_t)sizeof text - len, "%ld%c0", whole, dec);
    }
    if (dexp != 0)
        STR_snprintf(gsv, text + len, (int32_t)sizeof text - len, "e%02d", dexp);
    STR_snprintf(gsv, out, size, "%s", text);
    return TS_OK;
}
