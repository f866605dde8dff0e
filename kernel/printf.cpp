// STR_sprintf: the library's one formatter, with its thin entry points,
// and the small text readers STR_atoi, STR_hexdigit and STR_readEscape.
//
// The format is walked with a CharCursor under the CharSet of the
// context's locale, so multibyte formats are read as characters; byte
// formats take a fast path that copies runs of literal text at once.
// Output goes to the end of what is written so far, every piece cut to
// the room left, and the walk stops when the room is used up: the rest of
// the format is then neither written nor checked.
//
// Arguments come as a counted list of typed words (kernel/printf.h), so a
// format taken from data can never reach past the arguments passed or
// read one kind as another: such a format is invalid.
#include "kernel/printf.h"

#include <cstring>

#include "files/fname.h"
#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/gsv.h"
#include "kernel/loc.h"
#include "kernel/locale_rec.h"
#include "kernel/msg.h"
#include "kernel/port.h"
#include "kernel/vfloat.h"
#include "language/cmapconv.h"
#include "language/date.h"

namespace {

enum : int32_t {
    F_LEFT  = 0x01,                     // "-"
    F_PLUS  = 0x02,                     // "+"
    F_SPACE = 0x04,                     // " "
    F_ALT   = 0x08,                     // "#", accepted, adds nothing
    F_ZERO  = 0x10,                     // "0"
    F_PREC  = 0x20,                     // a precision was given
    F_LONG  = 0x40,                     // "l", accepted, no effect
};

enum : int32_t {
    CLASS_DIGIT  = 0x04,
    CLASS_LETTER = 0x20,
    CONV_SIZE    = 256,                 // conversion buffer
    POSITIONS    = 10,                  // 0 is the value callback
    NUMBER_LIMIT = 0x3FFFFFFF,          // widths and precisions saturate here
    SOURCE_NEXT  = -1,                  // the next argument of the list
    SOURCE_PROC  = 0,                   // the value callback
};

const char LOWER_DIGITS[] = "0123456789abcdef";
const char UPPER_DIGITS[] = "0123456789ABCDEF";
const char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

struct PosEntry {
    int32_t isLong;
    int32_t letter;                     // 0: position unused
    StrArg  arg;
};

struct Formatter {
    GSV*              gsv;
    Locale*           loc;
    const uint8_t*    classes;          // the class table, NULL: ask LOC_ctype
    CharSet*          cs;
    CharCursor        cur;
    char*             dst;
    char*             end;              // the NUL goes here at the finish
    int32_t           room;             // bytes still free before the NUL
    const StrArgList* args;
    int32_t           next;             // first argument not consumed
    StrValueProc      proc;
    void*             procData;
    bool              positional;
    PosEntry          pos[POSITIONS];
};

struct Directive {
    int32_t flags;
    int32_t width;
    int32_t precision;
    char    sign;
};

}  // namespace


// ---- reading the format ----

// One character of a format that is not single-byte.
static int32_t readWideChar(Formatter* f, uint32_t* code)
{
    CharCursor* c = &f->cur;
    if ((c->flags & CS_CUR_WIDTH) == CS_CUR_UNITS16) {
        uint16_t unit;
        std::memcpy(&unit, c->text + c->position, 2);
        *code = unit;
        if (!unit)
            return 0;
        c->position += 2;
        return 2;
    }
    return CS_nextchar(f->cs, c, code);
}


// One character: its byte count (0 at the end, negative when malformed).
// Byte formats, the usual case, are read in line.
static inline int32_t readChar(Formatter* f, uint32_t* code)
{
    CharCursor* c = &f->cur;
    if ((c->flags & CS_CUR_WIDTH) != CS_CUR_BYTES)
        return readWideChar(f, code);
    uint8_t b = c->text[c->position];
    *code = b;
    if (!b)
        return 0;
    c->position++;
    return 1;
}


// The locale's class table when it has one (the built-in one without a
// locale), read in line; else its own answer.
static bool isDigit(Formatter* f, uint32_t code)
{
    if (f->classes)
        return (f->classes[code & 0xFF] & CLASS_DIGIT) != 0;
    return (LOC_ctype(f->loc, code) & CLASS_DIGIT) != 0;
}


static bool isLetter(Formatter* f, uint32_t code)
{
    return (LOC_ctype(f->loc, code) & CLASS_LETTER) != 0;
}


// ---- writing ----

