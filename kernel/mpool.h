// Pools of fixed-size elements numbered from 1, carved from chunks of a
// HEAP that grow from 1 KB to 16 KB, so that small pools stay small and an
// element is found from its number by a short walk.
#pragma once

#include "kernel/base.h"

struct HEAP;

extern "C" {

enum : int32_t {
    MPOOL_MIN_ELEMENT = 8,
    MPOOL_MAX_ELEMENT = 1024,   // the first chunk must hold one element
    MPOOL_TABLE_FIRST = 8,      // chunk-table slots at first; doubles after
    MPOOL_CHUNKS_GROWING = 5,   // chunks 0..4 hold 1 KB << k
    MPOOL_CHUNK_LARGEST = 16384,
};

struct MPOOL {
    int32_t  chunkCount;
    int32_t  chunkCapacity;
    void**   chunks;        // chunk k at index k; a huge block of colour 36
    void*    freeList;      // head of the free elements
    int32_t  elementSize;   // at least 8, a multiple of 4
    HEAP*    heap;          // holds the record, the table and the chunks
    int32_t  ownsHeap;
};

// Element sizes are taken whole (not cut to 16 bits); a size below 0 or
// above MPOOL_MAX_ELEMENT is refused.
int16_t MPOOL_create(GSV* gsv, MPOOL** out, int32_t elementSize);
int16_t MPOOL_init(GSV* gsv, MPOOL** out, int32_t elementSize, HEAP* heap);
void    MPOOL_destroy(GSV* gsv, MPOOL* pool);
void*   MPOOL_alloc(GSV* gsv, MPOOL* pool, int32_t* number);
void    MPOOL_free(GSV* gsv, MPOOL* pool, void* element, int32_t number);
void*   MPOOL_element(GSV* gsv, MPOOL* pool, int32_t number);
int32_t MPOOL_freeCount(GSV* gsv, MPOOL* pool);

}  // extern "C"
