// The META filter's growable texts: one platform-heap block each, with
// the capacity and length ahead of the text. Text operations act under
// the CharSet of the context's own Locale.
#include <climits>
#include <cstddef>
#include <cstring>

#include "kernel/charset.h"
#include "kernel/gsv.h"
#include "kernel/locale_rec.h"
#include "kernel/vos.h"
#include "language/charset_def.h"
#include "module/sieve.h"

// Capacity to which a large buffer goes back once its work is done.
static const int32_t SIEVE_BUF_TRIM = 24576;


// Bytes of the block that holds a given capacity: the header words, the
// text and 4 spare bytes.
static size_t SIEVE_bufBytes(int32_t capacity)
{
    return offsetof(SieveBuf, text) + (size_t)capacity + 4;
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
    buf->text[0] = 0;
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
    std::memcpy(s, buf->text, (size_t)buf->length);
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
    buf->text[0] = 0;
    return buf;
}


// The append starts at the end of the text held, so that a value built
// piece by piece costs its length, not its length squared.
SieveBuf* SIEVE_bufAppend(GSV* gsv, SieveBuf* buf, const char* text)
{
    CharSet* cs = CS_contextCharSet(gsv);
    int32_t n = CS_strlen(cs, text);
    if (n > INT32_MAX - buf->length)
        return SIEVE_bufFail(buf);
    buf = SIEVE_bufGrow(gsv, buf, buf->length + n);
    if (buf == nullptr)
        return nullptr;
    char* end = buf->text + buf->length;
    if (CS_strcat(cs, end, text) == nullptr)
        return SIEVE_bufFail(buf);
    buf->length += CS_strlen(cs, end);
    return buf;
}


SieveBuf* SIEVE_bufAppendBytes(GSV* gsv, SieveBuf* buf, const char* bytes, int32_t n)
{
    if (n < 0 || n > INT32_MAX - buf->length)
        return SIEVE_bufFail(buf);
    buf = SIEVE_bufGrow(gsv, buf, buf->length + n);
    if (buf == nullptr)
        return nullptr;
    std::memcpy(buf->text + buf->length, bytes, (size_t)n);
    buf->length += n;
    buf->text[buf->length] = 0;
    return buf;
}


SieveBuf* SIEVE_bufAppendRange(GSV* gsv, SieveBuf* buf, const SieveBuf* other, int32_t start, int32_t end)
{
    if (start < 0 || end < start || end > other->length)
        return SIEVE_bufFail(buf);
    return SIEVE_bufAppendBytes(gsv, buf, other->text + start, end - start);
}


SieveBuf* SIEVE_bufAppendBuf(GSV* gsv, SieveBuf* buf, const SieveBuf* other)
{
    return SIEVE_bufAppendBytes(gsv, buf, other->text, other->length);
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
    std::memmove(buf->text, other->text, (size_t)n);
    buf->length = n;
    buf->text[n] = 0;
    return buf;
}


SieveBuf* SIEVE_bufDropHead(GSV* gsv, SieveBuf* buf, int32_t n)
{
    (void)gsv;
    if (n <= 0)
        return buf;
    if (n > buf->length)
        n = buf->length;
    std::memmove(buf->text, buf->text + n, (size_t)(buf->length - n) + 1);
    buf->length -= n;
    return buf;
}


SieveBuf* SIEVE_bufSet(GSV* gsv, SieveBuf* buf, const char* text)
{
    CharSet* cs = CS_contextCharSet(gsv);
    buf = SIEVE_bufGrow(gsv, buf, CS_strlen(cs, text));
    if (buf == nullptr)
        return nullptr;
    if (CS_strcpy(cs, buf->text, text) == nullptr)
        return SIEVE_bufFail(buf);
    buf->length = CS_strlen(cs, buf->text);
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
    buf->text[0] = 0;
    if (n > 0 && CS_strncpy(cs, buf->text, text, n) == nullptr)
        return SIEVE_bufFail(buf);
    buf->text[n] = 0;
    buf->length = CS_strlen(cs, buf->text);
    return buf;
}


// One character: its bytes under a multibyte set (room for a shift code
// included), one byte under any other.
SieveBuf* SIEVE_bufAppendChar(GSV* gsv, SieveBuf* buf, uint32_t code)
{
    CharSet* cs = CS_contextCharSet(gsv);
    if (cs != nullptr && cs->type == CS_TYPE_MULTI) {
        int32_t room = CS_charBytes(cs, code);
        if (cs->hasShift)
            room += 4;
        buf = SIEVE_bufGrow(gsv, buf, buf->length + room);
        if (buf == nullptr)
            return nullptr;
        if (CS_charcat(cs, buf->text, code) == nullptr)
            return SIEVE_bufFail(buf);
        buf->length += (int32_t)std::strlen(buf->text + buf->length);
        return buf;
    }
    buf = SIEVE_bufGrow(gsv, buf, buf->length + 1);
    if (buf == nullptr)
        return nullptr;
    buf->text[buf->length++] = (char)code;
    buf->text[buf->length] = 0;
    return buf;
}
