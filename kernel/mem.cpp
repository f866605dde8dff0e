// The memory layer: the context's allocation callbacks with block and KB
// accounting, the memory budget, and the three Allocator kinds.
//
// Accounting is kept in KB plus a byte remainder so that the running total
// of a 32-bit counter never overflows. The memory mutex is recursive:
// MEM_alloc and MEM_realloc take it and RAM_account takes it again.
#include "kernel/mem.h"

#include <cstring>

#include "kernel/gsv.h"
#include "kernel/heap.h"
#include "kernel/msg.h"
#include "kernel/msgno.h"
#include "kernel/port.h"
#include "kernel/vos.h"
#include "language/date.h"

namespace {


// Smallest base a budget is worked out from. The soft limit is three quarters of the base, so it
// can still come out at 6144 KB.
const int32_t RAM_FLOOR_KB   = 8192;
// Base used when there is neither a request nor a memory figure; it gives a soft limit of 24576
// KB.
const int32_t RAM_DEFAULT_KB = 32768;
const uint32_t RECHECK_SECONDS = 2;


void* runtimeAlloc(GSV*, uint32_t size)
{
    return VOS_malloc(size);
}


void runtimeFree(GSV*, void* block)
{
    VOS_free(block);
}


void* runtimeRealloc(GSV*, void* block, uint32_t size)
{
    return VOS_realloc(block, size);
}


void memLock(GSV* gsv)
{
    SEMA_mutexLock(gsv, &gsv->mem.mutex);
}


void memUnlock(GSV* gsv)
{
    SEMA_mutexUnlock(gsv, &gsv->mem.mutex);
}


// Divides before multiplying so that large KB figures can't overflow. The result rounds down by
// steps of 3: 10 gives 6, and anything under 4 gives 0.
int32_t threeQuarters(int32_t kb)
{
    return kb / 4 * 3;
}


// Run-time heap Allocator: the name is an owned copy.
void* osAlloc(Allocator*, uint32_t size)
{
    return VOS_calloc(1, size);
}


void* osRealloc(Allocator*, void* block, uint32_t size)
{
    return VOS_realloc(block, size);
}


void osFree(Allocator*, void* block)
{
    VOS_free(block);
}


void osRelease(Allocator* self)
{
    VOS_free(const_cast<char*>(self->name));
    VOS_free(self);
}


// Heap Allocator: lives on its HEAP, colour 0.
struct HeapAllocator {
    // Must stay the first member: asHeap casts an Allocator pointer straight to this record.
    Allocator base;
    HEAP*     heap;
    GSV*      gsv;
    // Set only by VMEM_heapNew; decides in heapRelease whether the whole heap goes or just this
    // record.
    int32_t   ownsHeap;
};


HeapAllocator* asHeap(Allocator* self)
{
    return reinterpret_cast<HeapAllocator*>(self);
}


void* heapAlloc(Allocator* self, uint32_t size)
{
    return HEAP_alloc_huge(asHeap(self)->gsv, asHeap(self)->heap, size, HEAP_COLOUR_PLAIN);
}


void* heapRealloc(Allocator* self, void* block, uint32_t size)
{
    return HEAP_realloc_huge(asHeap(self)->gsv, asHeap(self)->heap, block, size,
                             HEAP_COLOUR_PLAIN);
}


void heapFree(Allocator* self, void* block)
{
    HEAP_free_huge(asHeap(self)->gsv, asHeap(self)->heap, block);
}


void heapRelease(Allocator* self)
{
    HeapAllocator* a = asHeap(self);
    // The record lives on the heap itself, so destroying an owned heap takes the record and every
    // block still on it. With a borrowed heap only the record is freed, and blocks handed out stay
    // with the heap's owner.
    if (a->ownsHeap)
        HEAP_destroy(a->gsv, a->heap);
    else
        HEAP_free(a->gsv, a->heap, a);
}


// Task Allocator: counts its blocks and itself, under its own Mutex, over
// a run-time heap Allocator kept in the record's last word.
struct TaskAllocator {
    Allocator  base;
    GSV*       gsv;
    int32_t    live;        // blocks handed out, plus 1 for the allocator
    Mutex      mutex;
    // Fills the record so that os lands in the last word: 28 + 12 bytes of mutex + 84 = 124.
    uint8_t    unused[84];
    Allocator* os;
};

}  // namespace

TS_OFFSET(TaskAllocator, gsv, 20);
TS_OFFSET(TaskAllocator, live, 24);
TS_OFFSET(TaskAllocator, mutex, 28);
TS_OFFSET(TaskAllocator, os, 124);
TS_SIZE(TaskAllocator, 128);

