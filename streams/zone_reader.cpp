// Zone-filter support: the character and line reader over the stream
// upstream of the zone filter.
//
// Text from CHUNK tokens collects in one buffer, read through a cursor.
// The character reader keeps a margin of a few bytes unread until the end
// is seen, so that a character or a CR LF pair is never split between two
// reads; consumed bytes are dropped when the margin is reached. A token
// that is not text waits until the text before it has been read; one the
// line reader reads past waits until its caller is done with the line
// before it. NUL bytes in the document are dropped as they arrive, so
// that the text after one is read on.
#include "streams/zone.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/charset_rec.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "streams/tqueue.h"

static const int32_t ZONE_READ_FIRST = 6144;


// A cursor opened again on the text buffer (it moved, or lost its head)
// reads on in the shift state the text is in there.
static void openCursor(GSV* gsv, ZoneReader* r, uint32_t position, bool keepShift = true)
{
    int32_t shifted = keepShift && (r->cursor.flags & CS_CUR_SHIFTED) != 0 ? 1 : 0;
    CS_cursorOpen(gsv, CS_contextCharSet(gsv), &r->cursor, r->text->text, shifted);
    r->cursor.position = position;
}


static int32_t unread(const ZoneReader* r)
{
    return r->text->length - (int32_t)r->cursor.position;
}


static void dropPending(ZoneReader* r)
{
    if (r->pending) {
        TstrTokenRelease(r->pending);
        r->pending = nullptr;
    }
}


void ZONE_readerRelease(ZoneReader* r)
{
    dropPending(r);
    TstrQueueFlush(r->held);
}


int16_t ZONE_readerStart(GSV* gsv, Tstr* stream, ZoneReader* r, TstrRequest*)
{
    r->owner = stream;
    // provisional: until the "charmap" filter is built, a reader that wants
    // one reads the upstream text unchanged, with no charmap stage.
    r->stage = nullptr;
    ZONE_readerRelease(r);
    r->lineOut = 0;
    r->line = nullptr;
    r->pushChar = 0;
    if (r->text)
        r->text = ZTXT_shrink(gsv, r->text);
    else
        r->text = ZTXT_new(gsv, ZONE_READ_FIRST);
    if (r->text == nullptr)
        return TS_FAIL;
    ZTXT_clear(r->text);
    openCursor(gsv, r, 0, false);
    r->endSeen = 0;
    return TS_OK;
}


// Appends a chunk's bytes without its NUL bytes; false when memory is short.
static bool appendChunk(GSV* gsv, ZoneReader* r, const char* data, int32_t n)
{
    const char* end = data + n;
    while (data < end) {
        const char* nul = (const char*)std::memchr(data, 0, (size_t)(end - data));
        int32_t run = (int32_t)((nul ? nul : end) - data);
        int32_t before = r->text->length;
        r->text = ZTXT_appendBytes(gsv, r->text, data, run);
        if (run > 0 && r->text->length != before + run)
            return false;
        data += run + (nul ? 1 : 0);
    }
    return true;
}


int16_t ZONE_readMore(GSV* gsv, ZoneReader* r, int32_t wanted)
{
    uint32_t position = r->cursor.position;
    if (r->endSeen) {
        ZTXT_clear(r->text);
        openCursor(gsv, r, 0, false);
        return TS_END;
    }
    Tstr* source = r->stage;
    if (source) {
        if (source->upstream == nullptr)
            TstrSetInput(source, r->owner->upstream);
    } else {
        source = r->owner->upstream;
    }
    const char* before = r->text->text;
    int16_t st = TS_OK;
    do {
        TstrToken* t = nullptr;
        st = TstrRead(source, &t);
        if (st == TS_END || (st >= 0 && t == nullptr)) {
            r->endSeen = 1;
            st = TS_OK;
            break;
        }
        if (st < 0)
            break;
        if (t->type != TSTR_TOK_CHUNK || t->word[1] == 0) {
            r->pending = t;
            break;
        }
        int32_t n = (int32_t)t->word[0];
        bool ok = n <= 0 || appendChunk(gsv, r, (const char*)t->word[1], n);
        TstrTokenRelease(t);
        if (!ok) {
            st = TS_FAIL;
            break;
        }
    } while (r->text->length < wanted);
    if (r->text->text != before)
        openCursor(gsv, r, position);
    if (st < 0)
        return st;
    return r->endSeen && unread(r) == 0 && r->pending == nullptr ? TS_END : TS_OK;
}


