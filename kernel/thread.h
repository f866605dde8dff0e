// The Thread record: one per operating-system thread that the library
// created or adopted, found through thread-local storage. The jump buffer
// is the platform's own, so the room kept for the non-local exit is
// exactly what the OS layer's jump needs.
#pragma once

#include "kernel/base.h"
#include "kernel/sema.h"
#include "kernel/vos_jump.h"

struct Allocator;

extern "C" {

struct Thread;

typedef void (*ThreadFn)(GSV* gsv, void* arg, Thread* thread);

enum : uint32_t {
    THREAD_MAGIC = 0x0057584Bu,  // "KXW" and a NUL, read as a little-endian word
};

enum : uint32_t {
    THREAD_HAS_START  = 0x0001,  // has a start Sema
    THREAD_WAIT_START = 0x0002,  // waits for its start signal before main
    THREAD_IN_START   = 0x0800,  // running inside its start routine
    THREAD_FREED      = 0x2000,
    THREAD_ADOPTED    = 0x4000,  // a foreign thread
};

enum : int32_t {
    THREAD_SLOTS = 128,
};

struct Thread {
    uint32_t    magic;          // THREAD_MAGIC
    uint32_t    flags;
    int32_t     nesting;        // THREAD_attach depth of an adopted thread
    GSV*        gsv;
    Allocator*  allocator;      // where the record came from
    Thread*     spareLink;      // next on the GSV's spare list
    ThreadFn    mainFn;
    void*       mainArg;
    ThreadFn    initFn;
    void*       initArg;
    ThreadFn    exitFn;
    void*       exitArg;
    VosJumpBuf  jump;           // the non-local exit
    Sema        start;          // counting, count 0
    uintptr_t   osId;
    uintptr_t   osHandle;
    int32_t     priority;       // -2 to +2, applied to the OS thread as far as it lets
    void*       slots[THREAD_SLOTS];
};

int16_t THREAD_init(GSV* gsv, uintptr_t ignored, int32_t stackSize);
int16_t THREAD_start(GSV* gsv, Allocator* allocator);
int16_t THREAD_term(GSV* gsv);

// Creates a thread that runs init, then main (after its start signal when
// flags has THREAD_WAIT_START), then exit, and frees its record.
int16_t THREAD_create(GSV* gsv, Thread** out, Allocator* allocator, uint32_t flags,
                      ThreadFn mainFn, void* mainArg, ThreadFn initFn, void* initArg,
                      ThreadFn exitFn, void* exitArg);

// Ends the calling thread's work: a created thread jumps back into its
// start routine, an adopted one is detached.
int16_t THREAD_exit(GSV* gsv);
Thread* THREAD_self(GSV* gsv);
int16_t THREAD_yield(GSV* gsv);
int16_t THREAD_sleep(GSV* gsv, uint32_t milliseconds);
int16_t THREAD_setPriority(GSV* gsv, Thread* thread, int32_t level);
int16_t THREAD_waitSignal(GSV* gsv);
int16_t THREAD_signal(GSV* gsv, Thread* thread);

// Thread-specific slots, 0 to THREAD_SLOTS - 1.
int32_t THREAD_keyAlloc(GSV* gsv);
int16_t THREAD_keyFree(GSV* gsv, int32_t slot);
void*   THREAD_getSpecific(GSV* gsv, Thread* thread, int32_t slot);
int16_t THREAD_setSpecific(GSV* gsv, Thread* thread, int32_t slot, void* value);

Thread* THREAD_newRecord(GSV* gsv, Allocator* allocator, uint32_t flags);
int16_t THREAD_freeRecord(GSV* gsv, Thread* thread);

// Adopts the calling (foreign) thread, and lets it go again.
int16_t THREAD_attach(GSV* gsv);
int16_t THREAD_detach(GSV* gsv);

}  // extern "C"

TS_OFFSET(Thread, magic, 0);
TS_OFFSET(Thread, flags, 4);
TS_OFFSET(Thread, nesting, 8);
TS_OFFSET(Thread, gsv, 12);
TS_OFFSET(Thread, allocator, 16);
TS_OFFSET(Thread, spareLink, 20);
TS_OFFSET(Thread, mainFn, 24);
TS_OFFSET(Thread, exitArg, 44);
TS_OFFSET(Thread, jump, 48);