static void putBytes(Formatter* f, const char* s, int32_t n)
{
    if (n > f->room)
        n = f->room;
    if (n <= 0)
        return;
    std::memcpy(f->end, s, (size_t)n);
    f->end += n;
    f->room -= n;
}


static void putRun(Formatter* f, char ch, int32_t n)
{
    if (n > f->room)
        n = f->room;
    if (n <= 0)
        return;
    std::memset(f->end, ch, (size_t)n);
    f->end += n;
    f->room -= n;
}


// A literal character of a format read through the set: appended whole or
// not at all. One that does not fit ends the output there, so that no
// later, shorter character is written after a gap.
static void putChar(Formatter* f, uint32_t code, int32_t count, uint32_t start)
{
    if (count < 0) {
        // Malformed: its bytes are copied as they stand.
        if (f->cur.position <= start)
            f->cur.position = start + 1;
        putBytes(f, (const char*)f->cur.text + start, (int32_t)(f->cur.position - start));
        return;
    }
    int32_t need = count + ((f->cur.flags & CS_CUR_SHIFTING) ? 4 : 0);
    if (need > f->room) {
        f->room = 0;
        return;
    }
    *f->end = 0;
    CS_charcat(f->cs, f->dst, code);
    char* newEnd = f->end + std::strlen(f->end);
    f->room -= (int32_t)(newEnd - f->end);
    f->end = newEnd;
}


// The integer steps: sign, padding, precision zeros and the digit text.
static void putDigits(Formatter* f, const Directive* d, const char* digits, int32_t n)
{
    int32_t wide = d->precision > n ? d->precision : n;
    int32_t pad = d->width - wide - (d->sign ? 1 : 0);
    int32_t zeros = d->precision - n;
    if (d->flags & F_ZERO) {
        if (d->sign)
            putBytes(f, &d->sign, 1);
        putRun(f, '0', pad);
        putRun(f, '0', zeros);
        putBytes(f, digits, n);
        return;
    }
    if (!(d->flags & F_LEFT))
        putRun(f, ' ', pad);
    if (d->sign)
        putBytes(f, &d->sign, 1);
    putRun(f, '0', zeros);
    putBytes(f, digits, n);
    if (d->flags & F_LEFT)
        putRun(f, ' ', pad);
}


// Digits of a magnitude, built from the right end of the conversion
// buffer. Zero makes no digits: the default precision supplies the "0".
static void putNumber(Formatter* f, const Directive* d, uintptr_t mag, int32_t base,
                      const char* table)
{
    char buf[CONV_SIZE];
    char* p = buf + CONV_SIZE - 1;
    *p = 0;
    if (base == 16) {
        for (; mag; mag >>= 4)
            *--p = table[mag & 15];
    } else if (base == 8) {
        for (; mag; mag >>= 3)
            *--p = table[mag & 7];
    } else {
        for (; mag > 0xFFFFFFFFu; mag /= 10)
            *--p = table[mag % 10];
        // Two digits a step.
        uint32_t m = (uint32_t)mag;
        for (; m >= 100; m /= 100) {
            p -= 2;
            std::memcpy(p, DIGIT_PAIRS + 2 * (m % 100), 2);
        }
        if (m >= 10) {
            p -= 2;
            std::memcpy(p, DIGIT_PAIRS + 2 * m, 2);
        } else if (m) {
            *--p = table[m];
        }
    }
    putDigits(f, d, p, (int32_t)(buf + CONV_SIZE - 1 - p));
}


static void putText(Formatter* f, const Directive* d, const char* text, int32_t len)
{
    int32_t pad = d->width - len;
    if (!(d->flags & F_LEFT))
        putRun(f, (d->flags & F_ZERO) ? '0' : ' ', pad);
    putBytes(f, text, len);
    if (d->flags & F_LEFT)
        putRun(f, ' ', pad);
}


// A text whose length the precision may cut.
static void putString(Formatter* f, const Directive* d, const char* text)
{
    int32_t len = (d->flags & F_PREC) ? (int32_t)strnlen(text, (size_t)d->precision)
                                      : (int32_t)std::strlen(text);
    putText(f, d, text, len);
}


