// Software floating numbers.
// provisional: the parser reads "." or "," as the decimal separator with
// the run-time's conversion; the software implementation replaces this.
#include "language/vfloat.h"

#include <cstdlib>
#include <cstring>


static void vfloatStore(double d, VFloat* out)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 7; i >= 0; i--, bits >>= 8)
        out->byte[i] = (uint8_t)bits;
}


extern "C" int16_t VFLOAT_parse(GSV*, const char* text, VFloat* out)
{
    char copy[256];
    std::strncpy(copy, text != nullptr ? text : "", sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    for (char* p = copy; *p; p++)
        if (*p == ',')
            *p = '.';
    char* end;
    double d = std::strtod(copy, &end);
    if (end == copy) {
        vfloatStore(0.0, out);
        return TS_FAIL;
    }
    vfloatStore(d, out);
    return TS_OK;
}
