// Locale-level character operations: case mapping and character classes
// answered by the locale's tables, maps or driver entries, else by the
// built-in code page 850 tables.
#pragma once

#include "kernel/base.h"

struct Locale;

uint32_t LOC_toupper(Locale* loc, uint32_t code);
int16_t  LOC_ctype(Locale* loc, uint32_t code);
int32_t  LOC_uppercpy(Locale* loc, char* dst, const char* src, int32_t n);

// Class bits of LOC_ctype.
enum : int16_t {
    LOC_UPPER  = 0x01,
    LOC_LOWER  = 0x02,
    LOC_DIGIT  = 0x04,
    LOC_SPACE  = 0x08,
    LOC_PUNCT  = 0x10,
    LOC_LETTER = 0x20,
};