static void putRoman(Formatter* f, const Directive* d, uint32_t value, bool upper)
{
    // R: upper-case letters written directly; every locale's upper case of
    // these seven letters is the same.
    const char* l = upper ? "MDCLXVI" : "mdclxvi";
    char buf[CONV_SIZE];
    int32_t n = 0;
    for (uint32_t k = value / 1000; k; k--)
        buf[n++] = l[0];
    n += STR_romanDigit(f->gsv, buf + n, (int32_t)(value / 100 % 10), l[0], l[1], l[2]);
    n += STR_romanDigit(f->gsv, buf + n, (int32_t)(value / 10 % 10), l[2], l[3], l[4]);
    n += STR_romanDigit(f->gsv, buf + n, (int32_t)(value % 10), l[4], l[5], l[6]);
    putDigits(f, d, buf, n);
}


// A text converted into the context's display character map, or NULL.
static char* displayCopy(GSV* gsv, const char* text)
{
    return CMAP_displayString(gsv, text);
}


static void displayFree(GSV* gsv, char* text)
{
    CMAP_freeString(gsv, text);
}


// ---- arguments ----

static bool kindFits(int32_t letter, int32_t kind)
{
    switch (letter) {
    case 'x': case 'X':
        return kind == STR_ARG_INT || kind == STR_ARG_WORD;
    case 'p': case 'P':
        return kind != 0;
    case 's': case 'S': case 'v':
        return kind == STR_ARG_TEXT;
    case 'f':
        return kind == STR_ARG_FLOAT;
    case 't':
        return kind == STR_ARG_TICKS;
    default:
        return kind == STR_ARG_INT;
    }
}


static bool nextArg(Formatter* f, StrArg* out)
{
    if (!f->args || f->next >= f->args->count)
        return false;
    *out = f->args->arg[f->next++];
    return true;
}


// The value of a directive: the next argument, a position, or the value
// callback; false when there is none or it is of another kind.
static bool takeValue(Formatter* f, int32_t source, int32_t letter, StrArg* out)
{
    if (source == SOURCE_NEXT) {
        if (!nextArg(f, out))
            return false;
    } else if (source == SOURCE_PROC) {
        *out = StrArg{ 0, 0 };
        if (!f->proc || f->proc(f->gsv, f->procData, letter, out) != 0)
            return false;
    } else {
        *out = f->pos[source].arg;
    }
    return kindFits(letter, out->kind);
}


// ---- positional pre-scan ----

static bool readPosition(Formatter* f, int32_t* position)
{
    uint32_t c;
    if (readChar(f, &c) <= 0)
        return false;
    if (c == '$' || c == '0')
        *position = 0;
    else if (c >= '1' && c <= '9')
        *position = (int32_t)(c - '0');
    else
        return false;
    return true;
}


static bool readStarPosition(Formatter* f, int32_t* position)
{
    uint32_t c;
    if (readChar(f, &c) <= 0 || c != '$')
        return false;
    if (readChar(f, &c) <= 0 || c < '1' || c > '9')
        return false;
    *position = (int32_t)(c - '0');
    return true;
}


// The rest of one positional directive, up to its first letter.
static bool scanDirective(Formatter* f, int32_t position)
{
    uint32_t c;
    for (;;) {
        if (readChar(f, &c) <= 0)
            return false;
        if (c == '*') {
            int32_t star;
            if (!readStarPosition(f, &star))
                return false;
            f->pos[star].letter = 'd';
            continue;
        }
        int32_t isLong = 0;
        if (c == 'l') {
            if (readChar(f, &c) <= 0 || !isLetter(f, c))
                return false;
            isLong = 1;
        }
        if (isLong || isLetter(f, c)) {
            if (position) {
                f->pos[position].letter = (int32_t)c;
                f->pos[position].isLong = isLong;
            }
            return true;
        }
    }
}


// Takes one argument per used position, in position order.
static bool fetchPositions(Formatter* f)
{
    int32_t p = 1;
    for (; p < POSITIONS && f->pos[p].letter; p++) {
        if (!std::strchr("RXoruxScfmstvdi", f->pos[p].letter))
            return false;
        if (!nextArg(f, &f->pos[p].arg))
            return false;
    }
    for (; p < POSITIONS; p++)
        if (f->pos[p].letter)
            return false;
    return true;
}


