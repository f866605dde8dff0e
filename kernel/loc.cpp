// Locale-level character operations.
// provisional: LOC_ctype from the locale's class table or the built-in
// code page 850 table; the class map and the "Ctype" entry come with the
// full locale layer.
#include "kernel/loc.h"

#include "language/locale.h"


int16_t LOC_ctype(Locale* loc, uint32_t code)
{
    if (loc != nullptr && loc->table[LOC_TAB_CLASS] != nullptr)
        return loc->table[LOC_TAB_CLASS][code & 0xFF];
    return LOC_cp850Class[code & 0xFF];
}
