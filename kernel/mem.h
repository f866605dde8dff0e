// Memory layer records: the MemState that every context embeds (the
// application's allocation callbacks, block and KB accounting, budget) and
// the common head of every Allocator kind.
#pragma once

#include "kernel/base.h"
#include "kernel/sema.h"

extern "C" {

// The application's allocation callbacks (UtlInitParams, MemState).
typedef void* (*MemAllocFn)(GSV* gsv, uint32_t size);
typedef void  (*MemFreeFn)(GSV* gsv, void* block);
typedef void* (*MemReallocFn)(GSV* gsv, void* block, uint32_t size);

// MEM_alloc / MEM_realloc flags.
enum : uint16_t {
    MEM_ALTERNATE = 0x4000,  // use the alternate callback when one is set
    MEM_ZERO      = 0x8000,  // zero-fill
};

enum : uint32_t {
    MEM_RECHECK_OFF = 0xFFFFFFFFu,  // lastRecheck value: rechecks off
};

struct MemState {
    MemAllocFn   alloc;
    MemAllocFn   altAlloc;      // for MEM_ALTERNATE requests, may be NULL
    MemFreeFn    free;
    MemReallocFn realloc;
    int32_t      spare;         // cleared at start, never changed
    int32_t      liveBlocks;
    int32_t      requestedKB;   // MAXMEMORY, 0 = none
    int32_t      softLimitKB;   // budget in force, 0 = none
    int32_t      usedKB;
    int32_t      remainder;     // 0..1023 bytes below the next KB
    uint32_t     lastRecheck;   // seconds; MEM_RECHECK_OFF = off
    Mutex        mutex;         // guards every field above
    uintptr_t    reserved[4];   // rest of the context's memory part
};

// The five words every Allocator kind starts with; the kind's own data
// follows in its own record (kernel/mem.cpp).
struct Allocator {
    void* (*alloc)(Allocator* self, uint32_t size);
    void* (*realloc)(Allocator* self, void* block, uint32_t size);
    void  (*free)(Allocator* self, void* block);
    void  (*release)(Allocator* self);
    const char* name;
};

struct HEAP;

// Raw memory: every byte a context takes from the system passes here,
// under the memory mutex, counted in live blocks and KB.
int16_t MEM_init(GSV* gsv, MemAllocFn alloc, MemAllocFn altAlloc, MemFreeFn free,
                 MemReallocFn realloc);
void*   MEM_alloc(GSV* gsv, uint32_t size, uint32_t flags);
void    MEM_free(GSV* gsv, void* block, uint32_t size);
void*   MEM_realloc(GSV* gsv, void* block, uint32_t newSize, uint32_t oldSize,
                    uint32_t flags);
void    MEM_term(GSV* gsv);
void    MEM_report(GSV* gsv);

// Hooks with no callers: a place to vet a block before use (answers it
// unchanged) and one to give spare memory back (answers 0).
void*   MEM_validate(GSV* gsv, void* block);
int16_t MEM_compact(GSV* gsv);

// The memory budget: a soft limit in KB that the page cache sizes itself by.
int16_t RAM_setLimit(GSV* gsv, int32_t requestedKB);
void    RAM_recheck(GSV* gsv);
int32_t RAM_headroom(GSV* gsv);
int32_t RAM_used(GSV* gsv);
void    RAM_account(GSV* gsv, int32_t bytes);
void    RAM_term(GSV* gsv, void* arg);

// The two steps of the budget that read the machine's memory, given the
// figures: RAM_setLimit and RAM_recheck read them with VOS_meminfo and
// call these (tests call them with figures of their own).
struct OsMemInfo;
int16_t RAM_applyLimit(GSV* gsv, int32_t requestedKB, const OsMemInfo* info);
void    RAM_applyRecheck(GSV* gsv, uint32_t now, int status, const OsMemInfo* info);

// Allocators: over the run-time heap, over a HEAP, and the counting,
// mutex-guarded kind for tasks.
Allocator* VMEM_osNew(const char* name);
Allocator* VMEM_heapNew(GSV* gsv, const char* name);
Allocator* VMEM_heapWrap(GSV* gsv, HEAP* heap);
Allocator* VMEM_taskNew(GSV* gsv, const char* name);
void*      VMEM_dup(GSV* gsv, Allocator* allocator, const void* source, uint32_t length);

}  // extern "C"

TS_OFFSET(MemState, alloc, 0);
TS_OFFSET(MemState, altAlloc, 4);
TS_OFFSET(MemState, free, 8);
TS_OFFSET(MemState, realloc, 12);
TS_OFFSET(MemState, spare, 16);
TS_OFFSET(MemState, liveBlocks, 20);
TS_OFFSET(MemState, requestedKB, 24);
TS_OFFSET(MemState, softLimitKB, 28);
TS_OFFSET(MemState, usedKB, 32);
TS_OFFSET(MemState, remainder, 36);
TS_OFFSET(MemState, lastRecheck, 40);
TS_OFFSET(MemState, mutex, 44);
TS_SIZE(MemState, 72);

TS_OFFSET(Allocator, alloc, 0);
TS_OFFSET(Allocator, realloc, 4);
TS_OFFSET(Allocator, free, 8);
TS_OFFSET(Allocator, release, 12);
TS_OFFSET(Allocator, name, 16);
TS_SIZE(Allocator, 20);