namespace {

TaskAllocator* asTask(Allocator* self)
{
    return reinterpret_cast<TaskAllocator*>(self);
}


// Runs with the mutex unlocked, since the mutex sits inside the record being freed. os is copied
// out first because it must outlive t: it frees the name and the record, then releases itself.
void taskDestroy(TaskAllocator* t)
{
    Allocator* os = t->os;
    SEMA_mutexDestroy(t->gsv, &t->mutex);
    os->free(os, const_cast<char*>(t->base.name));
    os->free(os, t);
    os->release(os);
}


// Counts one block or the allocator itself off; at 0 the allocator goes.
void taskCountDown(TaskAllocator* t)
{
    // The caller must hold the mutex, which is unlocked here. The outcome is kept in a local
    // because once the mutex is open another thread may count down to 0 and free t; only the
    // thread that saw the last count may touch it again.
    bool last = --t->live <= 0;
    SEMA_mutexUnlock(t->gsv, &t->mutex);
    if (last)
        taskDestroy(t);
}


void* taskAlloc(Allocator* self, uint32_t size)
{
    TaskAllocator* t = asTask(self);
    SEMA_mutexLock(t->gsv, &t->mutex);
    void* p = t->os->alloc(t->os, size);
    if (p)
        t->live++;
    SEMA_mutexUnlock(t->gsv, &t->mutex);
    return p;
}


void taskFree(Allocator* self, void* block)
{
    if (!block)
        return;
    TaskAllocator* t = asTask(self);
    SEMA_mutexLock(t->gsv, &t->mutex);
    t->os->free(t->os, block);
    // May destroy the allocator, when it was released earlier and this was its last block, so self
    // must not be used after this call.
    taskCountDown(t);
}


// A failed resize keeps the old block, so only a block that really went
// (size 0) is counted off, and a new one (NULL pointer) is counted up.
void* taskRealloc(Allocator* self, void* block, uint32_t size)
{
    TaskAllocator* t = asTask(self);
    if (block && size == 0) {
        // Handed over before the mutex is taken here, as taskFree locks it and does the counting.
        taskFree(self, block);
        return nullptr;
    }
    SEMA_mutexLock(t->gsv, &t->mutex);
    void* p = t->os->realloc(t->os, block, size);
    if (p && !block)
        t->live++;
    SEMA_mutexUnlock(t->gsv, &t->mutex);
    return p;
}


// Gives up only the creator's count. With two blocks out, live goes from 3 to 2, and the allocator
// survives until both blocks are freed.
void taskRelease(Allocator* self)
{
    TaskAllocator* t = asTask(self);
    SEMA_mutexLock(t->gsv, &t->mutex);
    taskCountDown(t);
}

}  // namespace


int16_t MEM_init(GSV* gsv, MemAllocFn alloc, MemAllocFn altAlloc, MemFreeFn free,
                 MemReallocFn realloc)
{
    MemState* m = &gsv->mem;
    std::memset(m, 0, sizeof *m);
    // Each callback gets its default separately. altAlloc has none: MEM_alloc falls back to alloc
    // when it is NULL.
    m->alloc = alloc ? alloc : runtimeAlloc;
    m->altAlloc = altAlloc;
    m->free = free ? free : runtimeFree;
    m->realloc = realloc ? realloc : runtimeRealloc;
    return SEMA_mutexInit(gsv, &m->mutex, 0) == 0 ? TS_OK : TS_FAIL;
}


void* MEM_alloc(GSV* gsv, uint32_t size, uint32_t flags)
{
    if (size == 0) {
        PORT_internalError(gsv, 1, "0-length MEM_alloc()");
        return nullptr;
    }
    MemState* m = &gsv->mem;
    memLock(gsv);
    // The callback runs under the memory mutex. Blocks from either allocation callback are later
    // returned through the one free callback.
    void* p = (flags & MEM_ALTERNATE) && m->altAlloc ? m->altAlloc(gsv, size)
                                                      : m->alloc(gsv, size);
    if (p) {
        m->liveBlocks++;
        RAM_account(gsv, static_cast<int32_t>(size));
    }
    memUnlock(gsv);
    if (p && (flags & MEM_ZERO))
        std::memset(p, 0, size);
    return p;
}


// No size is stored with a block, so the caller must pass the size it was allocated or last
// resized to, or usedKB drifts.
void MEM_free(GSV* gsv, void* block, uint32_t size)
{
    if (!block)
        return;
    memLock(gsv);
    gsv->mem.liveBlocks--;
    gsv->mem.free(gsv, block);
    RAM_account(gsv, -static_cast<int32_t>(size));
    memUnlock(gsv);
}


