// The META filter's growable texts: one platform-heap block each, with
// the capacity, length and shift state ahead of the text. Text operations
// act under the CharSet of the context's own Locale; every append starts
// at the end of the text held and never walks what is already there.
#include <climits>
#include <cstddef>
#include <cstring>

#include "kernel/charset.h"
#include "kernel/cursor.h"
#include "kernel/gsv.h"
#include "kernel/locale_rec.h"
#include "kernel/vos.h"
#include "language/charset_def.h"
#include "module/sieve.h"

// Capacity to which a large buffer goes back once its work is done.
static const int32_t SIEVE_BUF_TRIM = 24576;


// Bytes of the block that holds a given capacity: the header, the text
// and 4 spare bytes.
static size_t SIEVE_bufBytes(int32_t capacity)
{
    return sizeof(SieveBuf) + (size_t)capacity + 4;
}


static bool SIEVE_usesShift(const CharSet* cs)
{
    return cs != nullptr && cs->type == CS_TYPE_MULTI && cs->hasShift;
}


// Brings the shift state over bytes just written from `from` on: they are
// walked from the state the text was in there, so a long text built piece
// by piece is walked once in all.
static void SIEVE_bufRescan(GSV* gsv, SieveBuf* buf, int32_t from)
{
    CharSet* cs = CS_contextCharSet(gsv);
    if (!SIEVE_usesShift(cs))
        return;
    CharCursor cur;
    if (CS_cursorOpen(gsv, cs, &cur, SIEVE_bufText(buf), buf->shifted) != TS_OK)
        return;
    cur.position = (uint32_t)from;
    for (;;) {
        uint32_t before = cur.position;
        uint32_t code;
        if (CS_nextchar(cs, &cur, &code) == 0 || cur.position == before)
            break;
    }
    buf->shifted = (cur.flags & CS_CUR_SHIFTED) != 0;
}


// The text replaced as a whole: its state is found from its start.
static void SIEVE_bufRestate(GSV* gsv, SieveBuf* buf)
{
    buf->shifted = 0;
    SIEVE_bufRescan(gsv, buf, 0);
}


SieveBuf* SIEVE_bufNew(GSV* gsv, int32_t capacity)
{
    (void)gsv;
    if (capacity <= 0)
        capacity = 4096;
    SieveBuf* buf = (SieveBuf*)VOS_malloc(SIEVE_bufBytes(capacity));
    if (buf == nullptr)
        return nullptr;
    buf->capacity = capacity;
    buf->length = 0;
    buf->shifted = 0;
    buf->spare = 0;
    SIEVE_bufText(buf)[0] = 0;
    return buf;
}


// A failed operation frees the buffer, so callers only drop their pointer.
static SieveBuf* SIEVE_bufFail(SieveBuf* buf)
{
    VOS_free(buf);
    return nullptr;
}


// Room for needed bytes of text and the NUL: doubles past what is asked.
SieveBuf* SIEVE_bufGrow(GSV* gsv, SieveBuf* buf, int32_t needed)
{
    (void)gsv;
    if (needed < buf->capacity - 1)
        return buf;
    if (needed < 0 || needed > (INT32_MAX - 16) / 2)
        return SIEVE_bufFail(buf);
    int32_t capacity = 2 * needed;
    SieveBuf* grown = (SieveBuf*)VOS_realloc(buf, SIEVE_bufBytes(capacity));
    if (grown == nullptr)
        return SIEVE_bufFail(buf);
    grown->capacity = capacity;
    return grown;
}


char* SIEVE_bufString(GSV* gsv, const SieveBuf* buf)
{
    (void)gsv;
    char* s = (char*)VOS_malloc((size_t)buf->length + 1);
    if (s == nullptr)
        return nullptr;
    std::memcpy(s, SIEVE_bufText(buf), (size_t)buf->length);
    s[buf->length] = 0;
    return s;
}


