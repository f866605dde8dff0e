// String and template utilities.
//
// provisional: STR_upper alone, until the string utilities land.
#pragma once

#include "kernel/base.h"

extern "C" {

char* STR_upper(GSV* gsv, char* text, int32_t size);

}  // extern "C"
