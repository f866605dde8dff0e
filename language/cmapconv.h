// Charmap converters: whole strings between a charmap and the locale's
// character set.
//
// provisional: the display conversion that the standard streams ask for;
// the charmap-converter service replaces this file.
#pragma once

#include "kernel/base.h"

extern "C" {

// The text converted into the context's display charmap, a new string to
// give back with CMAP_freeString; NULL when there is no display charmap
// or the conversion yields no text.
char* CMAP_displayString(GSV* gsv, const char* text);
void  CMAP_freeString(GSV* gsv, char* text);

}  // extern "C"
