// String utilities.
//
// provisional: STR_upper upper-cases byte by byte under the context's
// locale, until the string utilities land.
#include "kernel/str.h"

#include "kernel/loc.h"


extern "C" char* STR_upper(GSV* gsv, char* text, int32_t size)
{
    Locale* loc = LOC_current(gsv);
    for (int32_t k = 0; k + 1 < size && text[k] != '\0'; ++k)
        text[k] = static_cast<char>(LOC_toupper(loc, static_cast<unsigned char>(text[k])));
    return text;
}
