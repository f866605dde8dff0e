// Formatted scanning.
//
// Two cursors walk the text and the format under the character set of
// the context's locale; the text is read with a peek and an advance, so a
// field stops on the character that ends it and leaves it for what
// follows. Targets come from the variable arguments or from a counted
// array; the array carries sizes, so a format from data can neither name
// a target that was not passed nor write past a buffer.
#include "kernel/scanf.h"

#include <cstdarg>
#include <cstring>

#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/gsv.h"
#include "kernel/loc.h"
#include "kernel/locale_rec.h"
#include "kernel/port.h"
#include "kernel/vfloat.h"

namespace {

const int32_t kNoWidth     = -1;
const int32_t kNumberChars = 255;   // the longest number text of "f"

// Where the targets come from: the variable arguments, or a counted array.
struct ScanSource {
    va_list*          args;
    const ScanTarget* targets;     // NULL: take them from args
    int32_t           count;
    int32_t           next;
};

struct Scan {
    GSV*        gsv;
    Locale*     loc;
    CharSet*    cs;
    CharCursor  text;
    CharCursor  format;
    const char* formatText;
    ScanSource* source;
};

struct Directive {
    bool     suppress;
    int32_t  width;                // kNoWidth when none was given
    uint32_t size;                 // 'h', 'l' or 0
    uint32_t letter;
};

// A target: its address and the bytes it holds (-1 when not known).
struct Target {
    void*   address;
    int32_t size;
};

enum FieldResult {
    FIELD_STORED,
    FIELD_STOP,       // nothing to read: the scan ends quietly
    FIELD_INVALID,    // the format cannot be applied
};

}  // namespace


static int16_t scanPeek(Scan* s, uint32_t* code)
{
    return CS_currchar(s->cs, &s->text, code);
}


static void scanAdvance(Scan* s)
{
    uint32_t code;
    CS_nextchar(s->cs, &s->text, &code);
}


static bool scanIsSpace(Scan* s, uint32_t code)
{
    return (LOC_ctype(s->loc, code) & LOC_SPACE) != 0;
}


static void scanSkipSpace(Scan* s)
{
    uint32_t code;
    while (scanPeek(s, &code) > 0 && scanIsSpace(s, code))
        scanAdvance(s);
}


// The next character of the format, 0 at its end.
static uint32_t scanFormatNext(Scan* s)
{
    uint32_t code;
    return CS_nextchar(s->cs, &s->format, &code) > 0 ? code : 0;
}


static int32_t scanDigitValue(uint32_t code, int32_t base)
{
    if (code >= '0' && code <= '9')
        return (int32_t)(code - '0');
    if (base == 16 && code >= 'a' && code <= 'f')
        return (int32_t)(code - 'a' + 10);
    if (base == 16 && code >= 'A' && code <= 'F')
        return (int32_t)(code - 'A' + 10);
    return -1;
}


// Reads digits while the width allows; the number of digits read. The
// value wraps at 32 bits, as the store does.
static int32_t scanDigits(Scan* s, int32_t base, int32_t width, uint32_t* value)
{
    int32_t n = 0;
    uint32_t code;
    while ((width == kNoWidth || n < width) && scanPeek(s, &code) > 0) {
        int32_t digit = scanDigitValue(code, base);
        if (digit < 0)
            break;
        *value = *value * (uint32_t)base + (uint32_t)digit;
        scanAdvance(s);
        n++;
    }
    return n;
}


static void scanStoreInteger(const Directive& d, void* target, uint32_t value)
{
    if (d.size == 'h') {
        int16_t v = (int16_t)(uint16_t)value;
        std::memcpy(target, &v, sizeof v);
    } else {
        int32_t v = (int32_t)value;
        std::memcpy(target, &v, sizeof v);
    }
}


// d: an optional '-' (not counted against the width) and decimal digits.
static FieldResult scanDecimal(Scan* s, const Directive& d, void* target)
{
    scanSkipSpace(s);
    uint32_t code, value = 0;
    bool negative = scanPeek(s, &code) > 0 && code == '-';
    if (negative)
        scanAdvance(s);
    if (scanDigits(s, 10, d.width, &value) == 0)
        return FIELD_STOP;
    if (target != nullptr)
        scanStoreInteger(d, target, negative ? 0u - value : value);
    return FIELD_STORED;
}


