// Cursors: opening, the built-in reader, history, substrings and search.
//
// A cursor knows how wide its text's characters are from the flags set
// when it was opened; byte and 16-bit text are read by the fast step in
// cursor.h, everything else through the CharSet of the context's own
// Locale. The history keeps the byte counts of the last reads, two bits
// each, so that a character can be stepped back over.
#include "kernel/cursor.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/charset_rec.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/locale_rec.h"


static inline char* curAt(CharCursor* cursor)
{
    return const_cast<char*>(reinterpret_cast<const char*>(cursor->text)) + cursor->position;
}


int16_t CS_cursorOpen(GSV* gsv, CharSet* cs, CharCursor* cursor, const char* text,
                      int32_t startShifted)
{
    (void)gsv;
    if (text == nullptr)
        return TS_FAIL;
    cursor->text = reinterpret_cast<const uint8_t*>(text);
    cursor->position = 0;
    cursor->history = 0;
    cursor->flags = CS_cursorFlags(cs, startShifted);
    return TS_OK;
}


int16_t CS_readStepSet(GSV* gsv, CharCursor* cursor, uint32_t* code)
{
    return CS_nextchar(CS_contextCharSet(gsv), cursor, code);
}


static inline int32_t curType(const CharSet* cs)
{
    return cs != nullptr ? cs->type : CS_TYPE_SINGLE;
}


static inline bool curShifted(const CharCursor* cursor)
{
    return (cursor->flags & (CS_CUR_SHIFTING | CS_CUR_SHIFTED)) == (CS_CUR_SHIFTING | CS_CUR_SHIFTED);
}


// One character at the position, and how far it reaches. In the shifted
// state a multibyte character is two bytes; the reader itself never
// changes the state.
static int16_t curRead(CharSet* cs, const CharCursor* cursor, uint32_t* code, uint32_t* advance)
{
    const uint8_t* p = cursor->text + cursor->position;
    *advance = 0;
    switch (curType(cs)) {
    case CS_TYPE_TWOBYTE:
    case CS_TYPE_FOURBYTE:
        return 0;
    case CS_TYPE_MULTI:
        if (p[0] == 0) {
            *code = 0;
            return 0;
        }
        if (!curShifted(cursor)) {
            *code = p[0];
            *advance = 1;
            return 1;
        }
        if (p[1] == 0) {
            *code = p[0];
            *advance = 1;
            return -2;
        }
        *code = (uint32_t)p[0] << 8 | p[1];
        *advance = 2;
        return 2;
    default:
        *code = p[0];
        if (p[0] == 0)
            return 0;
        *advance = 1;
        return 1;
    }
}


int16_t CS_biNextchar(CharSet* cs, CharCursor* cursor, uint32_t* code)
{
    int32_t type = curType(cs);
    if (type == CS_TYPE_TWOBYTE || type == CS_TYPE_FOURBYTE) {
        *code = 0;
        return 0;
    }
    uint32_t advance;
    int16_t n = curRead(cs, cursor, code, &advance);
    cursor->position += advance;
    return n;
}


// As the reader, without moving; two- and four-byte sets leave the code
// as it was.
int16_t CS_biCurrchar(CharSet* cs, CharCursor* cursor, uint32_t* code)
{
    uint32_t advance;
    return curRead(cs, cursor, code, &advance);
}


