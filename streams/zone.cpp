// Zone-filter support: numeric character references.
//
// A reference is a number sign with decimal digits, a number sign with
// "0x" and hexadecimal digits, or decimal digits alone. Its value is an
// ISO 8859-1 code, mapped to code page 850 when the locale's set is "850".
// A value the set cannot hold (above one byte in a single-byte set, not a
// well-formed code of at most the set's width in a multibyte one) is no
// reference at all, so the caller keeps the text as written instead of
// writing some other character.
#include "streams/zone.h"

#include <cstring>

#include "kernel/cs_builtin.h"
#include "kernel/gsv.h"
#include "kernel/loc.h"
#include "kernel/locale_rec.h"
#include "kernel/task.h"
#include "language/charset_def.h"

// Values saturate here: far above any code, never wrapping into range.
static const int64_t ZONE_REF_LIMIT = 0x10000000u;


// Every character after "0x" counts as a digit: 'A'-'F' and 'a'-'f' as
// 10-15, any other as its distance from '0' (so the value may go below 0,
// which no set holds).
static int64_t ZONE_hexValue(const char* p)
{
    int64_t v = 0;
    for (; *p; p++) {
        int c = (unsigned char)*p;
        int d = c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - '0';
        v = v * 16 + d;
        if (v > ZONE_REF_LIMIT || v < -ZONE_REF_LIMIT)
            v = v > 0 ? ZONE_REF_LIMIT : -ZONE_REF_LIMIT;
    }
    return v;
}


// Digits by the locale's classes; the value is read as a decimal number
// up to the first character that is not '0'-'9'.
static int64_t ZONE_decimalValue(Locale* loc, const char* p)
{
    int64_t v = 0;
    bool reading = true;
    for (; *p; p++) {
        if ((LOC_ctype(loc, (unsigned char)*p) & LOC_DIGIT) == 0)
            return 0;
        if (*p < '0' || *p > '9')
            reading = false;
        if (reading && v < ZONE_REF_LIMIT)
            v = v * 10 + (*p - '0');
    }
    return v;
}


// Whether a set can hold the code as one character.
static bool ZONE_fits(CharSet* cs, uint32_t code)
{
    if (cs == nullptr || cs->type != CS_TYPE_MULTI)
        return code <= 0xFF;
    int bytes = 0;
    for (uint32_t rest = code; rest != 0; rest >>= 8) {
        if ((rest & 0xFF) == 0)
            return false;  // a zero byte below the highest one
        bytes++;
    }
    return bytes <= (cs->maxBytes > 0 ? cs->maxBytes : 1);
}


uint32_t ZONE_numericRef(GSV* gsv, const char* name)
{
    Locale* loc = LOC_current(gsv);
    const char* p = name;
    if (*p == '#')
        p++;
    int64_t value = p[0] == '0' && p[1] == 'x' ? ZONE_hexValue(p + 2) : ZONE_decimalValue(loc, p);
    if (value <= 0)
        return 0;
    uint32_t v = (uint32_t)value;

    CharSet* cs = loc != nullptr ? loc->charSet : nullptr;
    bool to850 = cs == nullptr || cs->name == nullptr || std::strncmp(cs->name, "850", 3) == 0;
    if (to850)
        return v <= 0xFF ? CS_map8859To850[v] : 0;
    return ZONE_fits(cs, v) ? v : 0;
}
