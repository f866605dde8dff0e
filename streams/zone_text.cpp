// Zone-filter support: text buffers, in-place text operations, the table
// look-ups by name and the token helpers.
//
// A buffer never writes past its capacity: when it cannot grow, an append
// is dropped and the buffer handed back as it was.
#include "streams/zone.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/charset_rec.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "streams/tqueue.h"

static const int32_t ZTXT_HEAD = (int32_t)offsetof(ZoneText, text);
static const int32_t ZTXT_SPARE = 4;


static void* zoneAlloc(GSV* gsv, uint32_t size)
{
    return HEAP_alloc_huge(gsv, gsv->heap0, size, HEAP_COLOUR_ANY);
}


static void zoneFree(GSV* gsv, void* block)
{
    if (block)
        HEAP_free_huge(gsv, gsv->heap0, block);
}


ZoneText* ZTXT_new(GSV* gsv, int32_t capacity)
{
    if (capacity <= 0)
        capacity = ZTXT_DEFAULT;
    if (capacity > INT32_MAX / 2)
        return nullptr;
    ZoneText* b = (ZoneText*)zoneAlloc(gsv, (uint32_t)(capacity + ZTXT_HEAD + ZTXT_SPARE));
    if (b == nullptr)
        return nullptr;
    b->capacity = capacity;
    b->length = 0;
    b->text[0] = '\0';
    return b;
}


void ZTXT_free(GSV* gsv, ZoneText* buf)
{
    zoneFree(gsv, buf);
}


void ZTXT_clear(ZoneText* buf)
{
    if (buf) {
        buf->length = 0;
        buf->text[0] = '\0';
    }
}


ZoneText* ZTXT_reserve(GSV* gsv, ZoneText* buf, int32_t needed)
{
    if (buf == nullptr || needed < buf->capacity - 1)
        return buf;
    if (needed > (INT32_MAX - ZTXT_HEAD - ZTXT_SPARE) / 2)
        return buf;
    ZoneText* b = (ZoneText*)HEAP_realloc_huge(gsv, gsv->heap0, buf,
                                               (uint32_t)(2 * needed + ZTXT_HEAD + ZTXT_SPARE),
                                               HEAP_COLOUR_ANY);
    if (b == nullptr)
        return buf;
    b->capacity = 2 * needed;
    return b;
}


// Room for n more bytes and the NUL, or NULL when it cannot be had.
static ZoneText* ztxtRoom(GSV* gsv, ZoneText** buf, int32_t n)
{
    if (*buf == nullptr || n < 0 || n > INT32_MAX / 2 - (*buf)->length)
        return nullptr;
    int32_t needed = (*buf)->length + n;
    *buf = ZTXT_reserve(gsv, *buf, needed);
    return needed < (*buf)->capacity ? *buf : nullptr;
}


char* ZTXT_dup(GSV* gsv, const ZoneText* buf)
{
    return ZTXT_dupBytes(gsv, buf->text, buf->length);
}


char* ZTXT_dupBytes(GSV* gsv, const char* bytes, int32_t n)
{
    char* t = (char*)zoneAlloc(gsv, (uint32_t)n + 1);
    if (t) {
        std::memcpy(t, bytes, (size_t)n);
        t[n] = '\0';
    }
    return t;
}


ZoneText* ZTXT_shrink(GSV* gsv, ZoneText* buf)
{
    if (buf == nullptr || buf->capacity <= ZTXT_SHRINK_TO)
        return buf;
    ZoneText* b = (ZoneText*)HEAP_realloc_huge(gsv, gsv->heap0, buf,
                                               (uint32_t)(ZTXT_SHRINK_TO + ZTXT_HEAD + ZTXT_SPARE),
                                               HEAP_COLOUR_ANY);
    if (b == nullptr)
        b = buf;  // keeps its capacity, still emptied
    else
        b->capacity = ZTXT_SHRINK_TO;
    ZTXT_clear(b);
    return b;
}


ZoneText* ZTXT_appendBytes(GSV* gsv, ZoneText* buf, const char* bytes, int32_t n)
{
    if (n <= 0 || ztxtRoom(gsv, &buf, n) == nullptr)
        return buf;
    std::memmove(buf->text + buf->length, bytes, (size_t)n);
    buf->length += n;
    buf->text[buf->length] = '\0';
    return buf;
}


ZoneText* ZTXT_appendText(GSV* gsv, ZoneText* buf, const char* text)
{
    return ZTXT_appendBytes(gsv, buf, text, CS_strlen(CS_contextCharSet(gsv), text));
}


ZoneText* ZTXT_setText(GSV* gsv, ZoneText* buf, const char* text)
{
    if (buf == nullptr)
        return buf;
    int32_t n = CS_strlen(CS_contextCharSet(gsv), text);
    buf = ZTXT_reserve(gsv, buf, n);
    if (n >= buf->capacity)
        return buf;  // cannot hold it: left as it was
    std::memmove(buf->text, text, (size_t)n);
    buf->length = n;
    buf->text[n] = '\0';
    return buf;
}