// A buffer grown past the trim size goes back to it, emptied; a failed
// shrink keeps the larger block, emptied all the same.
SieveBuf* SIEVE_bufTrim(GSV* gsv, SieveBuf* buf)
{
    (void)gsv;
    if (buf->capacity <= SIEVE_BUF_TRIM)
        return buf;
    SieveBuf* small = (SieveBuf*)VOS_realloc(buf, SIEVE_bufBytes(SIEVE_BUF_TRIM));
    if (small != nullptr) {
        buf = small;
        buf->capacity = SIEVE_BUF_TRIM;
    }
    buf->length = 0;
    buf->shifted = 0;
    SIEVE_bufText(buf)[0] = 0;
    return buf;
}


// The append starts at the end of the text held, so that a value built
// piece by piece costs its length, not its length squared.
SieveBuf* SIEVE_bufAppend(GSV* gsv, SieveBuf* buf, const char* text)
{
    CharSet* cs = CS_contextCharSet(gsv);
    int32_t n = CS_strlen(cs, text);
    if (n < 0 || n > INT32_MAX - buf->length)
        return SIEVE_bufFail(buf);
    buf = SIEVE_bufGrow(gsv, buf, buf->length + n);
    if (buf == nullptr)
        return nullptr;
    int32_t from = buf->length;
    char* end = SIEVE_bufText(buf) + from;
    if (CS_strcat(cs, end, text) == nullptr)
        return SIEVE_bufFail(buf);
    buf->length += CS_strlen(cs, end);
    SIEVE_bufRescan(gsv, buf, from);
    return buf;
}


SieveBuf* SIEVE_bufAppendBytes(GSV* gsv, SieveBuf* buf, const char* bytes, int32_t n)
{
    if (n < 0 || n > INT32_MAX - buf->length)
        return SIEVE_bufFail(buf);
    buf = SIEVE_bufGrow(gsv, buf, buf->length + n);
    if (buf == nullptr)
        return nullptr;
    int32_t from = buf->length;
    char* text = SIEVE_bufText(buf);
    std::memcpy(text + from, bytes, (size_t)n);
    buf->length += n;
    text[buf->length] = 0;
    SIEVE_bufRescan(gsv, buf, from);
    return buf;
}


SieveBuf* SIEVE_bufAppendRange(GSV* gsv, SieveBuf* buf, const SieveBuf* other, int32_t start, int32_t end)
{
    if (start < 0 || end < start || end > other->length)
        return SIEVE_bufFail(buf);
    return SIEVE_bufAppendBytes(gsv, buf, SIEVE_bufText(other) + start, end - start);
}


SieveBuf* SIEVE_bufAppendBuf(GSV* gsv, SieveBuf* buf, const SieveBuf* other)
{
    return SIEVE_bufAppendBytes(gsv, buf, SIEVE_bufText(other), other->length);
}


SieveBuf* SIEVE_bufCopyBuf(GSV* gsv, SieveBuf* buf, const SieveBuf* other)
{
    return SIEVE_bufCopyBufN(gsv, buf, other, other->length);
}


// Copies n bytes of the other text (at most all of it); the length is the
// count copied, so it never claims bytes that are not there.
SieveBuf* SIEVE_bufCopyBufN(GSV* gsv, SieveBuf* buf, const SieveBuf* other, int32_t n)
{
    if (n < 0)
        return SIEVE_bufFail(buf);
    if (n > other->length)
        n = other->length;
    buf = SIEVE_bufGrow(gsv, buf, n);
    if (buf == nullptr)
        return nullptr;
    char* text = SIEVE_bufText(buf);
    std::memmove(text, SIEVE_bufText(other), (size_t)n);
    buf->length = n;
    text[n] = 0;
    SIEVE_bufRestate(gsv, buf);
    return buf;
}


SieveBuf* SIEVE_bufDropHead(GSV* gsv, SieveBuf* buf, int32_t n)
{
    if (n <= 0)
        return buf;
    if (n > buf->length)
        n = buf->length;
    char* text = SIEVE_bufText(buf);
    std::memmove(text, text + n, (size_t)(buf->length - n) + 1);
    buf->length -= n;
    SIEVE_bufRestate(gsv, buf);
    return buf;
}


