// Token streams: creation, the default operations, reading and release,
// and the request's entry list.
#include "streams/tstr.h"

#include <cstring>

#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/loc.h"
#include "kernel/printf.h"
#include "streams/tqueue.h"


// Builds and runs chains of Tstr records linked through upstream, from the consumer back to the
// source. TstrCreate installs default operations that a stream kind may then replace. TstrRead
// takes from the stream's queue first and otherwise calls its Read, whose default calls Fill until
// a token is queued. By default Service and Close pass from the consumer up the chain, while
// tokens go back through their owner's TokenFree. Request entries are records the caller supplies,
// linked into a list.
int16_t TstrCreate(GSV* gsv, Tstr** out, uint8_t wantQueue, int16_t size, const char* name)
{
    *out = NULL;
    // A size up to the base record's, 0 or negative included, gets the base record; a larger one
    // leaves room for the kind's own fields.
    uint32_t bytes = size > (int16_t)sizeof(Tstr) ? (uint32_t)size : (uint32_t)sizeof(Tstr);
    Tstr* s = (Tstr*)HEAP_alloc(gsv, gsv->heap0, bytes, HEAP_COLOUR_ANY);
    if (!s)
        return TS_FAIL;
    if (wantQueue && TstrQueueNew(gsv, &s->queue, s) != TS_OK) {
        HEAP_free(gsv, gsv->heap0, s);
        return TS_FAIL;
    }
    s->task = gsv;
    s->name = name ? name : TSTR_NAME_UNKNOWN;
    s->Service = TstrServiceDefault;
    s->Close = TstrCloseDefault;
    s->TokenFree = TstrTokenFreeDefault;
    s->Read = TstrReadDefault;
    s->Fill = TstrFillUndefined;
    s->embeddedFree = 1;
    *out = s;
    return TS_OK;
}


int16_t TstrSetInput(Tstr* stream, Tstr* upstream)
{
    if (stream)
        stream->upstream = upstream;
    return TS_OK;
}


int16_t TstrServiceCall(Tstr* stream, TstrRequest* request)
{
    return stream->Service(stream, request);
}


int16_t TstrClose(Tstr* stream)
{
    return stream->Close(stream);
}


// A consumer never sees an END token: it reads as -1 with no token.
int16_t TstrRead(Tstr* stream, TstrToken** out)
{
    *out = NULL;
    if (!stream)
        return TS_FAIL;
    int16_t st = TS_OK;
    TstrToken* t = NULL;
    TstrQueue* q = stream->queue;
    // Tokens already queued go out before the stream's own Read is asked.
    if (q && q->head < q->tail)
        t = TstrQueueHead(q);
    if (t)
        TstrQueueAdvance(q);
    else
        st = stream->Read(stream, &t);
    if (t && t->type == TSTR_TOK_END) {
        TstrTokenRelease(t);
        return TS_END;
    }
    *out = t;
    return st;
}


int16_t TstrPut(Tstr* stream, TstrToken* token)
{
    if (!stream || !stream->queue)
        return TS_FAIL;
    return TstrQueuePut(stream->queue, token);
}


void TstrTokenRelease(TstrToken* token)
{
    TstrTokenReleaseInline(token);
}


int16_t TstrFlushChain(Tstr* stream)
{
    for (Tstr* s = stream; s; s = s->upstream)
        TstrQueueFlush(s->queue);
    return TS_OK;
}


TstrToken* TstrTokenEmbedded(Tstr* stream)
{
    stream->embeddedFree = 0;
    // A stream has one embedded token, so this wipes whatever an earlier call handed out.
    std::memset(&stream->embedded, 0, sizeof stream->embedded);
    stream->embedded.owner = stream;
    return &stream->embedded;
}


int16_t TstrServiceDefault(Tstr* stream, TstrRequest* request)
{
    TstrQueueFlush(stream->queue);
    if (!stream->upstream)
        return TS_OK;
    return stream->upstream->Service(stream->upstream, request);
}


// Closing the consumer end closes the whole chain.
int16_t TstrCloseDefault(Tstr* stream)
{
    // Both are read first because the record is freed before the upstream Close runs.
    GSV* gsv = stream->task;
    Tstr* up = stream->upstream;
    TstrQueueFree(stream->queue);
    HEAP_free(gsv, gsv->heap0, stream);
    return up ? up->Close(up) : int16_t(TS_OK);
}


int16_t TstrTokenFreeDefault(Tstr* stream, TstrToken*)
{
    stream->embeddedFree = 1;
    return TS_OK;
}


int16_t TstrReadDefault(Tstr* stream, TstrToken** out)
{
    *out = NULL;
    if (!stream->queue)
        return TS_FAIL;
    TstrQueue* q = stream->queue;
    // Fill while the queue is empty; a Fill that fails ends it
    while (q->tail == q->head) {
        // A Fill that returns TS_OK with nothing queued is called again, so it must in time queue
        // a token or return another status.
        int16_t st = stream->Fill(stream);
        if (st != TS_OK)
            return st;
    }
    return TstrQueueGetInline(q, out);
}


// The text is made for a reader in a debugger; nothing reports it.
int16_t TstrFillUndefined(Tstr* stream)
{
    char text[64];
    STR_snprintf(stream->task, text, (int32_t)sizeof text, "Tstr-%s(Service) - is not defined",
                 stream->name);
    return TS_FAIL;
}


TstrRequestEntry* TstrRequestFind(TstrRequest* request, const char* group, const char* key)
{
    Locale* loc = LOC_current(request->task);
    for (TstrRequestEntry* e = request->entries; e; e = e->next)
        if (LOC_stricmp(loc, e->group, group) == 0 && LOC_stricmp(loc, e->key, key) == 0)
            return e;
    return NULL;
}


void TstrRequestPush(TstrRequest* request, TstrRequestEntry* entry, const char* group,
                     const char* key, uintptr_t value)
{
    std::memset(entry, 0, sizeof *entry);
    // Only the pointers are kept, so the names must stay valid while the entry is listed.
    entry->group = group ? group : "";
    entry->key = key ? key : "";
    entry->value = value;
    // Pushing at the head lets TstrRequestFind meet the newest entry first, hiding an older one
    // with the same names until it is unlinked.
    entry->next = request->entries;
    request->entries = entry;
}


void TstrRequestUnlink(TstrRequest* request, TstrRequestEntry* entry)
{
    // The link is the address of the pointer leading to an entry, so the head needs no special
    // case: in A, B, C, removing B sets A's next to C. An entry not in the list changes nothing.
    for (TstrRequestEntry** link = &request->entries; *link; link = &(*link)->next)
        if (*link == entry) {
            *link = entry->next;
            return;
        }
}
