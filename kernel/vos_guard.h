// The fault guard around one call into driver code.
//
// A driver entry that faults (bad address, bus error, arithmetic trap,
// illegal instruction) or lets a C++ exception escape must not take the
// library down with it: the call answers a failure and the caller restores
// its own state. The guard covers only the synchronous faults raised on the
// calling thread while the guarded function runs; every other signal, and
// every fault outside a guarded call, goes to the handler that was there
// before. Handlers run on an alternate signal stack, so a driver that ran
// out of stack is caught too.
#pragma once

#include "kernel/base.h"

typedef void (*VosGuardedFn)(void* arg);

// Runs fn(arg). 0 when it returned normally; -2 when it faulted or threw,
// with *fault (when given) set to the signal number, or -1 for an escaping
// exception. Nothing with a destructor may live in fn's frames: the
// recovery is a non-local jump.
int16_t VOS_guardCall(VosGuardedFn fn, void* arg, int32_t* fault);