// The byte count of the last character comes from the cursor's width;
// text in 16- and 32-bit units is rebuilt as the unit the fast step read,
// other text from its bytes, the first most significant.
int16_t CS_lastchar(CharCursor* cursor, uint32_t* code)
{
    int16_t count;
    switch (cursor->flags & CS_CUR_WIDTH) {
    case CS_CUR_BYTES:   count = 1; break;
    case CS_CUR_UNITS16: count = 2; break;
    case CS_CUR_UNITS32: count = 4; break;
    case CS_CUR_CHARSET: count = (int16_t)(cursor->history & 3); break;
    default:             count = 0; break;
    }
    *code = 0;
    if (cursor->history == 0 || cursor->position < (uint32_t)count)
        return -1;
    const uint8_t* p = cursor->text + cursor->position - count;
    if (count == 2 && (cursor->flags & CS_CUR_WIDTH) == CS_CUR_UNITS16) {
        uint16_t u;
        std::memcpy(&u, p, sizeof u);
        *code = u;
    } else if (count == 4 && (cursor->flags & CS_CUR_WIDTH) == CS_CUR_UNITS32) {
        uint32_t u;
        std::memcpy(&u, p, sizeof u);
        *code = u;
    } else {
        uint32_t c = 0;
        for (int16_t i = 0; i < count; i++)
            c = c << 8 | p[i];
        *code = c;
    }
    return count;
}


int16_t CS_ungetc(CharCursor* cursor, uint32_t* code)
{
    int16_t n = CS_lastchar(cursor, code);
    if (n > 0) {
        cursor->position -= (uint32_t)n;
        cursor->history >>= 2;
    }
    return n;
}


int16_t CS_advancePeek(CharSet* cs, CharCursor* cursor, uint32_t* code)
{
    CS_nextchar(cs, cursor, code);
    return CS_currchar(cs, cursor, code);
}


// The sum of the characters' byte counts; a malformed character (a
// negative count) counts the bytes the read passed over instead.
int16_t CS_skipChars(GSV* gsv, CharCursor* cursor, int32_t n)
{
    int32_t sum = 0;
    uint32_t code;
    for (int32_t i = 0; i < n; i++) {
        uint32_t before = cursor->position;
        int16_t count = CS_readStep(gsv, cursor, &code);
        if (count == 0 || code == 0 || cursor->position == before)
            break;
        sum += count > 0 ? count : (int32_t)(cursor->position - before);
    }
    return (int16_t)sum;
}


int16_t CS_toCodes(GSV* gsv, const char* text, uint32_t* codes, int32_t n)
{
    CharCursor c;
    if (CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, text, 0) != TS_OK)
        return TS_FAIL;
    int32_t count = 0;
    while (count < n) {
        uint32_t before = c.position;
        if (CS_readStep(gsv, &c, &codes[count]) == 0 || c.position == before)
            break;
        count++;
    }
    if (count < n)
        codes[count] = 0;
    return (int16_t)count;
}


int16_t CS_bufAppend(uintptr_t ignored, CharSet* cs, CharCursor* cursor, const char* text,
                     int32_t n)
{
    (void)ignored;
    if (cs != nullptr && (cs->type < CS_TYPE_SINGLE1 || cs->type > CS_TYPE_MULTI))
        return TS_FAIL;
    char* at = curAt(cursor);
    if (n != 0)
        *at = '\0';
    if (cs != nullptr && curShifted(cursor))
        at = CS_putCode(at, cs->shiftIn);
    CS_strncpy(cs, at, text, n);
    return TS_OK;
}


// ---------------------------------------------------------------------
// Substrings.

int16_t CS_cursorCopyN(GSV* gsv, CharSet* cs, CharCursor* cursor, int32_t n, char* dst,
                       int32_t size)
{
    (void)gsv;
    if (n < 0 || size < n)
        return TS_FAIL;
    int32_t type = curType(cs);
    int32_t copied = 0;
    if (type == CS_TYPE_MULTI && (cursor->flags & CS_CUR_SHIFTED)) {
        // The shift-out code, the n bytes and a NUL must all fit.
        char code[8];
        int32_t lead = (int32_t)(CS_putCode(code, cs->shiftOut) - code);
        if (lead + n + 1 > size)
            return TS_FAIL;
        std::memcpy(dst, code, (size_t)lead + 1);
        CS_strncat(cs, dst, curAt(cursor), n);
        copied = lead + n;
    } else if (type != CS_TYPE_TWOBYTE && type != CS_TYPE_FOURBYTE) {
        // A buffer of exactly n bytes takes them without a NUL.
        CS_strncpy(cs, dst, curAt(cursor), n);
        copied = n;
    }
    std::memset(dst + copied, 0, (size_t)(size - copied));
    return TS_OK;
}


