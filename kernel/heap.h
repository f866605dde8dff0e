// Heaps: named sub-allocators of a context.
//
// A HEAP hands out small blocks (1 to 32752 bytes) from segments it takes
// from the memory layer, first fit over per-segment free lists kept in
// address order, and huge blocks straight from the memory layer with a
// descriptor kept in the heap. Every block carries a colour so that all
// blocks of one colour go at once, and every small block a header that
// HEAP_check can verify. The context's heap registry lists its heaps,
// headed by the main heap "HEAP0" embedded in the registry.
//
// Lock order: the heap-list mutex before a heap's own mutex, a heap's
// mutex before the memory mutex.
#pragma once

#include "kernel/base.h"
#include "kernel/sema.h"

extern "C" {

// Colours and flags of the allocating calls.
enum : int32_t {
    HEAP_COLOUR_PLAIN    = 0,        // ordinary zero-filled block
    HEAP_COLOUR_DESC     = 1,        // the heap's own descriptor batches
    HEAP_COLOUR_GENERAL  = 2,        // what 0x8000 and merged debug colours store
    HEAP_COLOUR_RESERVE  = 4,
    HEAP_COLOUR_DEBUG_LO = 9,        // 9..63: kept only with heap debug colours
    HEAP_COLOUR_DEBUG_HI = 63,
    HEAP_COLOUR_POOL     = 36,
    HEAP_COLOUR_ANY      = 0x8000,   // general colour, stored as 2
    HEAP_NO_ZERO         = 0x10000,  // added to a colour: not zero-filled
};

enum : uint32_t {
    HEAP_MAX_SMALL  = 32752,   // largest HEAP_alloc request
    HEAP_HUGE_FROM  = 8192,    // HEAP_alloc_huge goes to the memory layer from here
    HEAP_RESERVE_DEFAULT = 8192,
    HEAP_DESC_BATCH = 8160,    // bytes of one small block cut into descriptors
    HEAP_MAX_KB     = 32,      // largest initial or increment KB
};

enum : uint16_t {
    HEAP_MAGIC      = 809,     // low 12 bits of HEAP.magic
    HEAP_SEG_MAGIC  = 536,
    HEAP_DESC_MAGIC = 13557,
};

// Descriptor of a live huge block, carved in batches from a small block.
struct HugeDesc {
    HugeDesc* next;
    void*     block;
    uint32_t  size;
    uint16_t  colour;
    uint16_t  magic;       // HEAP_DESC_MAGIC
};

// Header at the start of every segment; blocks follow without gaps.
struct HeapSegment {
    HeapSegment* next;     // chain, oldest first
    uint8_t*     first;    // first block, right after this header
    uint8_t*     freeList; // free blocks in address order
    uint16_t     usable;   // segment bytes after this header
    uint16_t     magic;    // HEAP_SEG_MAGIC
};

typedef void (*HeapLowMemFn)(GSV* gsv, uintptr_t arg);

struct HEAP {
    HeapSegment* segments;
    HugeDesc*    huge;          // live huge blocks, newest first
    HugeDesc*    spare;         // free descriptors
    uint16_t     magic;         // HEAP_MAGIC in the low 12 bits
    uint16_t     nextSegSize;   // bytes of the next segment to add
    HEAP*        next;          // the context's heap list
    int32_t      lastReported;  // size at the last report, -1 = never
    char         name[24];
    int32_t      reserveOn;
    int32_t      reserveSize;
    void*        reserveBlock;  // NULL while given back
    HeapLowMemFn lowMem;
    uintptr_t    lowMemArg;
    Mutex*       mutex;         // NULL: the heap takes no lock
    Mutex        ownMutex;
};

enum : int32_t {
    HEAP_REGISTRY_SIZE = 1564,
    HEAP_REGISTRY_AREA = 192,
    // What the 32-bit layout leaves of the registry for the debug area.
    HEAP_DEBUG_AREA    = HEAP_REGISTRY_SIZE - 12 - 84 - HEAP_REGISTRY_AREA - 4,
};

struct HeapRegistry {
    Mutex    listMutex;
    HEAP     heap0;                       // "HEAP0", head of the heap list
    uint8_t  area[HEAP_REGISTRY_AREA];    // cleared at start
    int32_t  checkCount;                  // completed HEAP_check runs
    uint8_t  debugArea[HEAP_DEBUG_AREA];  // handed to the HDBG_ hooks
};

// Registry and the main heap.
int16_t HEAP_init(GSV* gsv);
void    HEAP_term(GSV* gsv, void* arg);
int16_t HEAP0_init(GSV* gsv);
void    HEAP0_term(GSV* gsv, void* arg);
int16_t HEAP0_check(GSV* gsv, int32_t detail);
int16_t HEAP0_hasReserve(GSV* gsv);
// A subsystem's state block of the context: the given block cleared, or
// (when NULL) a zeroed one made on the main heap; NULL when memory fails.
void*   HEAP0_stateBlock(GSV* gsv, void* block, uint32_t size);

// Making and ending heaps.
int16_t HEAP_setup(GSV* gsv, HEAP* heap, int32_t initialKB, int32_t incrementKB,
                   const char* name);
HEAP*   HEAP_create(GSV* gsv, int32_t initialKB, int32_t incrementKB, const char* name);
HEAP*   HEAP_create_reserved(GSV* gsv, int32_t initialKB, int32_t incrementKB,
                             const char* name, int32_t reserveSize,
                             HeapLowMemFn callback, uintptr_t arg);
int16_t HEAP_set_reserve(GSV* gsv, HEAP* heap, int32_t size, HeapLowMemFn callback,
                         uintptr_t arg);
int16_t HEAP_has_reserve(GSV* gsv, HEAP* heap);
int16_t HEAP_release_reserve(GSV* gsv, HEAP* heap);
int16_t HEAP_destroy(GSV* gsv, HEAP* heap);
int16_t HEAP_set_thread_safe(GSV* gsv, HEAP* heap, uint8_t on);

// Small blocks. Sizes are taken whole: a request above HEAP_MAX_SMALL is
// refused, never cut to 16 bits.
void*   HEAP_alloc(GSV* gsv, HEAP* heap, uint32_t size, int32_t colour);
int16_t HEAP_free(GSV* gsv, HEAP* heap, void* block);
void*   HEAP_realloc(GSV* gsv, HEAP* heap, void* block, uint32_t size, int32_t colour);
char*   HEAP_strdup(GSV* gsv, HEAP* heap, const char* text, int32_t colour);
char*   HEAP_strdup_huge(GSV* gsv, HEAP* heap, const char* text, int32_t colour);
int16_t HEAP_free_color(GSV* gsv, HEAP* heap, int32_t colour);

// Blocks of any size.
void*   HEAP_alloc_huge(GSV* gsv, HEAP* heap, uint32_t size, int32_t colour);
int16_t HEAP_free_huge(GSV* gsv, HEAP* heap, void* block);
void*   HEAP_realloc_huge(GSV* gsv, HEAP* heap, void* block, uint32_t size,
                          int32_t colour);

// Figures and checks.
uint32_t HEAP_size(GSV* gsv, HEAP* heap);
int16_t  HEAP_check(GSV* gsv, HEAP* heap, int32_t detail);
int16_t  HEAP_report(GSV* gsv, HEAP* heap, int32_t detail);

// Heap-debug hooks: where a per-colour census would go; they do nothing.
void HDBG_reset(GSV* gsv, void* area);
void HDBG_add(GSV* gsv, void* area, uint32_t size, int32_t colour);
void HDBG_report(GSV* gsv, int32_t detail, void* area, const char* stats,
                 int32_t isHeap0);

}  // extern "C"

TS_OFFSET(HugeDesc, next, 0);
TS_OFFSET(HugeDesc, block, 4);
TS_OFFSET(HugeDesc, size, 8);
TS_OFFSET(HugeDesc, colour, 12);
TS_OFFSET(HugeDesc, magic, 14);
TS_SIZE(HugeDesc, 16);

TS_OFFSET(HeapSegment, next, 0);
TS_OFFSET(HeapSegment, first, 4);
TS_OFFSET(HeapSegment, freeList, 8);
TS_OFFSET(HeapSegment, usable, 12);
TS_OFFSET(HeapSegment, magic, 14);
TS_SIZE(HeapSegment, 16);

TS_SIZE(HEAP, 84);
TS_OFFSET(HeapRegistry, heap0, 12);
TS_OFFSET(HeapRegistry, area, 96);
TS_OFFSET(HeapRegistry, checkCount, 288);
TS_SIZE(HeapRegistry, HEAP_REGISTRY_SIZE);
