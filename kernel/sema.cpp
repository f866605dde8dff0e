// Semaphores, recursive mutexes and pulse-style conditions over the OS
// layer's mutexes and condition variables.
//
// Until the process has started threading, every operation returns 0 at
// once and leaves its object alone, so a single-threaded program pays
// nothing for the locks the library takes. The manual-reset events behind
// a Sema and a Cond are a mutex, a condition variable, a set flag and a
// pulse count: a waiter notes the count under the event's mutex and
// sleeps until the event is set or the count moves, so neither a set nor
// a pulse that comes after the waiter looked can be missed.
#include "kernel/sema.h"
#include "kernel/gsv.h"
#include "kernel/mem.h"
#include "kernel/thread.h"
#include "kernel/vos.h"

#include <atomic>
#include <cstring>
#include <new>

// Init calls turn the process-wide switch on through readyToInit and store the record's kind last;
// later calls test the switch, then the kind, before they touch an OS object. A Sema keeps its
// count under critical and mirrors it in its event, so SEMA_wait sleeps on the event and then
// looks at the count again. A Mutex adds an owner and a depth to a recursive OS mutex, and a Cond
// joins a Mutex to an event that is pulsed, not set. Where locks nest, critical or the Mutex is
// taken before the event's lock, an order new code must keep.
struct SemaEvent {
    VosMutex lock;
    VosCond  wake;
    int      set;
    uint32_t pulses;
};

// The OS object behind a Mutex. The owner is kept so that an unlock by
// another thread is refused before it reaches the OS.
struct SemaOsMutex {
    VosMutex              os;
    std::atomic<int32_t>  owner;   // 0: none
    int32_t               depth;   // touched by the owner only
};