int16_t CS_cursorDupN(GSV* gsv, CharSet* cs, CharCursor* cursor, int32_t n, char** out)
{
    *out = nullptr;
    if (n < 0 || gsv == nullptr)
        return TS_FAIL;
    int32_t size = n + ((cursor->flags & CS_CUR_SHIFTED) ? 8 : 4);
    char* block = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap0, (uint32_t)size, HEAP_COLOUR_PLAIN));
    if (block == nullptr)
        return TS_FAIL;
    if (CS_cursorCopyN(gsv, cs, cursor, n, block, size) != TS_OK) {
        HEAP_free_huge(gsv, gsv->heap0, block);
        return TS_FAIL;
    }
    *out = block;
    return TS_OK;
}


static int32_t curRange(const CharCursor* from, const CharCursor* to)
{
    if (from->text != to->text || to->position < from->position)
        return -1;
    return (int32_t)(to->position - from->position);
}


int16_t CS_cursorDupRange(GSV* gsv, CharSet* cs, CharCursor* from, CharCursor* to, char** out)
{
    *out = nullptr;
    int32_t n = curRange(from, to);
    if (n < 0)
        return TS_FAIL;
    return CS_cursorDupN(gsv, cs, from, n, out);
}


int16_t CS_cursorCopyRange(GSV* gsv, CharSet* cs, CharCursor* from, CharCursor* to,
                           char* dst, int32_t size)
{
    int32_t n = curRange(from, to);
    if (n < 0)
        return TS_FAIL;
    return CS_cursorCopyN(gsv, cs, from, n, dst, size);
}


// ---------------------------------------------------------------------
// Searching and classes.

int16_t CS_cursorFind(GSV* gsv, CharCursor* cursor, uint32_t code)
{
    CharCursor c = *cursor;
    uint32_t got;
    for (;;) {
        uint32_t before = c.position;
        int16_t count = CS_readStep(gsv, &c, &got);
        if (count == 0 || c.position == before)
            return TS_FAIL;
        if (got == code) {
            // Onto the character itself, past any shift code read before
            // it; a malformed one is the single byte the read passed.
            cursor->position = count > 0 ? c.position - (uint32_t)count : before;
            cursor->flags = c.flags;
            cursor->history = c.history;
            return TS_OK;
        }
    }
}


// A refused character is stepped back over by putting the cursor back
// where the read began, which holds for byte text too (whose reads keep
// no history).
uint32_t CS_scanWhile(GSV* gsv, CharCursor* cursor, CharCursor* end, CsAcceptFn accept, void* data)
{
    bool bounded = end != nullptr && end->text == cursor->text;
    uint32_t code = 0;
    for (;;) {
        if (bounded && cursor->position >= end->position)
            return 0;
        CharCursor before = *cursor;
        if (CS_readStep(gsv, cursor, &code) == 0 || cursor->position == before.position)
            return 0;
        if (!accept(gsv, code, data)) {
            *cursor = before;
            return code;
        }
    }
}


int16_t CS_isSpace(GSV* gsv, uint32_t code)
{
    Locale* loc = gsv != nullptr ? gsv->locale : nullptr;
    return (LOC_ctype(loc, code) & LOC_SPACE) != 0;
}


int16_t CS_isNotSpace(GSV* gsv, uint32_t code)
{
    return code == 0 || !CS_isSpace(gsv, code);
}


int16_t CS_inSet(GSV* gsv, uint32_t code, const char* text)
{
    return CS_strchr(CS_contextCharSet(gsv), text, code) != nullptr;
}


uint32_t CS_firstChar(GSV* gsv, const char* text)
{
    CharCursor c;
    uint32_t code = 0;
    if (CS_cursorOpen(gsv, CS_contextCharSet(gsv), &c, text, 0) != TS_OK)
        return 0;
    CS_readStep(gsv, &c, &code);
    return code;
}
