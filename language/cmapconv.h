// Charmap converters: the context's "CMap" heap and the conversion of
// whole strings between a charmap and the locale's character set.
//
// provisional: the heap and plain copies only, and no display charmap;
// the charmap-converter service replaces this file.
#pragma once

#include "kernel/base.h"

struct CMap;

extern "C" {

int16_t CMAP_init(GSV* gsv);
void    CMAP_term(GSV* gsv, void* arg);
char*   CMAP_convertString(GSV* gsv, CMap* cmap, const char* text);

// The text converted into the context's display charmap, a new string to
// give back with CMAP_freeString; NULL when there is no display charmap
// or the conversion yields no text.
char*   CMAP_displayString(GSV* gsv, const char* text);
void    CMAP_freeString(GSV* gsv, char* text);

}  // extern "C"