void* MEM_realloc(GSV* gsv, void* block, uint32_t newSize, uint32_t oldSize, uint32_t flags)
{
    if (!block)
        return MEM_alloc(gsv, newSize, flags);
    // A run-time resize to 0 bytes frees the block; the caller's block
    // must stay valid when NULL comes back.
    if (newSize == 0)
        return nullptr;
    memLock(gsv);
    // The block count stays as it is, since one block replaces another. MEM_ALTERNATE has no
    // effect on an existing block.
    void* p = gsv->mem.realloc(gsv, block, newSize);
    if (p)
        RAM_account(gsv, static_cast<int32_t>(newSize) - static_cast<int32_t>(oldSize));
    memUnlock(gsv);
    // Clears only the added tail; the first oldSize bytes keep their contents.
    if (p && (flags & MEM_ZERO) && newSize > oldSize)
        std::memset(static_cast<uint8_t*>(p) + oldSize, 0, newSize - oldSize);
    return p;
}


void MEM_term(GSV* gsv)
{
    // Saved before the context is wiped, as the context is itself the last block to free. The
    // callback is called directly because MEM_free would need the mutex just destroyed, and it
    // receives a context that is already zeroed.
    MemFreeFn release = gsv->mem.free;
    SEMA_mutexDestroy(gsv, &gsv->mem.mutex);
    std::memset(gsv, 0, sizeof *gsv);
    if (release)
        release(gsv, gsv);
}


void MEM_report(GSV* gsv)
{
    memLock(gsv);
    MSG_post(gsv, MSG_CLASS_DEBUG, MSG_MEM_REPORT, gsv->mem.liveBlocks, gsv->mem.spare);
    memUnlock(gsv);
}


void* MEM_validate(GSV*, void* block)
{
    return block;
}


int16_t MEM_compact(GSV*)
{
    return 0;
}


void* VMEM_dup(GSV*, Allocator* allocator, const void* source, uint32_t length)
{
    void* p = allocator->alloc(allocator, length);
    if (p)
        std::memcpy(p, source, length);
    return p;
}


int16_t RAM_setLimit(GSV* gsv, int32_t requestedKB)
{
    OsMemInfo info;
    VOS_meminfo(&info);
    return RAM_applyLimit(gsv, requestedKB, &info);
}


int16_t RAM_applyLimit(GSV* gsv, int32_t requestedKB, const OsMemInfo* info)
{
    MemState* m = &gsv->mem;
    int32_t a = requestedKB;
    int32_t b = info->physAvailKB;
    memLock(gsv);
    // Without a figure for available memory there is nothing to recheck later, so rechecks go off
    // and the base comes from three quarters of total memory, or 0 when that is unknown too.
    if (b == -1) {
        m->lastRecheck = MEM_RECHECK_OFF;
        b = info->physTotalKB == -1 ? 0 : threeQuarters(info->physTotalKB);
    }
    memUnlock(gsv);
    if (a >= 1 && a < RAM_FLOOR_KB)
        a = RAM_FLOOR_KB;
    // The request caps the machine's figure and never raises it. A request of 4096 with 20000
    // available becomes 8192, the base is cut to 8192 and the soft limit is 6144.
    if (b != 0) {
        if (b < RAM_FLOOR_KB)
            b = RAM_FLOOR_KB;
        if (a != 0 && b >= a)
            b = a;
    } else {
        b = a != 0 ? a : RAM_DEFAULT_KB;
    }
    MSG_post(gsv, MSG_CLASS_DEBUG, MSG_RAM_BASE, b);
    memLock(gsv);
    m->requestedKB = a;
    m->softLimitKB = threeQuarters(b);
    memUnlock(gsv);
    return TS_OK;
}


void RAM_recheck(GSV* gsv)
{
    if (!gsv || !gsv->dates || gsv->mem.lastRecheck == MEM_RECHECK_OFF)
        return;
    uint32_t now = DT_now(gsv);
    // After a recheck at second 100 the next can run at 103. The subtraction is unsigned, so a
    // clock set back gives a huge difference and a recheck runs.
    if (now - gsv->mem.lastRecheck <= RECHECK_SECONDS)
        return;
    memLock(gsv);
    OsMemInfo info;
    int status = VOS_meminfo(&info);
    RAM_applyRecheck(gsv, now, status, &info);
    memUnlock(gsv);
}


void RAM_applyRecheck(GSV* gsv, uint32_t now, int status, const OsMemInfo* info)
{
    MemState* m = &gsv->mem;
    memLock(gsv);
    m->lastRecheck = now;
    if (status != 0 || info->physAvailKB == -1) {
        m->lastRecheck = MEM_RECHECK_OFF;
    } else {
        // Available memory excludes what is already in use here, so the new limit is usedKB plus
        // three quarters of it, capped by the request. With 10000 used and 8000 available that is
        // 16000, or 12000 under a request of 12000. With under 4 KB available the limit drops to
        // usedKB, leaving no headroom. A sum of 8192 or less leaves the old limit in force.
        int32_t f = threeQuarters(info->physAvailKB);
        if (f <= 0)
            m->softLimitKB = m->usedKB;
        else if (m->requestedKB != 0 && m->usedKB + f > m->requestedKB)
            m->softLimitKB = m->requestedKB;
        else if (m->usedKB + f > RAM_FLOOR_KB)
            m->softLimitKB = m->usedKB + f;
    }
    memUnlock(gsv);
}


