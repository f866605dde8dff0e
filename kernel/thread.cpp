// Threads: Thread records bound to pthreads, slots, adopted threads.
//
// A created thread starts behind a latch that its creator opens once the
// thread's id and handle are recorded, in place of a thread created
// suspended and then resumed. Its start routine keeps a jump point, so
// THREAD_exit from any depth returns there and the exit function still
// runs. Foreign threads are adopted for as long as they stay attached.
// Priorities are kept in the record as -2 to +2 and applied to the OS
// thread as a nice value as far as the process is allowed.
#include "kernel/thread.h"
#include "kernel/gsv.h"
#include "kernel/mem.h"

#include "kernel/vos.h"
#include "kernel/vos_jump.h"

#include <atomic>
#include <cstring>

namespace {

enum : int {
    LAYER_FAILED  = -1,
    LAYER_NONE    = 0,
    LAYER_SET_UP  = 1,
    LAYER_STARTED = 2,   // without a GSV
    LAYER_WITH_GSV = 3,
};

enum : int32_t { DEFAULT_STACK = 0xC000 };

std::atomic<int>        layerState{LAYER_NONE};
std::atomic<int32_t>    stackSize;          // kept, not used: threads get the default
std::atomic<Allocator*> recordAllocator;
int                     baseNice;           // the process's nice value when set up

thread_local Thread* boundThread;

// Slots, under slotMutex.
Mutex   slotMutex;
uint8_t slotTaken[THREAD_SLOTS];
int32_t slotHint;

// The creator and the new thread meet here: the thread records its id,
// the creator its handle, and only then does the thread run on.
struct StartLatch {
    VosMutex lock;
    VosCond  moved;
    int      stage;   // 1 id recorded, 2 open
    Thread*  thread;
};

uint32_t flagsOf(Thread* t)
{
    return __atomic_load_n(&t->flags, __ATOMIC_ACQUIRE);
}


void setFlags(Thread* t, uint32_t bits)
{
    __atomic_fetch_or(&t->flags, bits, __ATOMIC_ACQ_REL);
}


void clearFlags(Thread* t, uint32_t bits)
{
    __atomic_fetch_and(&t->flags, ~bits, __ATOMIC_ACQ_REL);
}


Thread* recordOf(GSV* gsv, Thread* t)
{
    return t ? t : THREAD_self(gsv);
}


void latchTo(StartLatch* latch, int stage)
{
    VOS_mutexLock(&latch->lock);
    latch->stage = stage;
    VOS_condBroadcast(&latch->moved);
    VOS_mutexUnlock(&latch->lock);
}


void latchUntil(StartLatch* latch, int stage)
{
    VOS_mutexLock(&latch->lock);
    while (latch->stage < stage)
        VOS_condWait(&latch->moved, &latch->lock);
    VOS_mutexUnlock(&latch->lock);
}


void latchFree(StartLatch* latch)
{
    VOS_condDestroy(&latch->moved);
    VOS_mutexDestroy(&latch->lock);
    VOS_free(latch);
}


void applyPriority(Thread* t)
{
    // Best effort: raising a priority needs rights the process may lack.
    VOS_niceSet((int32_t)t->osId, baseNice - t->priority);
}


// Init, then main unless the start signal was asked for and failed. A
// THREAD_exit anywhere below comes back out of VOS_setJump, which
// expands here so that the jump returns into this frame.
void runCallbacks(Thread* t)
{
    if (VOS_setJump(t->jump) != 0)
        return;
    setFlags(t, THREAD_IN_START);
    if (t->initFn)
        t->initFn(t->gsv, t->initArg, t);
    if ((flagsOf(t) & THREAD_WAIT_START) && SEMA_wait(t->gsv, &t->start) != TS_OK)
        return;
    if (t->mainFn)
        t->mainFn(t->gsv, t->mainArg, t);
}


void* startRoutine(void* arg)
{
    StartLatch* latch = static_cast<StartLatch*>(arg);
    Thread*     t = latch->thread;
    t->osId = (uintptr_t)VOS_threadId();
    latchTo(latch, 1);
    latchUntil(latch, 2);
    latchFree(latch);
    if (t->magic != THREAD_MAGIC)
        return nullptr;
    boundThread = t;
    runCallbacks(t);
    clearFlags(t, THREAD_IN_START);
    if (t->exitFn)
        t->exitFn(t->gsv, t->exitArg, t);
    boundThread = nullptr;
    THREAD_freeRecord(t->gsv, t);
    return nullptr;
}


// Launches the OS thread of a record; false when it cannot be had.
bool launch(Thread* t)
{
    StartLatch* latch = static_cast<StartLatch*>(VOS_calloc(1, sizeof(StartLatch)));
    if (!latch)
        return false;
    if (VOS_mutexInit(&latch->lock, VOS_MUTEX_PLAIN) != 0) {
        VOS_free(latch);
        return false;
    }
    if (VOS_condInit(&latch->moved) != 0) {
        VOS_mutexDestroy(&latch->lock);
        VOS_free(latch);
        return false;
    }
    latch->thread = t;
    uintptr_t handle = 0;
    if (VOS_threadStart(startRoutine, latch, &handle) != 0) {
        latchFree(latch);
        return false;
    }
    latchUntil(latch, 1);
    t->osHandle = handle;
    latchTo(latch, 2);
    return true;
}


void bindCaller(Thread* t)
{
    t->osId = (uintptr_t)VOS_threadId();
    t->osHandle = VOS_threadSelf();
    boundThread = t;
}


Thread* takeSpare(GSV* gsv)
{
    if (!gsv)
        return nullptr;
    SEMA_mutexLock(gsv, &slotMutex);
    Thread* t = gsv->spareThreads;
    if (t)
        gsv->spareThreads = t->spareLink;
    SEMA_mutexUnlock(gsv, &slotMutex);
    if (t)
        t->spareLink = nullptr;
    return t;
}


void putSpare(GSV* gsv, Thread* t)
{
    memset(t->slots, 0, sizeof t->slots);
    SEMA_mutexLock(gsv, &slotMutex);
    t->spareLink = gsv->spareThreads;
    gsv->spareThreads = t;
    SEMA_mutexUnlock(gsv, &slotMutex);
}


bool validSlot(int32_t slot)
{
    return slot >= 0 && slot < THREAD_SLOTS;
}

} // namespace