// The next character of the buffered text; a CR, alone or before LF,
// reads as LF. The caller knows at least one byte is unread.
static uint32_t readChar(GSV* gsv, ZoneReader* r)
{
    CharSet* cs = CS_contextCharSet(gsv);
    uint32_t at = r->cursor.position;
    uint32_t code = 0;
    int16_t n = CS_nextchar(cs, &r->cursor, &code);
    if (r->cursor.position == at) {
        r->cursor.position = at + 1;
        return '.';
    }
    if (n < 0 || (cs != nullptr && cs->invalid != 0 && code == cs->invalid))
        return '.';
    if (code == '\r') {
        if (unread(r) > 0 && r->text->text[r->cursor.position] == '\n')
            r->cursor.position++;
        return '\n';
    }
    return code;
}


int16_t ZONE_getc(GSV* gsv, ZoneReader* r, uint32_t* code, TstrToken** token)
{
    *code = 0;
    *token = nullptr;
    if (r->pushChar) {
        *code = r->pushChar;
        r->pushChar = 0;
        return TS_OK;
    }
    if (r->line) {
        // what the line reader read past for the line goes ahead of it
        if (r->held != nullptr && TstrQueueGet(r->held, token) == TS_OK)
            return TS_OK;
        CharSet* cs = CS_contextCharSet(gsv);
        uint32_t c = 0;
        int16_t n = ZONE_walk(cs, &r->lineCursor, &c);
        if (n != 0) {
            *code = n < 0 ? '.' : c;
            return TS_OK;
        }
        r->line = nullptr;
    }
    for (;;) {
        int32_t left = unread(r);
        if (r->pending) {
            if (left > 0) {
                *code = readChar(gsv, r);
                return TS_OK;
            }
            ZTXT_clear(r->text);
            openCursor(gsv, r, 0);
            TstrToken* t = r->pending;
            r->pending = nullptr;
            if (t->type == TSTR_TOK_END) {
                TstrTokenRelease(t);
                r->endSeen = 1;
                return TS_END;
            }
            *token = t;
            return TS_OK;
        }
        if (left > 0 && (left > ZONE_READ_MARGIN || r->endSeen)) {
            *code = readChar(gsv, r);
            return TS_OK;
        }
        if (r->cursor.position > 0) {
            ZTXT_dropHead(gsv, r->text, (int32_t)r->cursor.position);
            openCursor(gsv, r, 0);
        }
        int16_t st = ZONE_readMore(gsv, r, ZONE_READ_WANT);
        if (st != TS_OK)
            return st;
    }
}


int16_t ZONE_ungetc(GSV*, ZoneReader* r, uint32_t code)
{
    if (code)
        r->pushChar = code;
    return TS_OK;
}


int16_t ZONE_ungetToken(GSV*, ZoneReader* r, TstrToken* token)
{
    if (token)
        r->pending = token;
    return TS_OK;
}


int16_t ZONE_pushLine(GSV* gsv, ZoneReader* r, ZoneText* line)
{
    // a copy: the caller's buffer may be reused while the line is read back
    if (r->lineStore == nullptr)
        r->lineStore = ZTXT_new(gsv, line->length + 8);
    if (r->lineStore == nullptr)
        return TS_FAIL;
    r->lineStore = ZTXT_copy(gsv, r->lineStore, line);
    if (r->lineStore->length != line->length)
        return TS_FAIL;
    r->line = r->lineStore;
    CS_cursorOpen(gsv, CS_contextCharSet(gsv), &r->lineCursor, r->line->text, 0);
    return TS_OK;
}


