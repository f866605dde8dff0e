// Locale-level character operations.
//
// provisional: character classes alone, until the locale layer lands.
#pragma once

#include "kernel/base.h"

struct Locale;

extern "C" {

int16_t LOC_ctype(Locale* loc, uint32_t code);

}  // extern "C"
