// Locale-level character operations: each takes a Locale (NULL: the
// built-in code page 850 answer) and finds its answer in the locale's own
// table, its map, its driver entry, or the built-in tables, in that order.
// provisional: class lookup, ASCII upper case and case-blind compares, and
// the locale in force for a context; the full layer replaces this file.
#pragma once

#include "kernel/base.h"

struct Locale;

extern "C" {

// Class bits.
enum : int16_t {
    LOC_UPPER = 0x01,
    LOC_LOWER = 0x02,
    LOC_DIGIT = 0x04,
    LOC_SPACE = 0x08,
    LOC_PUNCT = 0x10,
    LOC_ALPHA = 0x20,
};

int16_t  LOC_ctype(Locale* loc, uint32_t code);
uint32_t LOC_toupper(Locale* loc, uint32_t code);
int16_t  LOC_stricmp(Locale* loc, const char* a, const char* b);
int16_t  LOC_strnicmp(Locale* loc, const char* a, const char* b, int32_t n);

// The locale of a context-level operation: the current task's, else the
// context's own.
Locale*  LOC_current(GSV* gsv);

}  // extern "C"

extern const uint8_t LOC_cp850Class[256];