SieveBuf* SIEVE_bufSet(GSV* gsv, SieveBuf* buf, const char* text)
{
    CharSet* cs = CS_contextCharSet(gsv);
    buf = SIEVE_bufGrow(gsv, buf, CS_strlen(cs, text));
    if (buf == nullptr)
        return nullptr;
    if (CS_strcpy(cs, SIEVE_bufText(buf), text) == nullptr)
        return SIEVE_bufFail(buf);
    buf->length = CS_strlen(cs, SIEVE_bufText(buf));
    SIEVE_bufRestate(gsv, buf);
    return buf;
}


// At most n bytes; the copy is terminated even when the text is longer,
// which the bounded copy alone does not do.
SieveBuf* SIEVE_bufSetN(GSV* gsv, SieveBuf* buf, const char* text, int32_t n)
{
    CharSet* cs = CS_contextCharSet(gsv);
    if (n < 0)
        return SIEVE_bufFail(buf);
    buf = SIEVE_bufGrow(gsv, buf, n);
    if (buf == nullptr)
        return nullptr;
    char* dst = SIEVE_bufText(buf);
    dst[0] = 0;
    if (n > 0 && CS_strncpy(cs, dst, text, n) == nullptr)
        return SIEVE_bufFail(buf);
    dst[n] = 0;
    buf->length = CS_strlen(cs, dst);
    SIEVE_bufRestate(gsv, buf);
    return buf;
}


// Whether a set's own driver writes its characters (the built-in writer
// applies otherwise).
static bool SIEVE_driverWrites(const CharSet* cs)
{
    return cs->nextChar == nullptr && cs->slot[CS_SLOT_CHARCAT].entry != nullptr;
}


// One character: its bytes under a multibyte set (room for a shift code
// included), one byte under any other. The built-in writer is handed the
// end of the text and the state kept there, which gives the bytes a walk
// of the whole text would; a driver's writer gets the whole text when its
// set has shift codes (it must see the state) and the end otherwise.
SieveBuf* SIEVE_bufAppendChar(GSV* gsv, SieveBuf* buf, uint32_t code)
{
    CharSet* cs = CS_contextCharSet(gsv);
    if (cs != nullptr && cs->type == CS_TYPE_MULTI) {
        bool shift = cs->hasShift != 0;
        int32_t room = 4 + (shift ? 4 : 0);   // the code's bytes and a shift code
        if (buf->length > INT32_MAX - room)
            return SIEVE_bufFail(buf);
        buf = SIEVE_bufGrow(gsv, buf, buf->length + room);
        if (buf == nullptr)
            return nullptr;
        char* text = SIEVE_bufText(buf);
        int32_t from = buf->length;
        if (!SIEVE_driverWrites(cs)) {
            CharCursor cur;
            if (CS_cursorOpen(gsv, cs, &cur, text, buf->shifted) != TS_OK)
                return SIEVE_bufFail(buf);
            cur.position = (uint32_t)from;
            if (CS_biBufCharcat(cs, &cur, code) != TS_OK)
                return SIEVE_bufFail(buf);
            buf->length = (int32_t)cur.position;
            if (shift)
                buf->shifted = (cur.flags & CS_CUR_SHIFTED) != 0;
            return buf;
        }
        if (CS_charcat(cs, shift ? text : text + from, code) == nullptr)
            return SIEVE_bufFail(buf);
        buf->length += (int32_t)std::strlen(text + from);
        SIEVE_bufRescan(gsv, buf, from);
        return buf;
    }
    buf = SIEVE_bufGrow(gsv, buf, buf->length + 1);
    if (buf == nullptr)
        return nullptr;
    char* text = SIEVE_bufText(buf);
    text[buf->length++] = (char)code;
    text[buf->length] = 0;
    return buf;
}