ZoneText* ZTXT_setBytes(GSV* gsv, ZoneText* buf, const char* text, int32_t n)
{
    if (buf == nullptr || n < 0 || n > INT32_MAX / 2 - 1)
        return buf;
    buf = ZTXT_reserve(gsv, buf, n + 1);
    if (n + 1 >= buf->capacity)
        return buf;  // cannot hold it: left as it was
    // at most n bytes, stopping at a NUL, never splitting a character
    CS_strncpy(CS_contextCharSet(gsv), buf->text, text, n);
    buf->text[n] = '\0';
    buf->length = (int32_t)std::strlen(buf->text);
    return buf;
}


ZoneText* ZTXT_appendRange(GSV* gsv, ZoneText* buf, const ZoneText* other, int32_t start,
                           int32_t end)
{
    if (start < 0 || end > other->length || end <= start)
        return buf;
    return ZTXT_appendBytes(gsv, buf, other->text + start, end - start);
}


ZoneText* ZTXT_append(GSV* gsv, ZoneText* buf, const ZoneText* other)
{
    return ZTXT_appendBytes(gsv, buf, other->text, other->length);
}


ZoneText* ZTXT_copy(GSV* gsv, ZoneText* buf, const ZoneText* other)
{
    if (buf == nullptr || buf == other)
        return buf;
    ZTXT_clear(buf);
    return ZTXT_append(gsv, buf, other);
}


void ZTXT_dropHead(GSV*, ZoneText* buf, int32_t n)
{
    if (buf == nullptr || n <= 0)
        return;
    if (n > buf->length)
        n = buf->length;
    std::memmove(buf->text, buf->text + n, (size_t)(buf->length - n + 1));
    buf->length -= n;
}


ZoneText* ZTXT_appendChar(GSV* gsv, ZoneText* buf, uint32_t code)
{
    CharSet* cs = CS_contextCharSet(gsv);
    if (cs != nullptr && cs->type == CS_TYPE_MULTI) {
        int16_t n = CS_charBytes(cs, code);
        // room for the character and a shift code on either side
        if (ztxtRoom(gsv, &buf, n + 8) == nullptr)
            return buf;
        CS_charcat(cs, buf->text, code);
        buf->length = (int32_t)std::strlen(buf->text);
        return buf;
    }
    // one byte with room to spare, as ZTXT_appendBytes would write it
    if (buf != nullptr && buf->length < buf->capacity - 2) {
        buf->text[buf->length++] = (char)(code & 0xFF);
        buf->text[buf->length] = '\0';
        return buf;
    }
    char b = (char)(code & 0xFF);
    return ZTXT_appendBytes(gsv, buf, &b, 1);
}


// ---------------------------------------------------------------------
// Text operations.

int16_t ZONE_walk(CharSet* cs, CharCursor* c, uint32_t* code)
{
    uint32_t at = c->position;
    int16_t n = CS_nextchar(cs, c, code);
    if (n == 0 || *code == 0 || c->position == at)
        return 0;
    return n;
}


static bool zoneIsSpace(GSV* gsv, uint32_t code)
{
    return (LOC_ctype(LOC_current(gsv), code) & LOC_SPACE) != 0;
}


// The last character of a text, walked to so that a trail byte is never
// taken for it (where a byte is a character, the byte before the NUL);
// false when the walk stops at a malformed character.
static bool lastChar(GSV* gsv, CharSet* cs, const char* text, uint32_t* last)
{
    *last = 0;
    if (CS_readsBytes(cs)) {
        size_t end = std::strlen(text);
        if (end > 0)
            *last = (unsigned char)text[end - 1];
        return true;
    }
    CharCursor c;
    CS_cursorOpen(gsv, cs, &c, text, 0);
    uint32_t code = 0;
    for (;;) {
        int16_t n = ZONE_walk(cs, &c, &code);
        if (n <= 0)
            return n == 0 && text[c.position] == '\0';
        *last = code;
    }
}


void ZONE_stripQuotes(GSV* gsv, char* text, int32_t* length)
{
    CharSet* cs = CS_contextCharSet(gsv);
    int32_t len = *length < 0 ? CS_strlen(cs, text) : *length;
    if (len > 0 && (text[0] == '"' || text[0] == '\'')) {
        char quote = text[0];
        std::memmove(text, text + 1, (size_t)len);  // the NUL moves too
        len--;
        uint32_t last = 0;
        bool clean = lastChar(gsv, cs, text, &last);
        // the quote is its last byte; a shift code before it stays
        if (clean && len > 0 && last == (unsigned char)quote && text[len - 1] == quote) {
            text[len - 1] = '\0';
            len--;
        }
    }
    *length = len;
}


