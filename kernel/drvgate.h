// The driver call gate: the one door through which the library calls
// driver code.
//
// It fixes how many arguments an entry receives (the argument size is a
// code for the calling form, not a byte count to compute), keeps the
// caller's driver-call context (its TaskData) across the call, releases the
// context's task gate while a driver works when the library runs threaded,
// serialises calls into a driver instance that is not free-threaded, and
// runs the entry under the fault guard so that all of this is undone even
// when the driver faults.
#pragma once

#include "kernel/base.h"
#include "kernel/charset.h"

struct DriverInstance;

// Argument-size codes: the entry's argument list in 32-bit words.
enum : int16_t {
    DRVR_ARGS_2  = 8,    // entry(a1, a2)
    DRVR_ARGS_2S = 10,   // entry(a1, a2, shortArg)
    DRVR_ARGS_3  = 12,   // entry(a1, a2, a3)
    DRVR_ARGS_3S = 14,   // entry(a1, a2, a3, shortArg)
    DRVR_ARGS_4  = 16,   // entry(a1, a2, a3, a4)
};

// The entry's own type for each form: an entry is defined with exactly
// the type of the form it is called in (the slot's pointer type only
// carries it), and the gate calls it through that type.
extern "C" {
typedef int32_t (*DriverEntry2)(uintptr_t a1, uintptr_t a2);
typedef int32_t (*DriverEntry2S)(uintptr_t a1, uintptr_t a2, int32_t shortArg);
typedef int32_t (*DriverEntry3)(uintptr_t a1, uintptr_t a2, uintptr_t a3);
typedef int32_t (*DriverEntry3S)(uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t shortArg);
typedef int32_t (*DriverEntry4)(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4);
}

// An entry of one of the forms as a slot holds it.
template <typename Form>
inline DriverEntryFn DRVR_entry(Form entry)
{
    return reinterpret_cast<DriverEntryFn>(reinterpret_cast<void (*)(void)>(entry));
}

// A slot's entry back as its own type.
template <typename Type>
inline Type DRVR_as(DriverEntryFn entry)
{
    return reinterpret_cast<Type>(reinterpret_cast<void (*)(void)>(entry));
}

// Calls entry in the form argSize selects and answers the low 16 bits of
// its result. shortArg is widened with its sign to 32 bits. An argument
// size outside the codes above, a NULL entry, a faulting entry and an
// instance already marked unusable answer -2; the bookkeeping around the
// call is done and undone in every case.
int16_t DRVR_callGate(GSV* gsv, int16_t argSize, DriverEntryFn entry,
                      uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      int16_t shortArg, uint8_t mode, DriverInstance* instance);

// An entry of an interface's own type (not one of the forms above) is
// called through an invoker that the caller, who knows that type, hands
// in: the invoker casts the entry back to its type and calls it with the
// four words. No entry is ever called through another function type.
typedef int32_t (*DriverInvoker)(DriverEntryFn entry, const uintptr_t* args);

// One call as the gate takes it: a caller that packs its calls this way
// hands the gate one record in place of ten arguments. A caller that
// makes the same call over and over may also give the whole call as one
// function of its own, run with the record under the guard: it calls the
// entry through the entry's own type and sets the result, and no invoker
// stands between.
typedef void (*DriverCallRun)(void* call);

struct DriverCall {
    DriverEntryFn entry;
    DriverInvoker invoke;     // NULL: the form argSize names
    uintptr_t     args[4];
    int16_t       argSize;    // read only without invoker
    int16_t       shortArg;
    uint8_t       mode;
    int32_t       result;     // the entry's own result
    DriverCallRun run;        // NULL: invoke, or the form, makes the call
};

// DRVR_callGate on a packed call, the entry called by its invoker when
// one is given; the same bookkeeping, guard and answers.
int16_t DRVR_callGateRun(GSV* gsv, DriverCall* call, DriverInstance* instance);

// A filled slot of a CharSet or Locale, called with the object itself as
// its first argument and the slot's own call mode.
static inline int16_t DRVR_callSlot(GSV* gsv, const EntrySlot* slot, int16_t argSize,
                                    const void* self, uintptr_t a2, uintptr_t a3, uintptr_t a4)
{
    return DRVR_callGate(gsv, argSize, slot->entry, (uintptr_t)self, a2, a3, a4, 0, slot->mode,
                         nullptr);
}
