// Charmap converters.
//
// provisional: no context has a display charmap until the locale
// registry and the converters land, so nothing is converted.
#include "language/cmapconv.h"


char* CMAP_displayString(GSV*, const char*)
{
    return nullptr;
}


void CMAP_freeString(GSV*, char*)
{
}