int16_t ZONE_isBlank(GSV* gsv, const char* text)
{
    CharSet* cs = CS_contextCharSet(gsv);
    CharCursor c;
    CS_cursorOpen(gsv, cs, &c, text, 0);
    uint32_t code = 0;
    while (ZONE_walk(cs, &c, &code) != 0)
        if (!zoneIsSpace(gsv, code))
            return 0;
    return text[c.position] == '\0';
}


static bool zoneIsControl(uint32_t code)
{
    return code < 32 || code == 127;
}


void ZONE_foldSpace(GSV* gsv, char* text)
{
    CharSet* cs = CS_contextCharSet(gsv);
    CharCursor c;
    CS_cursorOpen(gsv, cs, &c, text, 0);
    uint32_t code = 0;
    for (;;) {
        uint32_t at = c.position;
        if (ZONE_walk(cs, &c, &code) == 0)
            break;
        if (!zoneIsSpace(gsv, code))
            continue;
        if (zoneIsControl(code))
            text[at] = ' ';
        uint32_t after = c.position;
        uint32_t runEnd = after;
        for (;;) {
            uint32_t p = c.position;
            // control characters join the run whatever their class
            if (ZONE_walk(cs, &c, &code) == 0
                || !(zoneIsControl(code) || zoneIsSpace(gsv, code))) {
                c.position = p;  // step back over the character that ends the run
                break;
            }
            runEnd = c.position;
        }
        // keep the run's first character, or nothing at the very start
        uint32_t keepTo = at == 0 ? 0 : after;
        size_t rest = std::strlen(text + runEnd) + 1;
        std::memmove(text + keepTo, text + runEnd, rest);
        c.position = keepTo;
        c.history = 0;
    }
    // the last character, found by walking so that a trail byte is never
    // taken for it (its own bytes: a shift code before it stays)
    CS_cursorOpen(gsv, cs, &c, text, 0);
    uint32_t lastAt = 0;
    bool lastSpace = false;
    while (ZONE_walk(cs, &c, &code) != 0) {
        lastAt = c.position - (uint32_t)CS_charBytes(cs, code);
        lastSpace = zoneIsSpace(gsv, code);
    }
    if (lastSpace)
        text[lastAt] = '\0';
}


static bool zoneIsNameChar(GSV* gsv, uint32_t code)
{
    return (LOC_ctype(LOC_current(gsv), code) & (LOC_ALPHA | LOC_DIGIT)) != 0 || code == '-'
        || code == '_';
}


char* ZONE_headerName(GSV* gsv, const char* line, int32_t* afterColon)
{
    CharSet* cs = CS_contextCharSet(gsv);
    CharCursor c;
    CS_cursorOpen(gsv, cs, &c, line, 0);
    uint32_t code = 0;
    for (;;) {
        uint32_t at = c.position;
        if (ZONE_walk(cs, &c, &code) == 0)
            return nullptr;
        if (zoneIsNameChar(gsv, code))
            continue;
        if (code != ':')
            return nullptr;
        int32_t pos = (int32_t)c.position;
        char* name = (char*)zoneAlloc(gsv, (uint32_t)(2 * pos + 1));
        if (name == nullptr)
            return nullptr;
        std::memcpy(name, line, at);
        name[at] = '\0';
        *afterColon = pos;
        return name;
    }
}


// Rows of either table begin with their name and end with a NULL one.
template <typename Row>
static int32_t rowIndex(GSV* gsv, const Row* table, const char* name)
{
    if (table == nullptr)
        return -1;
    for (int32_t i = 0; table[i].name; i++)
        if (LOC_stricmp(LOC_current(gsv), table[i].name, name) == 0)
            return i;
    return -1;
}


int32_t ZONE_elementIndex(GSV* gsv, const ZoneElement* table, const char* name)
{
    return rowIndex(gsv, table, name);
}


int32_t ZONE_headerIndex(GSV* gsv, const ZoneHeader* table, const char* name)
{
    return rowIndex(gsv, table, name);
}


// ---------------------------------------------------------------------
// Tokens.

TstrToken* ZONE_newToken(GSV* gsv, Tstr* stream)
{
    TstrToken* t = (TstrToken*)zoneAlloc(gsv, sizeof(TstrToken));
    if (t) {
        std::memset(t, 0, sizeof *t);
        t->owner = stream;
    }
    return t;
}


int16_t ZONE_queueCopy(GSV* gsv, Tstr* stream, const TstrToken* token)
{
    TstrToken* t = (TstrToken*)zoneAlloc(gsv, sizeof(TstrToken));
    if (t == nullptr)
        return TS_FAIL;
    *t = *token;
    if (stream->queue == nullptr || TstrQueuePut(stream->queue, t) != TS_OK) {
        zoneFree(gsv, t);
        return TS_FAIL;
    }
    return TS_OK;
}