// Called just after the "%$" of the first positional directive: checks
// the rest of the format and takes the arguments of all positions.
static bool prescan(Formatter* f)
{
    CharCursor save = f->cur;
    std::memset(f->pos, 0, sizeof f->pos);
    bool ok = false;
    for (;;) {
        int32_t position;
        if (!readPosition(f, &position) || !scanDirective(f, position))
            break;
        // Find the next directive; every one must be positional.
        uint32_t c;
        int32_t n;
        bool more = false, bad = false;
        while ((n = readChar(f, &c)) != 0) {
            if (n < 0 || c != '%')
                continue;
            if (readChar(f, &c) <= 0) {
                bad = true;
                break;
            }
            if (c == '%')
                continue;
            if (c != '$')
                bad = true;
            more = true;
            break;
        }
        if (bad || !more) {
            ok = !bad;
            break;
        }
    }
    f->cur = save;
    return ok && fetchPositions(f);
}


// ---- directives ----

static int32_t readNumber(Formatter* f, uint32_t* c, int32_t* n)
{
    int32_t value = 0;
    while (*n > 0 && isDigit(f, *c)) {
        if (value < NUMBER_LIMIT / 10)
            value = value * 10 + (int32_t)(*c - '0');
        else
            value = NUMBER_LIMIT;
        *n = readChar(f, c);
    }
    return value;
}


// A starred width or precision: the next argument, or in positional mode
// the position after "*$".
static bool readStar(Formatter* f, int32_t* value)
{
    StrArg arg;
    if (f->positional) {
        int32_t position;
        if (!readStarPosition(f, &position) || !f->pos[position].letter)
            return false;
        arg = f->pos[position].arg;
    } else if (!nextArg(f, &arg)) {
        return false;
    }
    if (arg.kind != STR_ARG_INT)
        return false;
    *value = (int32_t)(uint32_t)arg.word;
    return true;
}


static bool convert(Formatter* f, Directive* d, int32_t letter, const StrArg* arg)
{
    uintptr_t w = arg->word;
    uint32_t u = (uint32_t)w;
    switch (letter) {
    case 'd': case 'i': {
        int32_t v = (int32_t)u;
        if (v < 0)
            d->sign = '-';
        else if (d->flags & F_PLUS)
            d->sign = '+';
        else if (d->flags & F_SPACE)
            d->sign = ' ';
        putNumber(f, d, v < 0 ? 0u - u : u, 10, LOWER_DIGITS);
        return true;
    }
    case 'u':
        putNumber(f, d, u, 10, LOWER_DIGITS);
        return true;
    case 'o':
        putNumber(f, d, u, 8, LOWER_DIGITS);
        return true;
    case 'x': case 'X':
        putNumber(f, d, arg->kind == STR_ARG_WORD ? w : u, 16,
                  letter == 'x' ? LOWER_DIGITS : UPPER_DIGITS);
        return true;
    case 'p': case 'P':
        if (f->positional)
            return false;
        d->precision = 8;
        putNumber(f, d, arg->kind == STR_ARG_INT ? u : w, 16,
                  letter == 'p' ? LOWER_DIGITS : UPPER_DIGITS);
        return true;
    case 'r': case 'R':
        if (u == 0 || u > 65535)
            putNumber(f, d, u, 10, LOWER_DIGITS);
        else
            putRoman(f, d, u, letter == 'R');
        return true;
    case 'c': {
        char ch = (char)u;
        if (ch) {
            putText(f, d, &ch, 1);
            return true;
        }
        // A NUL character is padded as one character wide but adds no byte,
        // so the text is not cut short and the walk goes on.
        Directive one = *d;
        one.width = d->width > 0 ? d->width - 1 : 0;
        putText(f, &one, "", 0);
        return true;
    }
    case 's':
        putString(f, d, w ? (const char*)w : "<nil>");
        return true;
    case 'S': {
        if (!w) {
            putString(f, d, "<nil>");
            return true;
        }
        char* shown = displayCopy(f->gsv, (const char*)w);
        putString(f, d, shown ? shown : (const char*)w);
        if (shown)
            displayFree(f->gsv, shown);
        return true;
    }
    case 'm': {
        char text[MSG_TEXT_SIZE];
        text[0] = 0;
        MSG_lookup(f->gsv, (int16_t)u, nullptr, nullptr, text);
        text[MSG_TEXT_SIZE - 1] = 0;
        putString(f, d, text);
        return true;
    }
    case 'v': {
        if (!w) {
            putString(f, d, "");
            return true;
        }
        char native[CONV_SIZE];
        if (FNAME_native(f->gsv, (const char*)w, native))
            putString(f, d, native);
        return true;
    }
    case 'f': {
        VFLOAT_format(f->gsv, (const VFloat*)w, f->end, f->room + 1);
        int32_t len = (int32_t)std::strlen(f->end);
        f->end += len;
        f->room -= len;
        return true;
    }
    case 't': {
        uint32_t* tick = (uint32_t*)w;
        uint32_t now = DT_ticks(f->gsv);
        uint32_t elapsed = now - *tick;
        int32_t len = STR_snprintf(f->gsv, f->end, f->room, "%lu.%03lu",
                                   elapsed / 1000, elapsed % 1000);
        if (len > 0) {
            f->end += len;
            f->room -= len;
        }
        if (d->flags & F_ZERO)
            *tick = now;
        return true;
    }
    default:
        return false;
    }
}


