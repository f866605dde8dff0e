// Locale-level character operations: each takes a Locale (NULL: the
// built-in code page 850 answer) and finds its answer in the locale's own
// table, its map, its driver entry, or the built-in tables, in that order.
// provisional: class lookup only; the full layer replaces this file.
#pragma once

#include "kernel/base.h"

struct Locale;

// Class bits.
enum : int16_t {
    LOC_UPPER = 0x01,
    LOC_LOWER = 0x02,
    LOC_DIGIT = 0x04,
    LOC_SPACE = 0x08,
    LOC_PUNCT = 0x10,
    LOC_ALPHA = 0x20,
};

int16_t LOC_ctype(Locale* loc, uint32_t code);

extern const uint8_t LOC_cp850Class[256];