// x, X: an optional "0x" or "0X" (not counted against the width) and
// hexadecimal digits; a '0' without the 'x' is a digit.
static FieldResult scanHex(Scan* s, const Directive& d, void* target)
{
    scanSkipSpace(s);
    uint32_t code, value = 0;
    int32_t width = d.width;
    bool taken = false;
    if (scanPeek(s, &code) > 0 && code == '0') {
        scanAdvance(s);
        taken = true;
        if (scanPeek(s, &code) > 0 && (code == 'x' || code == 'X'))
            scanAdvance(s);
        else if (width != kNoWidth)
            width--;
    }
    if (scanDigits(s, 16, width, &value) == 0 && !taken)
        return FIELD_STOP;
    if (target != nullptr)
        scanStoreInteger(d, target, value);
    return FIELD_STORED;
}


// s: characters up to white space or the end, at most the width. A word
// longer than bound bytes is cut there when cutAtBound is set (the bound
// is the width), else it ends the scan unstored.
static FieldResult scanWord(Scan* s, const Directive& d, char* target, int32_t bound,
                            bool cutAtBound)
{
    scanSkipSpace(s);
    uint32_t start = s->text.position;
    int32_t chars = 0;
    uint32_t code;
    while ((d.width == kNoWidth || chars < d.width) && scanPeek(s, &code) > 0
           && !scanIsSpace(s, code)) {
        // Read on a copy first: the bytes a character takes include any
        // shift codes before it.
        CharCursor probe = s->text;
        CS_nextchar(s->cs, &probe, &code);
        if (target != nullptr && (int64_t)(probe.position - start) > bound) {
            if (!cutAtBound)
                return FIELD_STOP;
            break;
        }
        s->text = probe;
        chars++;
    }
    uint32_t length = s->text.position - start;
    if (chars == 0)
        return FIELD_STOP;
    if (target != nullptr) {
        std::memcpy(target, s->text.text + start, length);
        target[length] = '\0';
    }
    return FIELD_STORED;
}


static bool scanIsNumberChar(uint32_t code)
{
    return (code >= '0' && code <= '9') || code == '.' || code == ',' || code == 'e'
        || code == 'E';
}


// f: an optional sign, then digits, '.', ',', 'e' and 'E' (so a sign
// after the 'e' ends the number), read by the VFloat parser.
static FieldResult scanFloat(Scan* s, const Directive& d, void* target)
{
    scanSkipSpace(s);
    char number[kNumberChars + 1];
    int32_t length = 0, taken = 0;
    int32_t width = d.width == kNoWidth || d.width > kNumberChars ? kNumberChars : d.width;
    uint32_t code;
    if (scanPeek(s, &code) > 0 && (code == '+' || code == '-')) {
        number[length++] = (char)code;
        scanAdvance(s);
    }
    while (taken < width && length < kNumberChars && scanPeek(s, &code) > 0
           && scanIsNumberChar(code)) {
        number[length++] = (char)code;
        scanAdvance(s);
        taken++;
    }
    number[length] = '\0';
    VFloat value;
    if (taken == 0 || VFLOAT_parse(s->gsv, number, &value) != TS_OK)
        return FIELD_STOP;
    if (target != nullptr)
        std::memcpy(target, &value, sizeof value);
    return FIELD_STORED;
}


// The next target, for a conversion that stores need bytes; false when
// a counted array has none left or this one is too small.
static bool scanTarget(ScanSource* src, int32_t need, Target* t)
{
    if (src->targets == nullptr) {
        t->address = va_arg(*src->args, void*);
        t->size = -1;
        return t->address != nullptr;
    }
    if (src->next >= src->count)
        return false;
    const ScanTarget& given = src->targets[src->next++];
    t->address = given.address;
    t->size = given.size;
    return t->address != nullptr && t->size >= need;
}


static int32_t scanNeed(const Directive& d)
{
    switch (d.letter) {
    case 'd':
    case 'x':
    case 'X':
        return d.size == 'h' ? (int32_t)sizeof(int16_t) : (int32_t)sizeof(int32_t);
    case 'f':
        return (int32_t)sizeof(VFloat);
    case 'n':
        return (int32_t)sizeof(int32_t);
    default:
        return 1;   // a word's NUL
    }
}


static bool scanKnownLetter(uint32_t letter)
{
    return letter == 'd' || letter == 'x' || letter == 'X' || letter == 's' || letter == 'f'
        || letter == 'n';
}


