// Built-in routines behind the locale operations.
//
// The single-byte compares walk both texts byte by byte; the first pair
// whose upper-case forms differ decides by sort weight, and a text that
// ends first sorts first.
#include "kernel/loc_builtin.h"

#include "kernel/charset.h"
#include "kernel/loc.h"
#include "language/cmap.h"
#include "language/locale.h"


uint32_t LOC_biMapChar(Locale* loc, uint32_t code, MapTable* map)
{
    uint32_t target = 0;
    CMAP_mapChar(map, code, CS_charBytes(loc != nullptr ? loc->charSet : nullptr, code), &target);
    return target;
}


// The compare of at most n bytes; n < 0 means no limit.
static int16_t locCaseBlind(const char* a, const char* b, int32_t n, const uint8_t* sort,
                            const uint8_t* upper)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* q = reinterpret_cast<const uint8_t*>(b);
    for (int32_t i = 0; n < 0 || i < n; i++, p++, q++) {
        if (*p == 0 || *q == 0)
            return (int16_t)(*p - *q);
        if (*p != *q && upper[*p] != upper[*q])
            return (int16_t)(sort[upper[*p]] - sort[upper[*q]]);
    }
    return 0;
}


int16_t LOC_biStricmp(Locale* loc, const char* a, const char* b, const uint8_t* sort,
                      const uint8_t* upper)
{
    (void)loc;
    return locCaseBlind(a, b, -1, sort, upper);
}


int16_t LOC_biStrnicmp(Locale* loc, const char* a, const char* b, int32_t n,
                       const uint8_t* sort, const uint8_t* upper)
{
    (void)loc;
    if (n <= 0)
        return 0;
    return locCaseBlind(a, b, n, sort, upper);
}


// provisional: the multibyte compares through the sort and upper maps
// come with the built-in locales; until then the bytes are compared with
// the code page 850 tables.
int16_t LOC_biStricmpMB(Locale* loc, const char* a, const char* b, MapTable* sort,
                        MapTable* upper)
{
    (void)sort;
    (void)upper;
    return LOC_biStricmp(loc, a, b, LOC_cp850Sort, LOC_cp850Upper);
}


// provisional: as LOC_biStricmpMB.
int16_t LOC_biStrnicmpMB(Locale* loc, const char* a, const char* b, int32_t n,
                         MapTable* sort, MapTable* upper)
{
    (void)sort;
    (void)upper;
    return LOC_biStrnicmp(loc, a, b, n, LOC_cp850Sort, LOC_cp850Upper);
}
