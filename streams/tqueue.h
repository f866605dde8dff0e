// Token queues: a first-in first-out list of token pointers in blocks of
// 32, reached through a block table that doubles as it fills. Head and
// tail go back to 0 whenever the queue runs empty, so the limits count
// the tokens queued since it was last empty: at most 32766 blocks of
// ordinary tokens, plus one last block whose first token is an END or
// SKIPPED token, so that a document's end can always follow an overfull
// one. Blocks stay until the queue is freed. The first block lives in the
// record itself: most queues never leave it, and there a put or a read
// costs no look at the table.
#pragma once

#include "kernel/base.h"
#include "streams/tstr_token.h"

extern "C" {

enum : int32_t {
    TSTR_QUEUE_BLOCK      = 32,      // token pointers a block
    TSTR_QUEUE_TABLE      = 4,       // block-table entries at first
    TSTR_QUEUE_MAX_BLOCKS = 32766,   // for tokens of any type
};

struct TstrQueue {
    GSV*         task;
    Tstr*        owner;
    TstrToken*** blocks;     // capacity entries; a block is made when first needed
    int32_t      tail;       // tokens put since the queue was last empty
    int32_t      head;       // next token to hand out
    int16_t      capacity;
    TstrToken*   first[TSTR_QUEUE_BLOCK];   // block 0
};

int16_t TstrQueueNew(GSV* gsv, TstrQueue** out, Tstr* owner);
void    TstrQueueFree(TstrQueue* queue);
void    TstrQueueFlush(TstrQueue* queue);
int32_t TstrQueuePeek(TstrQueue* queue, TstrToken** out);
int16_t TstrQueueGet(TstrQueue* queue, TstrToken** out);
int16_t TstrQueuePut(TstrQueue* queue, TstrToken* token);
// TstrQueuePut past the common case.
int16_t TstrQueuePutSlow(TstrQueue* queue, TstrToken* token);
int16_t TstrQueuePutN(TstrQueue* queue, TstrToken* first, int32_t count, int32_t stride);
int32_t TstrQueueMove(TstrQueue* dest, TstrQueue* source);

// The token put where the tail is in the first block; false, nothing
// done, when it is past it. The tail is never negative.
static inline bool TstrQueuePutFirst(TstrQueue* q, TstrToken* token)
{
    uint32_t at = (uint32_t)q->tail;
    if (at >= (uint32_t)TSTR_QUEUE_BLOCK)
        return false;
    q->first[at] = token;
    q->tail = (int32_t)(at + 1);
    return true;
}

// TstrQueuePut with the common case, a block already made for the tail
// below the ordinary limit, in the caller.
static inline int16_t TstrQueuePutInline(TstrQueue* q, TstrToken* token)
{
    if (TstrQueuePutFirst(q, token))
        return TS_OK;
    uint32_t at = (uint32_t)q->tail;
    uint32_t b = at / TSTR_QUEUE_BLOCK;
    if (b >= (uint32_t)q->capacity || b >= (uint32_t)TSTR_QUEUE_MAX_BLOCKS
        || q->blocks[b] == nullptr)
        return TstrQueuePutSlow(q, token);
    q->blocks[b][at % TSTR_QUEUE_BLOCK] = token;
    q->tail = (int32_t)(at + 1);
    return TS_OK;
}

// The token at the head of a queue that is not empty: NULL for a NULL
// slot. The head is never negative.
static inline TstrToken* TstrQueueHead(const TstrQueue* q)
{
    uint32_t at = (uint32_t)q->head;
    if (at < (uint32_t)TSTR_QUEUE_BLOCK)
        return q->first[at];
    return q->blocks[at / TSTR_QUEUE_BLOCK][at % TSTR_QUEUE_BLOCK];
}

// Steps past the head token; a queue run empty starts again at 0.
static inline void TstrQueueAdvance(TstrQueue* q)
{
    if (++q->head == q->tail)
        q->head = q->tail = 0;
}

// TstrQueueGet in the caller.
static inline int16_t TstrQueueGetInline(TstrQueue* q, TstrToken** out)
{
    *out = NULL;
    if (q->head >= q->tail)
        return TS_END;
    TstrToken* t = TstrQueueHead(q);
    if (!t)
        return TS_END;
    *out = t;
    TstrQueueAdvance(q);
    return TS_OK;
}

}  // extern "C"