namespace {

// Nothing returns to SYNC_OFF, so a failed start is not tried again and operations go on as if
// threading were off.
enum : int { SYNC_OFF = 0, SYNC_ON = 1, SYNC_FAILED = -1 };

std::atomic<int> syncState{SYNC_OFF};

// The acquire load pairs with the release store in SEMA_startThreads: a thread that sees SYNC_ON
// also sees what THREAD_init wrote before it.
bool threadingOn()
{
    return syncState.load(std::memory_order_acquire) == SYNC_ON;
}


// For the initialising operations: switches threading on when the
// context may have it; false when the object is to be left alone.
bool readyToInit(GSV* gsv)
{
    int state = syncState.load(std::memory_order_acquire);
    if (state == SYNC_OFF && (!gsv || gsv->multithreading))
        SEMA_startThreads(gsv);
    // Asked afresh, since the start may have failed or the context may not allow threads.
    return threadingOn();
}


SemaEvent* eventNew()
{
    SemaEvent* e = static_cast<SemaEvent*>(VOS_malloc(sizeof(SemaEvent)));
    if (!e)
        return nullptr;
    bool ok = VOS_condInit(&e->wake) == 0;
    // ok tells which step failed: the condition variable is undone only if it was made, and the
    // mutex, tried last, never needs undoing here.
    if (!ok || VOS_mutexInit(&e->lock, VOS_MUTEX_PLAIN) != 0) {
        if (ok)
            VOS_condDestroy(&e->wake);
        VOS_free(e);
        return nullptr;
    }
    e->set = 0;
    e->pulses = 0;
    return e;
}


void eventFree(SemaEvent* e)
{
    if (!e)
        return;
    VOS_condDestroy(&e->wake);
    VOS_mutexDestroy(&e->lock);
    VOS_free(e);
}


// set: 1 sets, 0 resets; a pulse wakes the waiters of the moment only.
void eventSet(SemaEvent* e, int set)
{
    VOS_mutexLock(&e->lock);
    e->set = set;
    if (set) {
        // Counting a set too lets a waiter leave even when a reset follows before it runs: it
        // noted 5, finds 6 with set back at 0, and still returns TS_OK. A reset counts nothing, so
        // sleepers stay asleep.
        e->pulses++;
        VOS_condBroadcast(&e->wake);
    }
    VOS_mutexUnlock(&e->lock);
}


void eventPulse(SemaEvent* e)
{
    VOS_mutexLock(&e->lock);
    e->pulses++;
    VOS_condBroadcast(&e->wake);
    VOS_mutexUnlock(&e->lock);
}


// With the event's mutex held: until set or pulsed, or the deadline.
// deadline: a VOS_monoMillis value, or 0 for none.
int16_t eventWaitLocked(SemaEvent* e, uint64_t deadline)
{
    // Compared for equality only, so the count may wrap from its largest value to 0 and still read
    // as moved.
    uint32_t seen = e->pulses;
    // The loop sends a spurious wake-up back to sleep, because neither set nor the count has
    // changed.
    while (!e->set && e->pulses == seen) {
        int r = deadline ? VOS_condWaitUntil(&e->wake, &e->lock, deadline)
                         : VOS_condWait(&e->wake, &e->lock);
        // A set or pulse can arrive just as the time runs out, before the mutex is held again;
        // looking once more reports it as a success.
        if (r == VOS_TIMED_OUT)
            return (e->set || e->pulses != seen) ? TS_OK : TS_FAIL;
        if (r != 0)
            return TS_FAIL;
    }
    return TS_OK;
}


int16_t eventWait(SemaEvent* e, uint64_t deadline)
{
    if (!e)
        return TS_FAIL;
    VOS_mutexLock(&e->lock);
    int16_t r = eventWaitLocked(e, deadline);
    VOS_mutexUnlock(&e->lock);
    return r;
}


// A fresh event, or the old one reset.
bool eventReady(SemaEvent** e)
{
    // The event is kept when its record is initialised again, so its address stays the same; only
    // the set flag goes down.
    if (*e) {
        eventSet(*e, 0);
        return true;
    }
    *e = eventNew();
    return *e != nullptr;
}


bool validSema(Sema* s)
{
    return s && s->kind == SEMA_KIND_SEMA;
}


bool validMutex(Mutex* m)
{
    return m && m->kind == SEMA_KIND_MUTEX && m->os;
}


bool validCond(Cond* c)
{
    return c && c->kind == SEMA_KIND_COND;
}


// A binary count is folded to 0 or 1: 5 gives 1 and -3 gives 0. Other counts pass unchanged,
// negative ones included.
int32_t clampCount(const Sema* s, int32_t n)
{
    if (!(s->flags & SEMA_BINARY))
        return n;
    return n > 0 ? 1 : 0;
}


// With the critical section held: the event follows the count.
void followCount(Sema* s)
{
    eventSet(s->event, s->count >= 1);
}


void* allocFrom(Allocator* a, size_t size)
{
    if (!a)
        return nullptr;
    void* p = a->alloc(a, (uint32_t)size);
    // Zeroed memory reads as SEMA_KIND_NONE with null handles, which makes the init calls treat
    // the record as fresh.
    if (p)
        memset(p, 0, size);
    return p;
}


// Needs both the allocator and SEMA_ALLOCATED, so a record embedded in another is left in place.
// The record may be gone afterwards, so this comes last in the destroy calls.
void giveBack(Allocator* a, uint16_t flags, void* p)
{
    if (a && (flags & SEMA_ALLOCATED))
        a->free(a, p);
}


SemaOsMutex* osMutexNew()
{
    SemaOsMutex* m = static_cast<SemaOsMutex*>(VOS_malloc(sizeof(SemaOsMutex)));
    if (!m)
        return nullptr;
    // An owner that ends while holding it leaves it abandoned, not stuck.
    if (VOS_mutexInit(&m->os, VOS_MUTEX_RECURSIVE) != 0) {
        VOS_free(m);
        return nullptr;
    }
    // The memory comes raw from VOS_malloc, so the atomic has to be constructed in place before
    // its first use.
    new (&m->owner) std::atomic<int32_t>(0);
    m->depth = 0;
    return m;
}


void osMutexFree(SemaOsMutex* m)
{
    VOS_mutexDestroy(&m->os);
    VOS_free(m);
}


thread_local int32_t selfTid;

int32_t callerTid()
{
    // 0 means not asked yet, in line with 0 standing for no owner; the OS layer is asked once per
    // thread.
    if (!selfTid)
        selfTid = VOS_threadId();
    return selfTid;
}


// After VOS_mutexLock or VOS_mutexTryLock answered r.
int16_t acquired(SemaOsMutex* m, int r)
{
    // The dead owner's depth may still be 2, say; without the reset the new owner would count to
    // 3, owner would keep the old id, and SEMA_mutexUnlock would refuse the thread that holds the
    // lock.
    if (r == VOS_LOCK_ABANDONED) {
        // Abandoned by a thread that ended: taken over afresh.
        m->depth = 0;
    } else if (r != 0) {
        return TS_FAIL;
    }
    // Only the outermost lock records the owner: locking twice takes depth to 1, then 2, and
    // stores the id the first time. The OS mutex is already held here, so depth needs no atomic.
    if (m->depth++ == 0)
        m->owner.store(callerTid(), std::memory_order_relaxed);
    return TS_OK;
}

} // namespace