// One conversion; *stored rises for each field stored.
static FieldResult scanField(Scan* s, const Directive& d, int16_t* stored)
{
    if (!scanKnownLetter(d.letter))
        return FIELD_INVALID;
    bool store = !d.suppress || d.letter == 'n';
    bool counted = s->source->targets != nullptr;
    // Without sizes, only the width bounds a word.
    if (d.letter == 's' && store && !counted && d.width == kNoWidth)
        return FIELD_INVALID;
    Target t = {nullptr, -1};
    if (store && !scanTarget(s->source, scanNeed(d), &t))
        return FIELD_INVALID;

    FieldResult r;
    switch (d.letter) {
    case 'd':
        r = scanDecimal(s, d, t.address);
        break;
    case 'x':
    case 'X':
        r = scanHex(s, d, t.address);
        break;
    case 'f':
        r = scanFloat(s, d, t.address);
        break;
    case 's':
        r = scanWord(s, d, static_cast<char*>(t.address), counted ? t.size - 1 : d.width, !counted);
        break;
    default: {   // 'n'
        int32_t consumed = (int32_t)s->text.position;
        std::memcpy(t.address, &consumed, sizeof consumed);
        r = FIELD_STORED;
        break;
    }
    }
    if (r == FIELD_STORED && store)
        (*stored)++;
    return r;
}


// After '%': an optional '*', the width, 'l' or 'h', the letter.
static void scanDirective(Scan* s, Directive* d)
{
    uint32_t c = scanFormatNext(s);
    d->suppress = c == '*';
    if (d->suppress)
        c = scanFormatNext(s);
    d->width = kNoWidth;
    if (c >= '0' && c <= '9') {
        int32_t w = 0;
        for (; c >= '0' && c <= '9'; c = scanFormatNext(s))
            w = w > (INT32_MAX - 9) / 10 ? INT32_MAX : w * 10 + (int32_t)(c - '0');
        if (w > 0)   // a width of 0 limits nothing
            d->width = w;
    }
    d->size = 0;
    if (c == 'l' || c == 'h') {
        d->size = c;
        c = scanFormatNext(s);
    }
    d->letter = c;
}


// A literal character of the format: at the end of the text it passes;
// otherwise the text's character is consumed and must be the same.
static bool scanLiteral(Scan* s, uint32_t literal)
{
    uint32_t code;
    int16_t n = scanPeek(s, &code);
    if (n == 0)
        return true;
    scanAdvance(s);
    return n > 0 && code == literal;
}


static int16_t scanRun(Scan* s)
{
    int16_t stored = -1;
    for (;;) {
        uint32_t c;
        if (CS_nextchar(s->cs, &s->format, &c) <= 0)
            return stored;
        if (scanIsSpace(s, c)) {
            scanSkipSpace(s);
            continue;
        }
        if (c == '%') {
            uint32_t next;
            if (CS_currchar(s->cs, &s->format, &next) > 0 && next == '%') {
                scanFormatNext(s);
            } else {
                if (stored < 0)
                    stored = 0;
                Directive d;
                scanDirective(s, &d);
                FieldResult r = scanField(s, d, &stored);
                if (r == FIELD_INVALID) {
                    PORT_internalError(s->gsv, 0, "STR_sscanf: Invalid format (%s)", s->formatText);
                    return TS_FAIL;
                }
                if (r == FIELD_STOP)
                    return stored;
                continue;
            }
        }
        if (!scanLiteral(s, c))
            return stored;
    }
}


static int16_t scanText(GSV* gsv, const char* text, const char* format, ScanSource* source)
{
    Scan s;
    s.gsv = gsv;
    s.loc = gsv != nullptr ? gsv->locale : nullptr;
    s.cs = CS_contextCharSet(gsv);
    s.formatText = format;
    s.source = source;
    if (CS_cursorOpen(gsv, s.cs, &s.text, text, 0) != TS_OK
        || CS_cursorOpen(gsv, s.cs, &s.format, format, 0) != TS_OK)
        return TS_FAIL;
    return scanRun(&s);
}


int16_t STR_sscanf(GSV* gsv, const char* text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ScanSource source = {&args, nullptr, 0, 0};
    int16_t result = scanText(gsv, text, format, &source);
    va_end(args);
    return result;
}


int16_t STR_sscanfTargets(GSV* gsv, const char* text, const char* format,
                          const ScanTarget* targets, int32_t count)
{
    static const ScanTarget none = {nullptr, 0};
    ScanSource source = {nullptr, targets != nullptr ? targets : &none,
                         targets != nullptr ? count : 0, 0};
    return scanText(gsv, text, format, &source);
}
