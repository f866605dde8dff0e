// EntrySlot: one overridable operation of a CharSet, a Locale or a
// TokenizerDef. It sits inside the shared CharSet and Locale layouts, so
// its layout is fixed. The slots are filled from drivers' entry tables
// and called through the gate of kernel/drvgate.h.
#pragma once

#include "kernel/base.h"

extern "C" {

// An entry of a driver; the call gate casts it to the form the argument
// size selects.
typedef int32_t (*DriverEntryFn)(void);

// Call-mode byte of a slot.
enum : uint8_t {
    ENTRY_KEEP_GATE       = 0x01,  // keep the task gate held during the call
    ENTRY_LIB_KIND        = 0x02,  // kind of library the driver came from
    ENTRY_GATE_RELEASED   = 0x20,  // gate's own working bits: callers
    ENTRY_CONTEXT_SAVED   = 0x40,  // leave them clear
};

struct EntrySlot {
    uint8_t       mode;
    DriverEntryFn entry;    // NULL: the built-in behaviour applies
    uintptr_t     unused;   // always 0
    void*         binding;  // CharSetBinding or LocaleBinding it came through
};

}  // extern "C"

TS_OFFSET(EntrySlot, mode, 0);
TS_OFFSET(EntrySlot, entry, 4);
TS_OFFSET(EntrySlot, unused, 8);
TS_OFFSET(EntrySlot, binding, 12);
TS_SIZE(EntrySlot, 16);