int16_t SEMA_startThreads(GSV* gsv)
{
    int state = syncState.load(std::memory_order_acquire);
    if (state != SYNC_OFF)
        return TS_OK;
    if (gsv && !gsv->multithreading)
        return TS_FAIL;
    if (THREAD_init(gsv, 0, 0) != TS_OK) {
        syncState.store(SYNC_FAILED, std::memory_order_release);
        return TS_FAIL;
    }
    // Stored only after THREAD_init has succeeded, because from this moment other threads'
    // operations use real locks.
    syncState.store(SYNC_ON, std::memory_order_release);
    return SEMA_startHook(gsv);
}


int16_t SEMA_startHook(GSV*)
{
    return TS_OK;
}


// Leaves syncState alone, so threading stays on after this call.
int16_t SEMA_term(GSV*)
{
    return TS_OK;
}


// The kind is read before anything is written, so a new record must not hold SEMA_KIND_SEMA by
// chance; zeroed memory will do. A record initialised while threading is off stays untouched, and
// is refused as invalid by later calls once threading is on.
int16_t SEMA_init(GSV* gsv, Sema* sema, uint16_t flags, int32_t count)
{
    if (!readyToInit(gsv))
        return TS_OK;
    if (!sema)
        return TS_FAIL;
    bool fresh = sema->kind != SEMA_KIND_SEMA;
    if (fresh)
        memset(sema, 0, sizeof *sema);
    if (flags & SEMA_COUNTING)
        flags &= (uint16_t)~SEMA_BINARY;
    if (!eventReady(&sema->event))
        return TS_FAIL;
    // A record initialised again keeps its critical mutex, so only a fresh one makes it, and only
    // a fresh one can fail here and must give its event back.
    if (fresh && VOS_mutexInit(&sema->critical, VOS_MUTEX_PLAIN) != 0) {
        eventFree(sema->event);
        sema->event = nullptr;
        return TS_FAIL;
    }
    sema->flags = flags;
    sema->waiters = 0;
    // Needs the flags stored just above, since clampCount reads SEMA_BINARY from the record.
    sema->count = clampCount(sema, count);
    followCount(sema);
    sema->kind = SEMA_KIND_SEMA;
    return TS_OK;
}


// With threading off this answers TS_OK and leaves the caller's pointer NULL; the other operations
// then return before they look at it.
int16_t SEMA_create(GSV* gsv, Allocator* allocator, Sema** out, uint16_t flags, int32_t count)
{
    if (!out)
        return TS_FAIL;
    *out = nullptr;
    if (!readyToInit(gsv))
        return TS_OK;
    Sema* s = static_cast<Sema*>(allocFrom(allocator, sizeof(Sema)));
    if (!s)
        return TS_FAIL;
    if (SEMA_init(gsv, s, flags | SEMA_ALLOCATED, count) != TS_OK) {
        allocator->free(allocator, s);
        return TS_FAIL;
    }
    // Set after SEMA_init, which clears a fresh record and would wipe it.
    s->allocator = allocator;
    *out = s;
    return TS_OK;
}


int16_t SEMA_destroy(GSV*, Sema* sema)
{
    if (!threadingOn())
        return TS_OK;
    if (!validSema(sema))
        return TS_FAIL;
    VOS_mutexLock(&sema->critical);
    // Cleared under critical, so a waiter that wakes and takes critical is sure to see it.
    sema->kind = SEMA_KIND_NONE;
    // Waiters wake, see the kind gone and leave before anything is freed.
    if (sema->waiters > 0)
        eventSet(sema->event, 1);
    // critical is let go on each round, because a waiter needs it to take itself off the count.
    while (sema->waiters > 0) {
        VOS_mutexUnlock(&sema->critical);
        VOS_yield();
        VOS_mutexLock(&sema->critical);
    }
    VOS_mutexUnlock(&sema->critical);
    VOS_mutexDestroy(&sema->critical);
    eventFree(sema->event);
    sema->event = nullptr;
    giveBack(sema->allocator, sema->flags, sema);
    return TS_OK;
}