int16_t THREAD_init(GSV*, uintptr_t, int32_t size)
{
    if (layerState.load(std::memory_order_acquire) != LAYER_NONE)
        return TS_OK;
    stackSize.store(size > 0 ? size : DEFAULT_STACK, std::memory_order_relaxed);
    baseNice = VOS_niceGet();
    layerState.store(LAYER_SET_UP, std::memory_order_release);
    return TS_OK;
}


int16_t THREAD_start(GSV* gsv, Allocator* allocator)
{
    if (allocator)
        recordAllocator.store(allocator, std::memory_order_release);
    if (layerState.load(std::memory_order_acquire) == LAYER_NONE)
        THREAD_init(gsv, 0, 0);
    if (layerState.load(std::memory_order_acquire) == LAYER_FAILED)
        return TS_FAIL;
    if (slotMutex.kind != SEMA_KIND_MUTEX)
        SEMA_mutexInit(gsv, &slotMutex, 0);
    if (THREAD_attach(gsv) != TS_OK) {
        layerState.store(LAYER_FAILED, std::memory_order_release);
        return TS_FAIL;
    }
    // Threads share the process's credentials: there is no token to keep.
    layerState.store(gsv ? LAYER_WITH_GSV : LAYER_STARTED, std::memory_order_release);
    return TS_OK;
}