// One directive, the "%" already read. False: the format is invalid.
static bool directive(Formatter* f)
{
    Directive d = { 0, 0, 1, 0 };
    uint32_t c;
    int32_t n = readChar(f, &c);
    if (n <= 0)
        return false;
    if (c == '%') {
        putBytes(f, "%", 1);
        return true;
    }

    int32_t source = SOURCE_NEXT;
    if (c == '$') {
        if (!f->positional) {
            if (!prescan(f))
                return false;
            f->positional = true;
        }
        if (!readPosition(f, &source))
            return false;
        n = readChar(f, &c);
    } else if (f->positional) {
        return false;
    }

    for (;; n = readChar(f, &c)) {
        if (n <= 0)
            return false;
        if (c == '-')
            d.flags |= F_LEFT;
        else if (c == '+')
            d.flags |= F_PLUS;
        else if (c == ' ')
            d.flags |= F_SPACE;
        else if (c == '#')
            d.flags |= F_ALT;
        else if (c == '0')
            d.flags |= F_ZERO;
        else
            break;
    }

    if (c == '*') {
        if (!readStar(f, &d.width))
            return false;
        if (d.width < 0) {
            d.flags |= F_LEFT;
            d.width = d.width == INT32_MIN ? NUMBER_LIMIT : -d.width;
        }
        n = readChar(f, &c);
    } else {
        d.width = readNumber(f, &c, &n);
    }
    if (d.flags & F_LEFT)
        d.flags &= ~F_ZERO;

    if (n > 0 && c == '.') {
        d.flags |= F_PREC;
        n = readChar(f, &c);
        if (n > 0 && c == '*') {
            if (!readStar(f, &d.precision))
                return false;
            if (d.precision < 0)
                d.precision = 0;
            n = readChar(f, &c);
        } else {
            d.precision = readNumber(f, &c, &n);
        }
    }
    if (n > 0 && c == 'l') {
        d.flags |= F_LONG;
        n = readChar(f, &c);
    }
    if (n <= 0)
        return false;

    StrArg arg;
    if (!takeValue(f, source, (int32_t)c, &arg))
        return false;
    return convert(f, &d, (int32_t)c, &arg);
}


// Literal text up to the next directive, for byte formats.
static bool copyLiteralBytes(Formatter* f)
{
    // Literal runs are short: one pass finds the "%" or the end, without
    // a call for each.
    const char* start = (const char*)f->cur.text + f->cur.position;
    const char* stop = start;
    while (*stop != '%' && *stop != 0)
        stop++;
    int32_t len = (int32_t)(stop - start);
    if (len > 0)
        putBytes(f, start, len);
    f->cur.position += (uint32_t)len;
    return *stop == '%';
}


static bool walk(Formatter* f)
{
    bool bytes = (f->cur.flags & CS_CUR_WIDTH) == CS_CUR_BYTES;
    while (f->room > 0) {
        if (bytes && !copyLiteralBytes(f))
            break;
        if (f->room <= 0)
            break;
        uint32_t start = f->cur.position;
        uint32_t c;
        int32_t n = readChar(f, &c);
        if (n == 0)
            break;
        if (n > 0 && c == '%') {
            if (!directive(f))
                return false;
        } else {
            putChar(f, c, n, start);
        }
    }
    return true;
}