int16_t SEMA_wait(GSV*, Sema* sema)
{
    if (!threadingOn())
        return TS_OK;
    if (!validSema(sema))
        return TS_FAIL;
    VOS_mutexLock(&sema->critical);
    // Counted before critical is released, so SEMA_destroy knows of this thread before it sleeps.
    sema->waiters++;
    // A set event wakes all the sleepers, but each unit lets only one pass; the others find the
    // count below 1 and sleep again. From a count of -2, three posts are needed before one thread
    // passes.
    while (sema->count < 1) {
        // Released for the sleep, or no post could raise the count. A post in this gap is not
        // lost, since the event stays set while the count is at least 1.
        VOS_mutexUnlock(&sema->critical);
        int16_t r = eventWait(sema->event, 0);
        VOS_mutexLock(&sema->critical);
        if (r != TS_OK || sema->kind != SEMA_KIND_SEMA) {
            sema->waiters--;
            VOS_mutexUnlock(&sema->critical);
            return TS_FAIL;
        }
    }
    sema->waiters--;
    // The event goes down only with the last unit: from 2 to 1 it stays set for other waiters,
    // from 1 to 0 it is reset.
    if (--sema->count == 0)
        eventSet(sema->event, 0);
    VOS_mutexUnlock(&sema->critical);
    return TS_OK;
}


// Never sleeps on the event: a count below 1 gives TS_FAIL at once, though critical itself may be
// waited for briefly.
int16_t SEMA_tryWait(GSV*, Sema* sema)
{
    if (!threadingOn())
        return TS_OK;
    if (!validSema(sema))
        return TS_FAIL;
    VOS_mutexLock(&sema->critical);
    int16_t r = TS_FAIL;
    if (sema->count >= 1) {
        if (--sema->count == 0)
            eventSet(sema->event, 0);
        r = TS_OK;
    }
    VOS_mutexUnlock(&sema->critical);
    return r;
}


int16_t SEMA_post(GSV*, Sema* sema)
{
    if (!threadingOn())
        return TS_OK;
    if (!validSema(sema))
        return TS_FAIL;
    VOS_mutexLock(&sema->critical);
    // At INT32_MAX the post changes nothing instead of overflowing; a binary count of 1 becomes 2
    // and is folded back to 1.
    if (sema->count < INT32_MAX)
        sema->count = clampCount(sema, sema->count + 1);
    followCount(sema);
    VOS_mutexUnlock(&sema->critical);
    return TS_OK;
}


int16_t SEMA_add(GSV*, Sema* sema, int32_t n)
{
    if (!threadingOn())
        return TS_OK;
    if (!validSema(sema))
        return TS_FAIL;
    VOS_mutexLock(&sema->critical);
    // Summed in 64 bits, so that INT32_MAX plus 1 is held at INT32_MAX and a large negative n
    // stops at INT32_MIN.
    int64_t sum = (int64_t)sema->count + n;
    sema->count = clampCount(sema, sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : (int32_t)sum);
    followCount(sema);
    VOS_mutexUnlock(&sema->critical);
    return TS_OK;
}


int16_t SEMA_set(GSV*, Sema* sema, int32_t n)
{
    if (!threadingOn())
        return TS_OK;
    if (!validSema(sema))
        return TS_FAIL;
    VOS_mutexLock(&sema->critical);
    sema->count = clampCount(sema, n);
    followCount(sema);
    VOS_mutexUnlock(&sema->critical);
    return TS_OK;
}


// 0 also stands for threading off or an invalid record, and the count may have changed by the time
// the caller reads it.
int32_t SEMA_count(GSV*, Sema* sema)
{
    if (!threadingOn() || !validSema(sema))
        return 0;
    VOS_mutexLock(&sema->critical);
    int32_t n = sema->count;
    VOS_mutexUnlock(&sema->critical);
    return n;
}


// Waiters are counted whatever the flags are; SEMA_WAITERS only decides whether they are reported.
int16_t SEMA_hasWaiters(GSV*, Sema* sema)
{
    if (!threadingOn() || !validSema(sema) || !(sema->flags & SEMA_WAITERS))
        return 0;
    VOS_mutexLock(&sema->critical);
    int16_t any = sema->waiters > 0;
    VOS_mutexUnlock(&sema->critical);
    return any;
}


