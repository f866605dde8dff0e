// Locale-level character operations.
//
// provisional: the locale's class table, else the classes of the ASCII
// characters, until the locale layer lands.
#include "kernel/loc.h"

#include "language/locale.h"


extern "C" int16_t LOC_ctype(Locale* loc, uint32_t code)
{
    uint8_t c = (uint8_t)code;
    if (loc && loc->table[LOC_TAB_CLASS])
        return loc->table[LOC_TAB_CLASS][c];
    if (c >= 'A' && c <= 'Z')
        return 0x21;
    if (c >= 'a' && c <= 'z')
        return 0x22;
    if (c >= '0' && c <= '9')
        return 0x04;
    if (c == ' ' || (c >= 0x09 && c <= 0x0D))
        return 0x08;
    return 0;
}
