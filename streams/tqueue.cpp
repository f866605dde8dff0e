// Token queues over a growing table of 32-slot blocks.
#include "streams/tqueue.h"

#include <cstring>

#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "streams/tstr.h"


namespace {

const int32_t kColour = HEAP_COLOUR_ANY;
const uint32_t kBlockBytes = TSTR_QUEUE_BLOCK * sizeof(TstrToken*);


bool endsDocument(const TstrToken* token)
{
    return token && (token->type == TSTR_TOK_END || token->type == TSTR_TOK_SKIPPED);
}


// Beyond the ordinary blocks only one more, opened by an END or SKIPPED
// token.
bool mayOpen(int32_t b, const TstrToken* token)
{
    return b < TSTR_QUEUE_MAX_BLOCKS || (b == TSTR_QUEUE_MAX_BLOCKS && endsDocument(token));
}


// Doubling takes the table from 4 entries through 8 and 16 up to 16384. At b = 16384 twice that
// would be 32768, so it stops at 32766; block 32766 itself gives 32767, which still fits the
// 16-bit capacity.
int32_t capacityFor(int32_t b)
{
    if (b >= TSTR_QUEUE_MAX_BLOCKS)
        return TSTR_QUEUE_MAX_BLOCKS + 1;
    return 2 * b > TSTR_QUEUE_MAX_BLOCKS ? TSTR_QUEUE_MAX_BLOCKS : 2 * b;
}


// Makes room for block b in the table; the queue is unchanged on failure.
bool growTable(TstrQueue* q, int32_t want)
{
    GSV* gsv = q->task;
    TstrToken*** table = (TstrToken***)HEAP_alloc_huge(
        gsv, gsv->heap0, (uint32_t)want * sizeof(TstrToken**), kColour);
    if (!table)
        return false;
    // Only the old entries are copied. Those past them have to read as NULL, since
    // TstrQueuePutSlow takes a non-NULL entry for a block already made.
    std::memcpy(table, q->blocks, (size_t)q->capacity * sizeof(TstrToken**));
    HEAP_free_huge(gsv, gsv->heap0, q->blocks);
    q->blocks = table;
    q->capacity = (int16_t)want;
    return true;
}

}  // namespace


int16_t TstrQueueNew(GSV* gsv, TstrQueue** out, Tstr* owner)
{
    *out = NULL;
    TstrQueue* q = (TstrQueue*)HEAP_alloc(gsv, gsv->heap0, sizeof(TstrQueue), kColour);
    if (!q)
        return TS_FAIL;
    q->task = gsv;
    q->owner = owner;
    q->blocks = (TstrToken***)HEAP_alloc(gsv, gsv->heap0,
                                         TSTR_QUEUE_TABLE * sizeof(TstrToken**), kColour);
    if (!q->blocks) {
        HEAP_free(gsv, gsv->heap0, q);
        return TS_FAIL;
    }
    // Block 0 points into the record itself and must not be freed on its own, so TstrQueueFree
    // starts at block 1.
    q->blocks[0] = q->first;
    q->capacity = TSTR_QUEUE_TABLE;
    *out = q;
    return TS_OK;
}


void TstrQueueFree(TstrQueue* q)
{
    if (!q)
        return;
    GSV* gsv = q->task;
    // Tokens are released while the blocks that list them still exist.
    TstrQueueFlush(q);
    for (int32_t b = 1; b < q->capacity; b++)
        HEAP_free(gsv, gsv->heap0, q->blocks[b]);
    HEAP_free_huge(gsv, gsv->heap0, q->blocks);
    HEAP_free(gsv, gsv->heap0, q);
}


void TstrQueueFlush(TstrQueue* q)
{
    if (!q)
        return;
    // Taken out first: releasing may reach back into this queue.
    int32_t head = q->head, tail = q->tail;
    q->head = q->tail = 0;
    for (int32_t i = head; i < tail; i++) {
        TstrToken* t = q->blocks[i / TSTR_QUEUE_BLOCK][i % TSTR_QUEUE_BLOCK];
        if (t)
            TstrTokenRelease(t);
    }
}


int32_t TstrQueuePeek(TstrQueue* q, TstrToken** out)
{
    int32_t n = q->tail - q->head;
    // An empty queue and a NULL slot both give NULL here; only the count returned tells them
    // apart.
    if (out)
        *out = n > 0 ? q->blocks[q->head / TSTR_QUEUE_BLOCK][q->head % TSTR_QUEUE_BLOCK] : NULL;
    return n;
}


int16_t TstrQueueGet(TstrQueue* q, TstrToken** out)
{
    return TstrQueueGetInline(q, out);
}


int16_t TstrQueuePut(TstrQueue* q, TstrToken* token)
{
    return TstrQueuePutInline(q, token);
}


int16_t TstrQueuePutSlow(TstrQueue* q, TstrToken* token)
{
    int32_t b = q->tail / TSTR_QUEUE_BLOCK;
    int32_t slot = q->tail % TSTR_QUEUE_BLOCK;
    // A block is entered at slot 0, so the limit and the table are checked just there: tail 64
    // gives block 2, slot 0. Once an END or SKIPPED token has opened block 32766, tokens of any
    // type may fill its other 31 slots, and those puts come through here too.
    if (slot == 0) {
        // The limit holds however large the table grew before.
        if (!mayOpen(b, token))
            return TS_FAIL;
        if (b >= q->capacity && !growTable(q, capacityFor(b)))
            return TS_FAIL;
        if (!q->blocks[b]) {
            GSV* gsv = q->task;
            q->blocks[b] = (TstrToken**)HEAP_alloc(gsv, gsv->heap0, kBlockBytes, kColour);
            if (!q->blocks[b])
                return TS_FAIL;
        }
    }
    q->blocks[b][slot] = token;
    q->tail++;
    return TS_OK;
}


int16_t TstrQueuePutN(TstrQueue* q, TstrToken* first, int32_t count, int32_t stride)
{
    unsigned char* at = (unsigned char*)first;
    for (int32_t i = 0; i < count; i++, at += stride) {
        // Tokens put before a failure stay queued, and the status does not tell how many there
        // were.
        int16_t st = TstrQueuePut(q, (TstrToken*)at);
        if (st != TS_OK)
            return st;
    }
    return TS_OK;
}


// A token leaves the source only once the destination holds it, so a
// failing put leaves it where it was.
int32_t TstrQueueMove(TstrQueue* dest, TstrQueue* source)
{
    int32_t moved = 0;
    TstrToken* t;
    // A NULL slot ends the move as an empty source does, and stays at the head: TstrQueueGet would
    // not step past it either.
    while (TstrQueuePeek(source, &t) > 0 && t) {
        int16_t st = TstrQueuePut(dest, t);
        // The negative status takes the place of the count; tokens moved earlier stay in dest.
        if (st != TS_OK)
            return st;
        TstrQueueGet(source, &t);
        moved++;
    }
    return moved;
}