int16_t SEMA_mutexInit(GSV* gsv, Mutex* mutex, uint16_t flags)
{
    if (!readyToInit(gsv))
        return TS_OK;
    if (!mutex)
        return TS_FAIL;
    // Initialising again replaces the OS mutex, so no thread may hold or wait for the old one.
    if (mutex->kind == SEMA_KIND_MUTEX && mutex->os)
        osMutexFree(mutex->os);
    if (mutex->kind != SEMA_KIND_MUTEX)
        memset(mutex, 0, sizeof *mutex);
    // Stays cleared until the new OS mutex exists, so a failure leaves a record that validMutex
    // refuses.
    mutex->kind = SEMA_KIND_NONE;
    mutex->os = osMutexNew();
    if (!mutex->os)
        return TS_FAIL;
    mutex->flags = flags;
    mutex->kind = SEMA_KIND_MUTEX;
    return TS_OK;
}


int16_t SEMA_mutexCreate(GSV* gsv, Allocator* allocator, Mutex** out, uint16_t flags)
{
    if (!out)
        return TS_FAIL;
    *out = nullptr;
    if (!readyToInit(gsv))
        return TS_OK;
    Mutex* m = static_cast<Mutex*>(allocFrom(allocator, sizeof(Mutex)));
    if (!m)
        return TS_FAIL;
    if (SEMA_mutexInit(gsv, m, flags | SEMA_ALLOCATED) != TS_OK) {
        allocator->free(allocator, m);
        return TS_FAIL;
    }
    // Comes after SEMA_mutexInit, whose clearing of a fresh record would lose it.
    m->allocator = allocator;
    *out = m;
    return TS_OK;
}


int16_t SEMA_mutexDestroy(GSV*, Mutex* mutex)
{
    if (!threadingOn())
        return TS_OK;
    if (!validMutex(mutex))
        return TS_FAIL;
    mutex->kind = SEMA_KIND_NONE;
    osMutexFree(mutex->os);
    mutex->os = nullptr;
    giveBack(mutex->allocator, mutex->flags, mutex);
    return TS_OK;
}


int16_t SEMA_mutexLock(GSV*, Mutex* mutex)
{
    if (!threadingOn())
        return TS_OK;
    if (!validMutex(mutex))
        return TS_FAIL;
    return acquired(mutex->os, VOS_mutexLock(&mutex->os->os));
}


// A lock held by another thread and an invalid record both answer TS_FAIL.
int16_t SEMA_mutexTryLock(GSV*, Mutex* mutex)
{
    if (!threadingOn())
        return TS_OK;
    if (!validMutex(mutex))
        return TS_FAIL;
    return acquired(mutex->os, VOS_mutexTryLock(&mutex->os->os));
}


int16_t SEMA_mutexUnlock(GSV*, Mutex* mutex)
{
    if (!threadingOn())
        return TS_OK;
    if (!validMutex(mutex))
        return TS_FAIL;
    SemaOsMutex* m = mutex->os;
    // A relaxed load is enough: only the calling thread ever stores its own id, so a stale value
    // of another thread's cannot match it.
    if (m->owner.load(std::memory_order_relaxed) != callerTid())
        return TS_FAIL;
    // Done before the OS unlock, since after it another thread may hold the lock and write both
    // fields.
    if (--m->depth == 0)
        m->owner.store(0, std::memory_order_relaxed);
    return VOS_mutexUnlock(&m->os) == 0 ? TS_OK : TS_FAIL;
}


int16_t SEMA_condInit(GSV* gsv, Mutex* mutex, Cond* cond, uint16_t flags)
{
    if (!readyToInit(gsv))
        return TS_OK;
    if (!mutex || !cond)
        return TS_FAIL;
    uint16_t own = 0;
    // A Mutex not yet initialised is set up here and marked as owned, so SEMA_condDestroy destroys
    // it too; one that already works stays the caller's.
    if (mutex->kind != SEMA_KIND_MUTEX) {
        if (SEMA_mutexInit(gsv, mutex, 0) != TS_OK)
            return TS_FAIL;
        own = COND_OWNS_MUTEX;
    } else if (flags & 1) {
        return TS_FAIL;
    }
    if (cond->kind != SEMA_KIND_COND)
        memset(cond, 0, sizeof *cond);
    if (!eventReady(&cond->event)) {
        if (own)
            SEMA_mutexDestroy(gsv, mutex);
        return TS_FAIL;
    }
    cond->mutex = mutex;
    cond->flags = (uint16_t)(flags | own);
    cond->kind = SEMA_KIND_COND;
    return TS_OK;
}


