// Synchronisation records: the counting Sema, the recursive Mutex and the
// pulse-style Cond. A Sema is embedded in other records (the GSV's task
// gate), so its size is part of their layouts; a Mutex and a Cond hold
// handles only. The OS objects behind them are made by kernel/sema.cpp.
#pragma once

#include "kernel/base.h"
#include "kernel/vos.h"

struct Allocator;
struct SemaEvent;   // manual-reset event, made and released by sema.cpp
struct SemaOsMutex; // recursive OS mutex with its owner, made by sema.cpp

extern "C" {

enum : uint16_t {
    SEMA_KIND_NONE  = 0,
    SEMA_KIND_SEMA  = 1,
    SEMA_KIND_MUTEX = 2,
    SEMA_KIND_COND  = 3,
};

// Sema flags.
enum : uint16_t {
    SEMA_WAITERS   = 0x01,  // the number of waiters may be queried
    SEMA_COUNTING  = 0x02,  // turns SEMA_BINARY off
    SEMA_BINARY    = 0x04,  // the count never exceeds 1
    SEMA_ALLOCATED = 0x80,  // made through an Allocator (also Mutex, Cond)
};

// Cond flags (besides SEMA_ALLOCATED).
enum : uint16_t {
    COND_OWNS_MUTEX = 0x40,
};

struct Sema {
    uint16_t         kind;      // SEMA_KIND_SEMA once initialised
    uint16_t         flags;
    Allocator*       allocator; // where it came from, or NULL
    int32_t          count;
    int32_t          waiters;
    VosMutex         critical;  // guards count and waiters
    SemaEvent*       event;     // set while the count is at least 1
};

struct Mutex {
    uint16_t         kind;      // SEMA_KIND_MUTEX
    uint16_t         flags;
    Allocator*       allocator;
    SemaOsMutex*     os;        // recursive OS mutex
};

struct Cond {
    uint16_t    kind;           // SEMA_KIND_COND
    uint16_t    flags;
    Allocator*  allocator;
    Mutex*      mutex;
    SemaEvent*  event;          // pulsed
};

// The process-wide switch: until threading has started, every Sema,
// Mutex and Cond operation returns 0 at once and touches nothing.
int16_t SEMA_startThreads(GSV* gsv);
int16_t SEMA_startHook(GSV* gsv);
int16_t SEMA_term(GSV* gsv);

// Counting semaphores.
int16_t SEMA_init(GSV* gsv, Sema* sema, uint16_t flags, int32_t count);
int16_t SEMA_create(GSV* gsv, Allocator* allocator, Sema** out, uint16_t flags, int32_t count);
int16_t SEMA_destroy(GSV* gsv, Sema* sema);
int16_t SEMA_wait(GSV* gsv, Sema* sema);
int16_t SEMA_tryWait(GSV* gsv, Sema* sema);
int16_t SEMA_post(GSV* gsv, Sema* sema);
int16_t SEMA_add(GSV* gsv, Sema* sema, int32_t n);
int16_t SEMA_set(GSV* gsv, Sema* sema, int32_t n);
int32_t SEMA_count(GSV* gsv, Sema* sema);
int16_t SEMA_hasWaiters(GSV* gsv, Sema* sema);

// Recursive mutexes: the owner may lock again and unlocks as often.
int16_t SEMA_mutexInit(GSV* gsv, Mutex* mutex, uint16_t flags);
int16_t SEMA_mutexCreate(GSV* gsv, Allocator* allocator, Mutex** out, uint16_t flags);
int16_t SEMA_mutexDestroy(GSV* gsv, Mutex* mutex);
int16_t SEMA_mutexLock(GSV* gsv, Mutex* mutex);
int16_t SEMA_mutexTryLock(GSV* gsv, Mutex* mutex);
int16_t SEMA_mutexUnlock(GSV* gsv, Mutex* mutex);

// Pulse-style conditions: a signal wakes the threads waiting at that
// moment and leaves nothing behind.
int16_t SEMA_condInit(GSV* gsv, Mutex* mutex, Cond* cond, uint16_t flags);
int16_t SEMA_condCreate(GSV* gsv, Allocator* allocator, Mutex** mutex, Cond** out, uint16_t flags);
int16_t SEMA_condDestroy(GSV* gsv, Cond* cond);
int16_t SEMA_condSignal(GSV* gsv, Cond* cond);
int16_t SEMA_condWait(GSV* gsv, Cond* cond);

// Waits on an OS event (the event of a Sema or Cond): 0 when it is set or
// pulsed, -2 on time-out.
int16_t SEMA_waitHandle(SemaEvent* handle, uint32_t milliseconds);
int16_t SEMA_waitForever(SemaEvent* handle);

}  // extern "C"

TS_OFFSET(Sema, kind, 0);
TS_OFFSET(Sema, flags, 2);
TS_OFFSET(Sema, allocator, 4);
TS_OFFSET(Sema, count, 8);
TS_OFFSET(Sema, waiters, 12);
TS_OFFSET(Sema, critical, 16);
TS_OFFSET(Sema, event, 40);
TS_SIZE(Sema, 44);

TS_OFFSET(Mutex, kind, 0);
TS_OFFSET(Mutex, flags, 2);
TS_OFFSET(Mutex, allocator, 4);
TS_OFFSET(Mutex, os, 8);
TS_SIZE(Mutex, 12);

TS_OFFSET(Cond, kind, 0);
TS_OFFSET(Cond, flags, 2);
TS_OFFSET(Cond, allocator, 4);
TS_OFFSET(Cond, mutex, 8);
TS_OFFSET(Cond, event, 12);
TS_SIZE(Cond, 16);

// Operations the call gate takes. With threading off they do nothing and
// answer 0.
int16_t SEMA_post(GSV* gsv, Sema* sema);
int16_t SEMA_wait(GSV* gsv, Sema* sema);
int16_t SEMA_mutexLock(GSV* gsv, Mutex* mutex);
int16_t SEMA_mutexUnlock(GSV* gsv, Mutex* mutex);
