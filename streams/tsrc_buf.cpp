// The "Buf" source: a block of memory as CHUNK tokens, of at most 16384
// bytes each when a length was given, else one.
//
// Chunks go out in the stream's embedded token while it is free. A
// consumer may hold several chunks at once (the module reads five tokens
// a call), so a chunk asked for while the embedded token is still out
// gets a token of its own, freed when released.
#include "streams/tsrc.h"

#include <cstring>

#include "kernel/charset.h"
#include "kernel/gsv.h"
#include "kernel/heap.h"


namespace {

struct TsuBuf {
    Tstr        base;
    const char* data;      // the next byte to hand out
    int32_t     left;
    void*       owned;     // freed when closed, or NULL
    uint8_t     chunked;   // a length was given
};

TS_SIZE(TsuBuf, 96);


TstrToken* chunkToken(Tstr* s)
{
    if (s->embeddedFree)
        return TstrTokenEmbedded(s);
    GSV* gsv = s->task;
    TstrToken* t = (TstrToken*)HEAP_alloc(gsv, gsv->heap0, sizeof(TstrToken), HEAP_COLOUR_ANY);
    if (t)
        t->owner = s;
    return t;
}

}  // namespace


int16_t TSU_bufNew(GSV* gsv, Tstr** out, const void* data, uint32_t length, int16_t options)
{
    *out = NULL;
    Tstr* s = NULL;
    if (TstrCreate(gsv, &s, 0, (int16_t)sizeof(TsuBuf), TSU_BUF_NAME) != TS_OK)
        return TS_FAIL;
    TsuBuf* b = (TsuBuf*)s;
    s->Close = TSU_bufClose;
    s->Read = TSU_bufRead;
    s->TokenFree = TSU_bufTokenFree;
    if (options & TSU_BUF_SCRAMBLED)
        options |= TSU_BUF_COPY;
    const char* text = (const char*)data;
    if (length == TSU_WHOLE) {
        length = (uint32_t)CS_strlen(CS_contextCharSet(gsv), text);
    } else {
        b->chunked = 1;
    }
    if (length > INT32_MAX - 1) {
        TstrCloseDefault(s);
        return TS_FAIL;
    }
    if (options & TSU_BUF_COPY) {
        char* copy = (char*)HEAP_alloc_huge(gsv, gsv->heap0, length + 1, HEAP_COLOUR_ANY);
        if (!copy) {
            TstrCloseDefault(s);
            return TS_FAIL;
        }
        if (length)
            std::memcpy(copy, text, length);
        if (options & TSU_BUF_SCRAMBLED)
            for (uint32_t i = 0; i < length; i++)
                copy[i] = (char)(copy[i] ^ TSU_BUF_MASK);
        b->owned = copy;
        text = copy;
    } else if (options & TSU_BUF_OWN) {
        b->owned = (void*)text;
    }
    b->data = text;
    b->left = (int32_t)length;
    *out = s;
    return TS_OK;
}


int16_t TSU_bufRead(Tstr* s, TstrToken** out)
{
    *out = NULL;
    TsuBuf* b = (TsuBuf*)s;
    if (b->left <= 0)
        return TS_END;
    int32_t n = b->chunked && b->left > (int32_t)TSU_BUF_CHUNK ? (int32_t)TSU_BUF_CHUNK : b->left;
    TstrToken* t = chunkToken(s);
    if (!t)
        return TS_FAIL;
    t->type = TSTR_TOK_CHUNK;
    t->text = (char*)b->data;
    t->length = n;
    t->word[0] = (uintptr_t)n;
    t->word[1] = (uintptr_t)b->data;
    b->data += n;
    b->left -= n;
    *out = t;
    return TS_OK;
}


int16_t TSU_bufTokenFree(Tstr* s, TstrToken* token)
{
    if (token == &s->embedded) {
        s->embeddedFree = 1;
    } else if (token && token->owner == s) {
        GSV* gsv = s->task;
        HEAP_free(gsv, gsv->heap0, token);
    }
    return TS_OK;
}


int16_t TSU_bufClose(Tstr* s)
{
    TsuBuf* b = (TsuBuf*)s;
    GSV* gsv = s->task;
    HEAP_free_huge(gsv, gsv->heap0, b->owned);
    b->owned = NULL;
    return TstrCloseDefault(s);
}
