// Character sets for tests: a stateful multibyte set whose driver reads
// shift codes (0x0E to the double-byte state, 0x0F back), and a two-byte
// set; plus the cast that turns a test function into a slot's entry.
#pragma once

#include "kernel/charset.h"
#include "kernel/gsv.h"
#include "kernel/locale_rec.h"
#include "language/charset_def.h"

enum : uint32_t {
    FIX_SHIFT_OUT = 0x0E,
    FIX_SHIFT_IN  = 0x0F,
};

template <typename Fn>
inline DriverEntryFn FIX_entry(Fn fn)
{
    return reinterpret_cast<DriverEntryFn>(reinterpret_cast<void (*)(void)>(fn));
}

inline void FIX_fillSlot(CharSet* cs, int32_t which, DriverEntryFn entry, uint8_t mode = 1)
{
    cs->slot[which].mode = mode;
    cs->slot[which].entry = entry;
}

// A zeroed set of the given type owned by gsv.
void FIX_plainSet(GSV* gsv, CharSet* cs, int32_t type);
// Type 3 with shift codes and "nextchar"/"currchar" entries that follow them.
void FIX_statefulSet(GSV* gsv, CharSet* cs);

// Makes cs the set of the context's own Locale (the set character walks use).
struct FixContextSet {
    Locale locale{};
    FixContextSet(GSV* gsv, CharSet* cs) { locale.charSet = cs; gsv->locale = &locale; }
};

// A zeroed Locale of the context on a single-byte set: its heap is the
// context's main heap.
inline void FIX_locale(GSV* gsv, Locale* loc, CharSet* cs)
{
    FIX_plainSet(gsv, cs, CS_TYPE_SINGLE);
    *loc = Locale{};
    loc->gsv = gsv;
    loc->heap = gsv->heap0;
    loc->charSet = cs;
}
