// Locale-level character operations.
// provisional: LOC_ctype, LOC_toupper and LOC_uppercpy from the locale's
// class or upper table or the built-in code page 850 table; the maps and
// the driver entries come with the full locale layer.
#include "kernel/loc.h"

#include "language/locale.h"


int16_t LOC_ctype(Locale* loc, uint32_t code)
{
    if (loc != nullptr && loc->table[LOC_TAB_CLASS] != nullptr)
        return loc->table[LOC_TAB_CLASS][code & 0xFF];
    return LOC_cp850Class[code & 0xFF];
}


uint32_t LOC_toupper(Locale* loc, uint32_t code)
{
    if (loc != nullptr && loc->table[LOC_TAB_UPPER] != nullptr)
        return loc->table[LOC_TAB_UPPER][code & 0xFF];
    return LOC_cp850Upper[code & 0xFF];
}


// At most n-1 bytes of src through the upper table, then a NUL.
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