int16_t SEMA_condCreate(GSV* gsv, Allocator* allocator, Mutex** mutex, Cond** out, uint16_t flags)
{
    if (!mutex || !out)
        return TS_FAIL;
    *out = nullptr;
    if (!readyToInit(gsv))
        return TS_OK;
    Cond* c = static_cast<Cond*>(allocFrom(allocator, sizeof(Cond)));
    if (!c)
        return TS_FAIL;
    Mutex* m = *mutex;
    bool   made = !m;
    // The new Mutex arrives zeroed, so SEMA_condInit finds no kind in it, initialises it and takes
    // ownership.
    if (made && !(m = static_cast<Mutex*>(allocFrom(allocator, sizeof(Mutex))))) {
        allocator->free(allocator, c);
        return TS_FAIL;
    }
    if (SEMA_condInit(gsv, m, c, flags | SEMA_ALLOCATED) != TS_OK) {
        // SEMA_condInit has already undone the OS part of a Mutex it set up, so only the memory is
        // left to give back.
        if (made)
            allocator->free(allocator, m);
        allocator->free(allocator, c);
        return TS_FAIL;
    }
    c->allocator = allocator;
    // SEMA_condInit passes no flags to the Mutex, hence SEMA_ALLOCATED is added here. A caller's
    // own Mutex does not get it, and its memory is not freed with the Cond.
    if (made) {
        // Initialised and owned by the Cond, returned to the allocator with it.
        m->flags |= SEMA_ALLOCATED;
        m->allocator = allocator;
        *mutex = m;
    }
    *out = c;
    return TS_OK;
}


int16_t SEMA_condDestroy(GSV* gsv, Cond* cond)
{
    if (!threadingOn())
        return TS_OK;
    if (!validCond(cond))
        return TS_FAIL;
    cond->kind = SEMA_KIND_NONE;
    eventFree(cond->event);
    cond->event = nullptr;
    // Destroying the owned Mutex also returns its memory if it carries SEMA_ALLOCATED; the Cond's
    // own memory goes last, as its fields are still read here.
    if (cond->flags & COND_OWNS_MUTEX)
        SEMA_mutexDestroy(gsv, cond->mutex);
    cond->mutex = nullptr;
    giveBack(cond->allocator, cond->flags, cond);
    return TS_OK;
}


int16_t SEMA_condSignal(GSV*, Cond* cond)
{
    if (!threadingOn())
        return TS_OK;
    if (!validCond(cond))
        return TS_FAIL;
    // Wakes all threads waiting at the moment, not just one, and does not require the caller to
    // hold the Mutex.
    eventPulse(cond->event);
    return TS_OK;
}


int16_t SEMA_condWait(GSV* gsv, Cond* cond)
{
    if (!threadingOn())
        return TS_OK;
    if (!validCond(cond) || !validMutex(cond->mutex))
        return TS_FAIL;
    SemaEvent* e = cond->event;
    // The event is held before the Mutex goes, so a signal given under
    // the Mutex after this point finds this thread waiting.
    VOS_mutexLock(&e->lock);
    // Gives up one level only, so the caller must hold the Mutex exactly once for others to take
    // it meanwhile. A caller that is not the owner fails here without sleeping.
    if (SEMA_mutexUnlock(gsv, cond->mutex) != TS_OK) {
        VOS_mutexUnlock(&e->lock);
        return TS_FAIL;
    }
    uint32_t seen = e->pulses;
    // Only a moved count ends the wait, so a spurious wake-up goes back to sleep; the set flag
    // plays no part.
    while (e->pulses == seen)
        VOS_condWait(&e->wake, &e->lock);
    // Released before the Mutex is locked again: a signaller may hold the Mutex while it waits for
    // this lock, and keeping it would leave both threads stuck.
    VOS_mutexUnlock(&e->lock);
    return SEMA_mutexLock(gsv, cond->mutex);
}


// Leaves a Sema's count as it is, so success takes no unit. TS_FAIL covers a null handle as well
// as a time-out, and even the largest milliseconds value is a finite wait.
int16_t SEMA_waitHandle(SemaEvent* handle, uint32_t milliseconds)
{
    return eventWait(handle, VOS_monoMillis() + milliseconds);
}


int16_t SEMA_waitForever(SemaEvent* handle)
{
    return eventWait(handle, 0);
}