extern "C" int32_t STR_sprintf(GSV* gsv, char* dst, int32_t size, const char* format,
                               const StrArgList* args, StrValueProc proc, void* procData)
{
    if (size < 1 || !dst)
        return 0;
    dst[0] = 0;
    Formatter f;
    f.gsv = gsv;
    f.loc = gsv ? gsv->locale : nullptr;
    f.cs = f.loc ? f.loc->charSet : nullptr;
    f.classes = f.loc ? f.loc->table[LOC_TAB_CLASS] : LOC_cp850Class;
    if (!format || CS_cursorOpen(gsv, f.cs, &f.cur, format, 0) != 0)
        return TS_FAIL;
    f.dst = dst;
    f.end = dst;
    f.room = size - 1;
    f.args = args;
    f.next = 0;
    f.proc = proc;
    f.procData = procData;
    f.positional = false;

    if (!walk(&f)) {
        dst[0] = 0;
        PORT_internalError(gsv, 0, "STR_sprintf: Invalid format (%s)", format);
        return TS_FAIL;
    }
    *f.end = 0;
    return f.cs ? (int32_t)CS_strlen(f.cs, dst) : (int32_t)(f.end - dst);
}


extern "C" int32_t STR_vsnprintf(GSV* gsv, char* dst, int32_t size, const char* format,
                                 const StrArgList* args)
{
    return STR_sprintf(gsv, dst, size, format, args, nullptr, nullptr);
}


extern "C" char* STR_pad(GSV*, char* text, int32_t pad, int16_t count)
{
    size_t len = std::strlen(text);
    if (count > 0) {
        std::memset(text + len, (char)pad, (size_t)count);
        len += (size_t)count;
    }
    text[len] = 0;
    return text;
}


extern "C" int16_t STR_romanDigit(GSV*, char* out, int32_t digit, int32_t ten,
                                  int32_t five, int32_t one)
{
    int16_t n = 0;
    if (digit == 9) {
        out[n++] = (char)one;
        out[n++] = (char)ten;
    } else if (digit == 4) {
        out[n++] = (char)one;
        out[n++] = (char)five;
    } else if (digit >= 5 && digit <= 8) {
        out[n++] = (char)five;
        for (int32_t k = 5; k < digit; k++)
            out[n++] = (char)one;
    } else {
        for (int32_t k = 0; k < digit && k < 3; k++)
            out[n++] = (char)one;
    }
    return n;
}


extern "C" int16_t STR_hexdigit(uint32_t code)
{
    if (code >= '0' && code <= '9')
        return (int16_t)(code - '0');
    if (code >= 'A' && code <= 'F')
        return (int16_t)(code - 'A' + 10);
    if (code >= 'a' && code <= 'f')
        return (int16_t)(code - 'a' + 10);
    return TS_FAIL;
}


extern "C" int32_t STR_atoi(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n')
        p++;
    uint32_t value = 0;
    if (*p == 'x' || *p == 'X' || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) {
        p += *p == '0' ? 2 : 1;
        for (int16_t h; (h = STR_hexdigit((uint8_t)*p)) >= 0; p++)
            value = value * 16 + (uint32_t)h;
        return (int32_t)value;
    }
    bool negative = *p == '-';
    if (negative)
        p++;
    for (; *p >= '0' && *p <= '9'; p++)
        value = value * 10 + (uint32_t)(*p - '0');
    return negative ? (int32_t)(0u - value) : (int32_t)value;
}


extern "C" int32_t STR_readEscape(void* state, StrCharReader reader, void* arg,
                                  int32_t* lookAhead)
{
    *lookAhead = 0;
    int32_t c = reader(state, arg);
    switch (c) {
    case -1:   return -1;
    case '\n': return 256;
    case 'b':  return 8;
    case 'e':  return 27;
    case 'f':  return 12;
    case 'n':  return 10;
    case 'r':  return 13;
    case 't':  return 9;
    case 'v':  return 11;
    case 'x': {
        int16_t hi = STR_hexdigit((uint32_t)reader(state, arg));
        if (hi < 0)
            return STR_BAD_ESCAPE;
        int16_t lo = STR_hexdigit((uint32_t)reader(state, arg));
        if (lo < 0)
            return STR_BAD_ESCAPE;
        return hi * 16 + lo;
    }
    default:
        break;
    }
    if (c < '0' || c > '7')
        return c;
    int32_t value = c - '0';
    for (;;) {
        c = reader(state, arg);
        if (c < '0' || c > '7') {
            *lookAhead = c;
            return value;
        }
        value = value * 8 + (c - '0');
        if (value >= 256)
            return STR_BAD_ESCAPE;
    }
}
