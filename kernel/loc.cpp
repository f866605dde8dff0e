// Locale-level character operations.
// provisional: LOC_ctype from the locale's class table or the built-in
// code page 850 table; upper case and the case-blind compares for ASCII
// (code page 850's lower half) alone. Maps, driver entries, the upper half
// and collation come with the full locale layer.
#include "kernel/loc.h"

#include "kernel/gsv.h"
#include "language/locale.h"

namespace {

uint8_t upperByte(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

}  // namespace


int16_t LOC_ctype(Locale* loc, uint32_t code)
{
    if (loc != nullptr && loc->table[LOC_TAB_CLASS] != nullptr)
        return loc->table[LOC_TAB_CLASS][code & 0xFF];
    return LOC_cp850Class[code & 0xFF];
}


extern "C" uint32_t LOC_toupper(Locale*, uint32_t code)
{
    return code <= 0xFF ? upperByte(static_cast<uint8_t>(code)) : code;
}


extern "C" int16_t LOC_strnicmp(Locale*, const char* a, const char* b, int32_t n)
{
    for (int32_t k = 0; k < n; ++k) {
        int x = upperByte(static_cast<uint8_t>(a[k]));
        int y = upperByte(static_cast<uint8_t>(b[k]));
        if (x != y)
            return static_cast<int16_t>(x < y ? -1 : 1);
        if (x == 0)
            break;
    }
    return 0;
}


extern "C" int16_t LOC_stricmp(Locale* loc, const char* a, const char* b)
{
    return LOC_strnicmp(loc, a, b, INT32_MAX);
}


extern "C" Locale* LOC_current(GSV* gsv)
{
    if (gsv == nullptr)
        return nullptr;
    if (gsv->taskData != nullptr && gsv->taskData->locale != nullptr)
        return gsv->taskData->locale;
    return gsv->locale;
}