// Hands the bytes [start, end) and an LF to the caller's buffer.
static int16_t giveLine(GSV* gsv, ZoneText** line, const char* bytes, int32_t n)
{
    if (*line == nullptr)
        *line = ZTXT_new(gsv, n + 8);
    if (*line == nullptr)
        return TS_FAIL;
    int32_t before = (*line)->length;
    *line = ZTXT_appendBytes(gsv, *line, bytes, n);
    *line = ZTXT_appendBytes(gsv, *line, "\n", 1);
    return (*line)->length == before + n + 1 ? 1 : TS_FAIL;
}


// The tokens read past for a line go on to the own queue, in their order.
static void putHeld(ZoneReader* r)
{
    TstrToken* t = nullptr;
    while (r->held != nullptr && TstrQueueGet(r->held, &t) == TS_OK)
        if (r->owner->queue == nullptr || TstrQueuePut(r->owner->queue, t) != TS_OK)
            TstrTokenRelease(t);
}


// The pending token, read past for a line that goes on after it, waits
// in held; false, still pending, when held cannot take it.
static bool hold(GSV* gsv, ZoneReader* r)
{
    if (r->held == nullptr && TstrQueueNew(gsv, &r->held, r->owner) != TS_OK)
        return false;
    if (TstrQueuePut(r->held, r->pending) != TS_OK)
        return false;
    r->pending = nullptr;
    return true;
}


static int16_t readLine(GSV* gsv, ZoneReader* r, ZoneText** line)
{
    if (r->line) {
        ZoneText* pushed = r->line;
        r->line = nullptr;
        uint32_t from = r->lineCursor.position;
        if (*line)
            ZTXT_clear(*line);
        // the line as pushed back, less what the character reader took of it
        int32_t n = pushed->length - (int32_t)from;
        if (n > 0 && pushed->text[pushed->length - 1] == '\n')
            n--;
        return giveLine(gsv, line, pushed->text + from, n > 0 ? n : 0);
    }
    uint32_t start = r->cursor.position;
    for (;;) {
        if (r->pending && r->pending->type == TSTR_TOK_END) {
            r->endSeen = 1;
            if (r->text->length - (int32_t)start <= 0) {
                dropPending(r);
                return TS_END;
            }
        }
        // the text before a token or the end is all there is of it
        const char* text = r->text->text;
        int32_t limit = r->endSeen || r->pending ? r->text->length
                                                 : r->text->length - ZONE_READ_MARGIN;
        for (int32_t i = (int32_t)start; i < limit; i++) {
            if (text[i] != '\n' && text[i] != '\r')
                continue;
            int32_t next = i + 1;
            if (text[i] == '\r' && next < r->text->length && text[next] == '\n')
                next++;
            r->cursor.position = (uint32_t)next;
            return giveLine(gsv, line, text + start, i - (int32_t)start);
        }
        if (r->endSeen && r->text->length > (int32_t)start) {
            r->cursor.position = (uint32_t)r->text->length;
            return giveLine(gsv, line, text + start, r->text->length - (int32_t)start);
        }
        if (r->endSeen && r->pending == nullptr)
            return TS_END;
        if (r->pending && !hold(gsv, r))
            return TS_FAIL;
        int16_t st = ZONE_readMore(gsv, r, r->text->length + ZONE_READ_WANT);
        if (st != TS_OK)
            return st;
    }
}


int16_t ZONE_readLine(GSV* gsv, ZoneReader* r, ZoneText** line)
{
    // the caller is done with the line before what was read past
    putHeld(r);
    int16_t st = readLine(gsv, r, line);
    // no line came after it: the caller has nothing to queue ahead of it
    if (st == TS_END && !r->lineOut)
        putHeld(r);
    r->lineOut = st == 1;
    return st;
}


void ZONE_readerEnd(GSV* gsv, ZoneReader* r)
{
    // provisional: with no charmap stage there is no filter to detach and close.
    r->stage = nullptr;
    ZONE_readerRelease(r);
    TstrQueueFree(r->held);
    r->held = nullptr;
    std::memset(&r->cursor, 0, sizeof r->cursor);
    std::memset(&r->lineCursor, 0, sizeof r->lineCursor);
    ZTXT_free(gsv, r->text);
    ZTXT_free(gsv, r->lineStore);
    r->text = nullptr;
    r->lineStore = nullptr;
    r->line = nullptr;
}