int16_t THREAD_term(GSV* gsv)
{
    while (Thread* t = takeSpare(gsv))
        THREAD_freeRecord(gsv, t);
    Thread* self = THREAD_self(gsv);
    if (self && self->gsv == gsv) {
        boundThread = nullptr;
        THREAD_freeRecord(gsv, self);
    }
    // Back to set up, also after a failed start, so that a later start may
    // try again.
    if (layerState.load(std::memory_order_acquire) != LAYER_NONE)
        layerState.store(LAYER_SET_UP, std::memory_order_release);
    return TS_OK;
}


int16_t THREAD_create(GSV* gsv, Thread** out, Allocator* allocator, uint32_t flags,
                      ThreadFn mainFn, void* mainArg, ThreadFn initFn, void* initArg,
                      ThreadFn exitFn, void* exitArg)
{
    if (out)
        *out = nullptr;
    int state = layerState.load(std::memory_order_acquire);
    if (state == LAYER_FAILED)
        return TS_FAIL;
    if (state < LAYER_STARTED && THREAD_start(gsv, allocator) != TS_OK)
        return TS_FAIL;
    Thread* t = THREAD_newRecord(gsv, allocator, flags);
    if (!t)
        return TS_FAIL;
    t->mainFn = mainFn;
    t->mainArg = mainArg;
    t->initFn = initFn;
    t->initArg = initArg;
    t->exitFn = exitFn;
    t->exitArg = exitArg;
    // The record may be gone as soon as the thread runs: hand it out first.
    if (out)
        *out = t;
    if (!launch(t)) {
        if (out)
            *out = nullptr;
        THREAD_freeRecord(gsv, t);
        return TS_FAIL;
    }
    return TS_OK;
}


int16_t THREAD_exit(GSV* gsv)
{
    Thread* t = THREAD_self(gsv);
    if (!t)
        return TS_FAIL;
    uint32_t f = flagsOf(t);
    if (f & THREAD_ADOPTED)
        return THREAD_detach(gsv);
    if (f & THREAD_IN_START)
        VOS_longJump(t->jump, 1);
    return TS_FAIL;
}


Thread* THREAD_self(GSV*)
{
    Thread* t = boundThread;
    return t && t->magic == THREAD_MAGIC ? t : nullptr;
}


int16_t THREAD_yield(GSV*)
{
    VOS_yield();
    return TS_OK;
}


int16_t THREAD_sleep(GSV*, uint32_t milliseconds)
{
    if (layerState.load(std::memory_order_acquire) < LAYER_STARTED)
        return TS_FAIL;
    VOS_sleep(milliseconds);
    return TS_OK;
}


int16_t THREAD_setPriority(GSV* gsv, Thread* thread, int32_t level)
{
    if (layerState.load(std::memory_order_acquire) < LAYER_STARTED)
        return TS_FAIL;
    Thread* t = recordOf(gsv, thread);
    if (!t)
        return TS_FAIL;
    if (level < 1)
        level = 1;
    if (level > 5)
        level = 5;
    t->priority = level - 3;
    applyPriority(t);
    return TS_OK;
}


int16_t THREAD_waitSignal(GSV* gsv)
{
    Thread* t = THREAD_self(gsv);
    if (!t || !(flagsOf(t) & THREAD_HAS_START))
        return TS_FAIL;
    return SEMA_wait(gsv, &t->start);
}


int16_t THREAD_signal(GSV* gsv, Thread* thread)
{
    if (!thread || !(flagsOf(thread) & THREAD_HAS_START))
        return TS_FAIL;
    return SEMA_post(gsv, &thread->start);
}


int32_t THREAD_keyAlloc(GSV* gsv)
{
    if (SEMA_mutexLock(gsv, &slotMutex) != TS_OK)
        return -1;
    int32_t slot = -1;
    for (int32_t i = slotHint; i < THREAD_SLOTS && slot < 0; i++)
        if (!slotTaken[i])
            slot = i;
    for (int32_t i = 0; i < slotHint && i < THREAD_SLOTS && slot < 0; i++)
        if (!slotTaken[i])
            slot = i;
    if (slot >= 0) {
        slotTaken[slot] = 1;
        slotHint = slot + 1;
    }
    SEMA_mutexUnlock(gsv, &slotMutex);
    return slot;
}


