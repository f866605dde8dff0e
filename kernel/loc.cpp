// Locale-level character operations.
//
// Each operation looks, in order, at the locale's 256-byte table, its
// character map, its driver entry (through the call gate, with the
// locale as first argument) and the built-in code page 850 tables; the
// first that exists answers. The compares need both the sort and the
// upper-case table (or map) before they use either.
#include "kernel/loc.h"

#include "kernel/drvgate.h"
#include "kernel/gsv.h"
#include "kernel/loc_builtin.h"
#include "language/locale.h"


static inline const EntrySlot* locSlot(const Locale* loc, int32_t which)
{
    if (loc == nullptr || loc->charSlot[which].entry == nullptr)
        return nullptr;
    return &loc->charSlot[which];
}


static inline int16_t locCall(Locale* loc, const EntrySlot* s, int16_t size,
                              uintptr_t a2, uintptr_t a3, uintptr_t a4)
{
    return DRVR_callSlot(loc->gsv, s, size, loc, a2, a3, a4);
}


int16_t LOC_ctype(Locale* loc, uint32_t code)
{
    if (loc != nullptr) {
        if (loc->table[LOC_TAB_CLASS] != nullptr)
            return loc->table[LOC_TAB_CLASS][code & 0xFF];
        if (loc->map[LOC_TAB_CLASS] != nullptr)
            return (int16_t)LOC_biMapChar(loc, code, loc->map[LOC_TAB_CLASS]);
        if (const EntrySlot* s = locSlot(loc, LOC_SLOT_CTYPE))
            return locCall(loc, s, DRVR_ARGS_2, (uintptr_t)code, 0, 0);
    }
    return LOC_cp850Class[code & 0xFF];
}


// An entry that fails leaves the code as it is.
uint32_t LOC_toupper(Locale* loc, uint32_t code)
{
    if (loc != nullptr) {
        if (loc->table[LOC_TAB_UPPER] != nullptr)
            return loc->table[LOC_TAB_UPPER][code & 0xFF];
        if (loc->map[LOC_TAB_UPPER] != nullptr)
            return LOC_biMapChar(loc, code, loc->map[LOC_TAB_UPPER]);
        if (const EntrySlot* s = locSlot(loc, LOC_SLOT_TOUPPER)) {
            uint32_t out = code;
            if (locCall(loc, s, DRVR_ARGS_3, (uintptr_t)code, (uintptr_t)&out, 0) != TS_OK)
                return code;
            return out;
        }
    }
    return LOC_cp850Upper[code & 0xFF];
}


static bool locHasTables(const Locale* loc)
{
    return loc->table[LOC_TAB_SORT] != nullptr && loc->table[LOC_TAB_UPPER] != nullptr;
}


static bool locHasMaps(const Locale* loc)
{
    return loc->map[LOC_TAB_SORT] != nullptr && loc->map[LOC_TAB_UPPER] != nullptr;
}


int16_t LOC_stricmp(Locale* loc, const char* a, const char* b)
{
    if (loc != nullptr) {
        if (locHasTables(loc))
            return LOC_biStricmp(loc, a, b, loc->table[LOC_TAB_SORT], loc->table[LOC_TAB_UPPER]);
        if (locHasMaps(loc))
            return LOC_biStricmpMB(loc, a, b, loc->map[LOC_TAB_SORT], loc->map[LOC_TAB_UPPER]);
        if (const EntrySlot* s = locSlot(loc, LOC_SLOT_STRICMP))
            return locCall(loc, s, DRVR_ARGS_3, (uintptr_t)a, (uintptr_t)b, 0);
    }
    return LOC_biStricmp(loc, a, b, LOC_cp850Sort, LOC_cp850Upper);
}


int16_t LOC_strnicmp(Locale* loc, const char* a, const char* b, int32_t n)
{
    if (loc != nullptr) {
        if (locHasTables(loc))
            return LOC_biStrnicmp(loc, a, b, n, loc->table[LOC_TAB_SORT], loc->table[LOC_TAB_UPPER]);
        if (locHasMaps(loc))
            return LOC_biStrnicmpMB(loc, a, b, n, loc->map[LOC_TAB_SORT], loc->map[LOC_TAB_UPPER]);
        if (const EntrySlot* s = locSlot(loc, LOC_SLOT_STRNICMP))
            return locCall(loc, s, DRVR_ARGS_4, (uintptr_t)a, (uintptr_t)b, (uintptr_t)n);
    }
    return LOC_biStrnicmp(loc, a, b, n, LOC_cp850Sort, LOC_cp850Upper);
}


// provisional: the locale's upper table or the built-in one, byte by
// byte; the map and the "Uppercpy" entry come with the locale layer.
int32_t LOC_uppercpy(Locale* loc, char* dst, const char* src, int32_t n)
{
    if (n < 1)
        return 0;
    const uint8_t* upper = LOC_cp850Upper;
    if (loc != nullptr && loc->table[LOC_TAB_UPPER] != nullptr)
        upper = loc->table[LOC_TAB_UPPER];
    int32_t i = 0;
    for (; i < n - 1 && src[i]; i++)
        dst[i] = (char)upper[(uint8_t)src[i]];
    dst[i] = 0;
    return i;
}


// provisional: the locale in force for a context.
Locale* LOC_current(GSV* gsv)
{
    if (gsv == nullptr)
        return nullptr;
    if (gsv->taskData != nullptr && gsv->taskData->locale != nullptr)
        return gsv->taskData->locale;
    return gsv->locale;
}