int32_t RAM_headroom(GSV* gsv)
{
    if (!gsv)
        return 0;
    memLock(gsv);
    int32_t soft = gsv->mem.softLimitKB;
    int32_t room = soft - gsv->mem.usedKB;
    memUnlock(gsv);
    // Answers 0 both when no limit is set and when usage is past it, so callers can't tell the two
    // apart.
    return soft == 0 || room < 0 ? 0 : room;
}


int32_t RAM_used(GSV* gsv)
{
    return gsv ? gsv->mem.usedKB : 0;
}


void RAM_account(GSV* gsv, int32_t bytes)
{
    if (!gsv)
        return;
    MemState* m = &gsv->mem;
    memLock(gsv);
    if (bytes >= 0) {
        // With a remainder of 1000, adding 100 gives 1100: one more KB and a remainder of 76.
        int32_t sum = m->remainder + bytes;
        m->usedKB += sum >> 10;
        m->remainder = sum & 0x3FF;
    } else {
        // Negated as unsigned so that the most negative value works too. Taking 100 from a
        // remainder of 76 gives -24, which borrows a KB and leaves 1000.
        uint32_t taken = 0u - static_cast<uint32_t>(bytes);
        m->remainder -= static_cast<int32_t>(taken & 0x3FF);
        if (m->remainder < 0) {
            m->remainder += 1024;
            m->usedKB--;
        }
        m->usedKB -= static_cast<int32_t>(taken >> 10);
    }
    memUnlock(gsv);
}


void RAM_term(GSV*, void*)
{
}


Allocator* VMEM_osNew(const char* name)
{
    Allocator* a = static_cast<Allocator*>(VOS_calloc(1, sizeof(Allocator)));
    if (!a)
        return nullptr;
    size_t n = name ? std::strlen(name) + 1 : 1;
    char* copy = static_cast<char*>(VOS_malloc(n));
    if (!copy) {
        VOS_free(a);
        return nullptr;
    }
    std::memcpy(copy, name ? name : "", n);
    a->alloc = osAlloc;
    a->realloc = osRealloc;
    a->free = osFree;
    a->release = osRelease;
    a->name = copy;
    return a;
}


Allocator* VMEM_heapWrap(GSV* gsv, HEAP* heap)
{
    HeapAllocator* a = static_cast<HeapAllocator*>(
        HEAP_alloc(gsv, heap, sizeof(HeapAllocator), HEAP_COLOUR_PLAIN));
    if (!a)
        return nullptr;
    a->base.alloc = heapAlloc;
    a->base.realloc = heapRealloc;
    a->base.free = heapFree;
    a->base.release = heapRelease;
    // Borrowed from the heap, so heapRelease does not free it.
    a->base.name = heap->name;
    a->heap = heap;
    a->gsv = gsv;
    a->ownsHeap = 0;
    return &a->base;
}


Allocator* VMEM_heapNew(GSV* gsv, const char* name)
{
    HEAP* heap = HEAP_create(gsv, 0, 0, name);
    if (!heap)
        return nullptr;
    // The wrapper comes from the heap, so destroying the heap on failure leaves nothing else to
    // undo.
    Allocator* a = HEAP_set_thread_safe(gsv, heap, 1) == 0 ? VMEM_heapWrap(gsv, heap) : nullptr;
    if (!a) {
        HEAP_destroy(gsv, heap);
        return nullptr;
    }
    asHeap(a)->ownsHeap = 1;
    return a;
}


Allocator* VMEM_taskNew(GSV* gsv, const char* name)
{
    // Each task allocator has an os allocator of its own, which taskDestroy releases with it.
    Allocator* os = VMEM_osNew("_TaskAllocator");
    if (!os)
        return nullptr;
    TaskAllocator* t = static_cast<TaskAllocator*>(os->alloc(os, sizeof(TaskAllocator)));
    if (!name)
        name = "";
    size_t n = std::strlen(name) + 1;
    char* copy = t ? static_cast<char*>(os->alloc(os, static_cast<uint32_t>(n))) : nullptr;
    if (!copy || SEMA_mutexInit(gsv, &t->mutex, 0) != 0) {
        os->free(os, copy);
        os->free(os, t);
        os->release(os);
        return nullptr;
    }
    std::memcpy(copy, name, n);
    t->base.alloc = taskAlloc;
    t->base.realloc = taskRealloc;
    t->base.free = taskFree;
    t->base.release = taskRelease;
    t->base.name = copy;
    t->gsv = gsv;
    // The creator's own count, given back by taskRelease.
    t->live = 1;
    t->os = os;
    return &t->base;
}
