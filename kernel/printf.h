// Formatted printing and the small text readers beside it.
//
// provisional: the integer readers alone, until the formatter lands.
#pragma once

#include "kernel/base.h"

extern "C" {

int32_t STR_atoi(const char* text);
int16_t STR_hexdigit(uint32_t code);

}  // extern "C"