int16_t THREAD_keyFree(GSV* gsv, int32_t slot)
{
    if (!validSlot(slot) || SEMA_mutexLock(gsv, &slotMutex) != TS_OK)
        return TS_FAIL;
    int16_t r = slotTaken[slot] ? TS_OK : TS_FAIL;
    slotTaken[slot] = 0;
    SEMA_mutexUnlock(gsv, &slotMutex);
    return r;
}


void* THREAD_getSpecific(GSV* gsv, Thread* thread, int32_t slot)
{
    Thread* t = recordOf(gsv, thread);
    if (!t || !validSlot(slot))
        return nullptr;
    return t->slots[slot];
}


int16_t THREAD_setSpecific(GSV* gsv, Thread* thread, int32_t slot, void* value)
{
    Thread* t = recordOf(gsv, thread);
    if (!t || !validSlot(slot))
        return TS_FAIL;
    t->slots[slot] = value;
    return TS_OK;
}


Thread* THREAD_newRecord(GSV* gsv, Allocator* allocator, uint32_t flags)
{
    if (!allocator)
        allocator = recordAllocator.load(std::memory_order_acquire);
    if (!allocator)
        return nullptr;
    Thread* t = static_cast<Thread*>(allocator->alloc(allocator, sizeof(Thread)));
    if (!t)
        return nullptr;
    memset(t, 0, sizeof *t);
    if (flags & THREAD_WAIT_START)
        flags |= THREAD_HAS_START;
    if ((flags & THREAD_HAS_START) && SEMA_init(gsv, &t->start, SEMA_COUNTING, 0) != TS_OK) {
        allocator->free(allocator, t);
        return nullptr;
    }
    t->magic = THREAD_MAGIC;
    t->flags = flags;
    t->gsv = gsv;
    t->allocator = allocator;
    return t;
}


int16_t THREAD_freeRecord(GSV* gsv, Thread* thread)
{
    if (!thread)
        return TS_FAIL;
    thread->magic = 0;
    uint32_t f = flagsOf(thread);
    setFlags(thread, THREAD_FREED);
    if (f & THREAD_HAS_START)
        SEMA_destroy(gsv, &thread->start);
    Allocator* a = thread->allocator;
    if (a)
        a->free(a, thread);
    return TS_OK;
}


int16_t THREAD_attach(GSV* gsv)
{
    if (layerState.load(std::memory_order_acquire) < LAYER_SET_UP)
        return TS_FAIL;
    Thread* t = THREAD_self(gsv);
    if (t) {
        if (flagsOf(t) & THREAD_ADOPTED)
            t->nesting++;
        if (!(flagsOf(t) & THREAD_HAS_START)) {
            if (SEMA_init(gsv, &t->start, SEMA_COUNTING, 0) != TS_OK)
                return TS_FAIL;
            setFlags(t, THREAD_HAS_START);
        }
        return TS_OK;
    }
    t = takeSpare(gsv);
    if (!t)
        t = THREAD_newRecord(gsv, nullptr, THREAD_ADOPTED | THREAD_HAS_START);
    if (!t)
        return TS_FAIL;
    t->nesting = 1;
    bindCaller(t);
    return TS_OK;
}


int16_t THREAD_detach(GSV* gsv)
{
    Thread* t = THREAD_self(gsv);
    if (!t || !(flagsOf(t) & THREAD_ADOPTED))
        return TS_FAIL;
    if (--t->nesting > 0)
        return TS_OK;
    boundThread = nullptr;
    if (!t->gsv)
        THREAD_freeRecord(gsv, t);
    else
        putSpare(t->gsv, t);
    return TS_OK;
}
